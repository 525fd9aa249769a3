// The metrics as a scraper reads them from the operator console, moved by
// real requests to the client protocol and the file service.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "integration/console_exchange.hpp"
#include "integration/server_fixture.hpp"
#include "support/eventually.hpp"
#include "support/line_client.hpp"
#include "ui/operator_console.hpp"

namespace velmira::testing {
namespace {

const std::string key = "operator-key-0123456789";
// "web:secret", the fixture's HTTP credentials.
constexpr const char* credentials = "Authorization: Basic d2ViOnNlY3JldA==\r\n";

// Samples by name and labels; comments skipped.
std::map<std::string, double> samples(const std::string& text) {
  std::map<std::string, double> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    auto space = line.rfind(' ');
    found[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return found;
}

class Metrics : public ::testing::Test {
 protected:
  Metrics() {
    EXPECT_FALSE(console.start("127.0.0.1", 0));
    host = "Host: 127.0.0.1:" + std::to_string(console.port()) + "\r\n";
  }
  ~Metrics() override { console.stop(); }

  http_answer get_metrics(const std::string& headers) {
    return console_exchange(console.port(), "GET", "/metrics", host + headers);
  }
  std::map<std::string, double> scrape() {
    auto answer = get_metrics("Authorization: Bearer " + key + "\r\n");
    EXPECT_EQ(answer.status, 200) << answer.head;
    return samples(answer.text);
  }
  // How far a series moved since `before`; a series not there yet was 0.
  double moved(const std::map<std::string, double>& before, const std::string& series) {
    auto now = scrape();
    auto was = before.contains(series) ? before.at(series) : 0.0;
    return now.at(series) - was;
  }

  running_server server{"", {}, [](const temp_dir& d) { d.write("news/data.ini", "news\r\n"); }};
  operator_console console{server.server(), key, [] {}};
  std::string host;
};

TEST_F(Metrics, AreTheOperatorsOnly) {
  EXPECT_EQ(get_metrics("").status, 401);
  EXPECT_EQ(get_metrics("Authorization: Bearer wrong-key-0123456789\r\n").status, 401);

  auto answer = get_metrics("Authorization: Bearer " + key + "\r\n");
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.head.find("\r\nContent-Type: text/plain; version=0.0.4"), std::string::npos) << answer.head;
  EXPECT_NE(answer.text.find("# TYPE velmira_client_requests_total counter\n"), std::string::npos) << answer.text;

  auto login = console_exchange(console.port(), "POST", "/api/login", host + "Content-Type: application/json\r\n",
                                "{\"key\":\"" + key + "\"}");
  ASSERT_EQ(login.status, 200);
  auto cookie_at = login.head.find("velmira_session=");
  ASSERT_NE(cookie_at, std::string::npos) << login.head;
  auto cookie = login.head.substr(cookie_at, login.head.find(';', cookie_at) - cookie_at);
  EXPECT_EQ(get_metrics("Cookie: " + cookie + "\r\n").status, 200);
}

TEST_F(Metrics, ClientCommandsMoveTheirOwnSeriesByExactlyTheLinesSent) {
  const auto before = scrape();
  auto c = server.connect();
  c->send("conecZvon\r\nconecZvon\r\nconecZvon\r\nhello\r\nxyzzyZvon\r\nzameVUchepupil;pw2;\r\n");
  const std::string conec = R"(velmira_client_requests_total{command="conec"})";
  const std::string other = R"(velmira_client_requests_total{command="other"})";
  const std::string zame = R"(velmira_client_requests_total{command="zameV"})";
  EXPECT_TRUE(eventually([&] { return moved(before, zame) >= 1; }));
  EXPECT_EQ(moved(before, conec), 3);
  EXPECT_EQ(moved(before, other), 2);
  EXPECT_EQ(moved(before, zame), 1);
  EXPECT_EQ(moved(before, R"(velmira_client_requests_total{command="newsV"})"), 0);
  // The client's connection is still open; of the console's, once the
  // earlier scrapes' have ended, only the scrape's own.
  EXPECT_TRUE(eventually([&] {
    auto now = scrape();
    return now.at(R"(velmira_open_connections{listener="tcp"})") == 1 &&
           now.at(R"(velmira_open_connections{listener="console"})") == 1;
  }));
}

TEST_F(Metrics, FileServiceRepliesMoveTheirStatusByExactlyTheRequestsMade) {
  const auto before = scrape();
  line_client c(server.http_port());
  auto get = [](const std::string& target, const char* authorization) {
    return "GET " + target + " HTTP/1.1\r\nHost: school\r\n" + authorization + "\r\n";
  };
  // Two files served, a refused password (the default page, 200 too) and
  // two files that are not there, in folders without an error page (500).
  c.send(get("/news/data.ini", credentials) + get("/news/data.ini", credentials) +
         get("/news/data.ini", "Authorization: Basic d2ViOndyb25n\r\n") + get("/nofolder/a.ini", credentials) +
         get("/other/b.ini", credentials));
  std::string replies;
  EXPECT_TRUE(eventually([&] {
    replies += c.read_for(std::chrono::milliseconds(20));
    std::size_t n = 0;
    for (auto at = replies.find("HTTP/1.1 "); at != std::string::npos; at = replies.find("HTTP/1.1 ", at + 1)) ++n;
    return n == 5;
  })) << replies;
  EXPECT_EQ(moved(before, R"(velmira_http_requests_total{code="200"})"), 3);
  EXPECT_EQ(moved(before, R"(velmira_http_requests_total{code="500"})"), 2);
  EXPECT_EQ(moved(before, R"(velmira_http_requests_total{code="other"})"), 0);
  EXPECT_EQ(scrape().at(R"(velmira_open_connections{listener="http"})"), 1);
}

TEST_F(Metrics, AClientRequestThatChangesStateIsTimedInTheOperatorsQueue) {
  const auto before = scrape();
  auto c = server.connect();
  // An announcement of an unknown user still goes to the operator's thread.
  c->send("newsSUhitnobody;pw;x\r\nconecZvon\r\n");
  EXPECT_EQ(c->read_bytes(5), "conec");
  EXPECT_TRUE(eventually([&] { return moved(before, "velmira_operator_queue_seconds_count") >= 1; }));
  auto now = scrape();
  EXPECT_EQ(now.at(R"(velmira_operator_queue_seconds_bucket{le="+Inf"})"), now.at("velmira_operator_queue_seconds_count"));
}

}  // namespace
}  // namespace velmira::testing
