// The console over HTTPS as the executable serves it: the fingerprint on
// the start-up line against the certificate a client is shown, across a
// restart and with the operator's own certificate; no page for plain HTTP;
// the Secure cookie and the fingerprint on the server page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "core/data_file.hpp"
#include "core/tls_identity.hpp"
#include "integration/server_process.hpp"
#include "support/line_client.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_client.hpp"

namespace velmira::testing {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

struct console_line {
  std::uint16_t port = 0;
  std::string fingerprint;
};

// "console: https://127.0.0.1:PORT/ (certificate SHA-256 AA:…)" in the
// output of a server started with --console-tls.
console_line started_over_tls(server_process& p) {
  auto out = p.output_until("(certificate SHA-256 ");
  std::smatch found;
  const std::regex line("console: https://127\\.0\\.0\\.1:([0-9]+)/ \\(certificate SHA-256 ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})\\)\n");
  // The rest of the line may come a moment after its beginning.
  for (int i = 0; i < 100 && !std::regex_search(out, found, line); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out = p.output_so_far();
  }
  if (!std::regex_search(out, found, line)) {
    ADD_FAILURE() << "no HTTPS console line in:\n" << out;
    return {};
  }
  return {static_cast<std::uint16_t>(std::stoi(found[1])), found[2]};
}

class TlsConsole : public ::testing::Test {
 protected:
  TlsConsole() { dir.write("setting.000", join_lines(settings_on_free_ports())); }

  std::vector<std::string> args() const { return {"--console", "127.0.0.1:0", "--console-tls"}; }
  fs::perms mode_of(const char* name) const { return fs::status(dir.path() / name).permissions() & fs::perms::all; }

  temp_dir dir;
};

TEST_F(TlsConsole, TheStartLineGivesTheServedCertificatesFingerprintAndARestartKeepsIt) {
  std::string first;
  {
    server_process p(dir, args());
    auto started = started_over_tls(p);
    ASSERT_NE(started.port, 0);
    EXPECT_EQ(tls_client(started.port).peer_certificate_sha256(), started.fingerprint);
    EXPECT_EQ(mode_of("console-key.pem"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(certificate_sha256(dir.read("console-cert.pem")), started.fingerprint);
    first = started.fingerprint;
    p.signal(SIGTERM);
    ASSERT_EQ(p.wait_exit(), 0);
  }
  server_process again(dir, args());
  auto restarted = started_over_tls(again);
  ASSERT_NE(restarted.port, 0);
  EXPECT_EQ(restarted.fingerprint, first);
  EXPECT_EQ(tls_client(restarted.port).peer_certificate_sha256(), first);
}

TEST_F(TlsConsole, PlainHttpToItsPortGetsNoPage) {
  server_process p(dir, args());
  auto started = started_over_tls(p);
  ASSERT_NE(started.port, 0);
  line_client c(started.port);
  c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(started.port) + "\r\n\r\n");
  EXPECT_THAT(c.read_bytes(4096, std::chrono::seconds(5)), ::testing::Not(::testing::HasSubstr("HTTP/")));
  EXPECT_TRUE(c.closed_by_peer());
}

TEST_F(TlsConsole, TheOperatorsOwnCertificateIsServedAsItIs) {
  const auto own = make_self_signed_identity({{"velmira.school.example"}, {"10.0.0.7"}});
  dir.write("console-cert.pem", own.certificate_pem);
  dir.write("console-key.pem", own.key_pem);
  server_process p(dir, args());
  auto started = started_over_tls(p);
  ASSERT_NE(started.port, 0);
  EXPECT_EQ(started.fingerprint, certificate_sha256(own.certificate_pem));
  tls_client c(started.port);
  EXPECT_EQ(c.peer_certificate_pem(), own.certificate_pem);
  EXPECT_EQ(dir.read("console-cert.pem"), own.certificate_pem);
  EXPECT_EQ(dir.read("console-key.pem"), own.key_pem);
}

TEST_F(TlsConsole, ACertificateWithoutItsKeyOrAWrongKeyStopsTheStart) {
  const auto own = make_self_signed_identity({{"velmira.school.example"}, {}});
  const auto other = make_self_signed_identity({{"velmira.school.example"}, {}});
  struct broken_case {
    std::vector<std::pair<const char*, std::string>> files;
    std::string said;
  };
  const broken_case cases[] = {
      {{{"console-cert.pem", own.certificate_pem}}, "console-key.pem is missing"},
      {{{"console-key.pem", own.key_pem}}, "console-cert.pem is missing"},
      {{{"console-cert.pem", own.certificate_pem}, {"console-key.pem", other.key_pem}}, "does not match the certificate"},
  };
  for (const auto& c : cases) {
    temp_dir fresh;
    fresh.write("setting.000", join_lines(settings_on_free_ports()));
    for (const auto& [name, bytes] : c.files) fresh.write(name, bytes);
    server_process p(fresh, args());
    EXPECT_EQ(p.wait_exit(), 1) << c.said;
    EXPECT_THAT(p.output_so_far(), ::testing::HasSubstr(c.said));
    EXPECT_THAT(p.output_so_far(), ::testing::Not(::testing::HasSubstr("console: http")));
  }
}

TEST_F(TlsConsole, TheSessionCookieIsSecureAndTheServerPageNamesTheCertificate) {
  server_process p(dir, args());
  auto started = started_over_tls(p);
  ASSERT_NE(started.port, 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(started.port) + "\r\n";
  const std::string key = R"({"key":")" + dir.read("console.key").substr(0, 64) + R"("})";
  tls_client c(started.port);
  auto login = c.exchange("POST /api/login HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: " +
                          std::to_string(key.size()) + "\r\n\r\n" + key);
  ASSERT_EQ(login.result_int(), 200u) << login.body();
  const std::string cookie(login[http::field::set_cookie]);
  EXPECT_THAT(cookie, ::testing::EndsWith("; HttpOnly; SameSite=Strict; Path=/; Secure"));

  auto page = c.exchange("GET /api/server HTTP/1.1\r\n" + host + "Cookie: " + cookie.substr(0, cookie.find(';')) +
                         "\r\n\r\n");
  ASSERT_EQ(page.result_int(), 200u) << page.body();
  EXPECT_EQ(nlohmann::json::parse(page.body())["certificate_sha256"], started.fingerprint);
}

}  // namespace
}  // namespace velmira::testing
