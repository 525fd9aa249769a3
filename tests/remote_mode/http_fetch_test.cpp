#include "remote_mode/http_fetch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "core/text_codec.hpp"
#include "remote_mode/http_fetch_test_server.hpp"

namespace velmira {
namespace {

using testing::canned_answer;
using testing::canned_http_server;

// Test texts are written in UTF-8 and held as the server holds them.
std::string cp(std::string_view utf8) { return from_utf8(utf8); }

TEST(RequestPath, EncodesWhatAGetTargetCannotCarry) {
  struct case_t {
    std::string path;
    std::string target;
  };
  const case_t cases[] = {
      {"/zvonok/spisok.ini", "/zvonok/spisok.ini"},
      {"/^admin;secret^setting.ini", "/^admin;secret^setting.ini"},
      {cp("/zvonok/Основной.ini"), "/zvonok/%D0%9E%D1%81%D0%BD%D0%BE%D0%B2%D0%BD%D0%BE%D0%B9.ini"},
      {"/a b%c?d#e", "/a%20b%25c%3Fd%23e"},
      {std::string("/\x01\x1F\x7F", 4), "/%01%1F%7F"},
      {cp("/^Завуч;пароль^users.ini"),
       "/^%D0%97%D0%B0%D0%B2%D1%83%D1%87;%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C^users.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_request_path(c.path), c.target) << c.target;
}

TEST(BasicAuthorization, IsBase64OfUtf8LoginColonPassword) {
  EXPECT_EQ(basic_authorization("login", "password"), "Basic bG9naW46cGFzc3dvcmQ=");
  EXPECT_EQ(basic_authorization(cp("Иван"), cp("пароль")), "Basic 0JjQstCw0L060L/QsNGA0L7Qu9GM");
}

TEST(InterpretResponse, MapsStatusCharsetAndLoneLineFeed) {
  struct case_t {
    unsigned status;
    std::string content_type;
    std::string body;
    std::string expected_text;
  };
  const case_t cases[] = {
      {200, "", cp("Текст"), cp("Текст")},
      {200, "text/plain; charset=windows-1251", cp("Текст"), cp("Текст")},
      {200, "text/plain; charset=utf-8", "Текст", cp("Текст")},
      {200, "text/plain;Charset=\"UTF-8\"", "Текст", cp("Текст")},
      {200, "text/plain", "\n", ""},
      {200, "text/plain", "\n\n", "\n\n"},
      {200, "text/plain", "", ""},
      {404, "text/plain", "not found", ""},
      {500, "text/plain; charset=utf-8", "Ошибка", ""},
  };
  for (const auto& c : cases) {
    auto result = interpret_response(c.status, c.content_type, c.body);
    EXPECT_EQ(result.error, fetch_error::none) << c.status << " " << c.content_type;
    EXPECT_EQ(result.status, c.status) << c.status << " " << c.content_type;
    EXPECT_EQ(result.text, c.expected_text) << c.status << " " << c.content_type;
  }
}

TEST(FetchMarker, IsBodyEmptyOrErrorMarker) {
  EXPECT_EQ(fetch_marker({fetch_error::none, 200, "x"}), "x");
  EXPECT_EQ(fetch_marker({fetch_error::none, 200, ""}), "");
  EXPECT_EQ(fetch_marker({fetch_error::none, 404, ""}), "");
  for (auto error : {fetch_error::resolve, fetch_error::connect, fetch_error::timeout, fetch_error::protocol}) {
    EXPECT_EQ(fetch_marker({error, 0, ""}), "*error*") << static_cast<int>(error);
  }
}

struct fetched {
  fetch_result result;
  int completions = 0;
};

fetched fetch_from_host(std::string host, std::uint16_t port, std::string path, std::string authorization = "") {
  boost::asio::io_context io;
  fetched out;
  boost::asio::co_spawn(io, http_fetch({std::move(host), port, std::move(path), std::move(authorization)}),
                        [&out](std::exception_ptr error, fetch_result result) {
                          if (error) std::rethrow_exception(error);
                          out.result = std::move(result);
                          ++out.completions;
                        });
  io.run();
  return out;
}

// Runs one fetch to its end; io.run() returns once the fetch has no work
// left, which the client's deadlines bound.
fetched fetch_from(std::uint16_t port, std::string path, std::string authorization = "") {
  return fetch_from_host("127.0.0.1", port, std::move(path), std::move(authorization));
}

TEST(HttpFetch, OkAnswerGivesBodyAndSendsTargetAndAuthorization) {
  canned_http_server server({{"/zvonok/spisok.ini", {200, "text/plain", "line1\r\nline2\r\n"}}});
  auto out = fetch_from(server.port(), "/zvonok/spisok.ini", basic_authorization("login", "password"));
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.error, fetch_error::none);
  EXPECT_EQ(out.result.status, 200u);
  EXPECT_EQ(out.result.text, "line1\r\nline2\r\n");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/zvonok/spisok.ini");
  EXPECT_EQ(seen[0].authorization, "Basic bG9naW46cGFzc3dvcmQ=");
}

TEST(HttpFetch, NonAsciiCredentialsAndPathReachTheServerEncoded) {
  const std::string target = "/zvonok/%D0%9E%D1%81%D0%BD%D0%BE%D0%B2%D0%BD%D0%BE%D0%B9.ini";
  canned_http_server server({{target, {200, "text/plain; charset=windows-1251", cp("Урок 1")}}});
  auto out = fetch_from(server.port(), cp("/zvonok/Основной.ini"),
                        basic_authorization(cp("Завуч"), cp("секрет 1")));
  EXPECT_EQ(out.result.status, 200u);
  EXPECT_EQ(out.result.text, cp("Урок 1"));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, target);
  EXPECT_EQ(seen[0].authorization, "Basic 0JfQsNCy0YPRhzrRgdC10LrRgNC10YIgMQ==");
}

TEST(HttpFetch, Utf8AnswerIsConvertedToWindows1251) {
  canned_http_server server({{"/news/data.ini", {200, "text/plain; charset=utf-8", "Объявление\r\n"}}});
  auto out = fetch_from(server.port(), "/news/data.ini");
  EXPECT_EQ(out.result.status, 200u);
  EXPECT_EQ(out.result.text, cp("Объявление\r\n"));
}

TEST(HttpFetch, OtherStatusIsAnAnswerWithoutText) {
  canned_http_server server({});
  auto out = fetch_from(server.port(), "/kalendgraf.rtf");
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.error, fetch_error::none);
  EXPECT_EQ(out.result.status, 404u);
  EXPECT_EQ(out.result.text, "");
}

TEST(HttpFetch, NobodyListeningIsAConnectError) {
  auto out = fetch_from(testing::unused_loopback_port(), "/news/data.ini");
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.error, fetch_error::connect);
}

TEST(HttpFetch, ServerThatNeverAnswersTimesOut) {
  canned_http_server server({}, {}, canned_http_server::behaviour::never_answer);
  auto out = fetch_from(server.port(), "/news/data.ini");
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.error, fetch_error::timeout);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpFetch, AnAnswerThatIsNotHttpIsAProtocolError) {
  canned_http_server server({}, {}, canned_http_server::behaviour::not_http);
  auto out = fetch_from(server.port(), "/news/data.ini");
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.error, fetch_error::protocol);
}

TEST(HttpFetch, UnresolvableHostIsAResolveError) {
  auto out = fetch_from_host("no-such-host.invalid", 80, "/news/data.ini");
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.error, fetch_error::resolve);
}

// Fetches of every outcome at once on a context with two threads, each
// spawned straight on the context rather than on a strand: every result
// must be its own fetch's.
TEST(HttpFetch, ManyFetchesAtOnceOnTwoThreadsEachGetTheirOwnResult) {
  canned_http_server master({{"/news/data.ini", {200, "text/plain", "news\r\n"}},
                             {"/zametki/data.ini", {200, "text/plain", "notes\r\n"}}});
  canned_http_server silent({}, {}, canned_http_server::behaviour::never_answer);
  const auto refused = testing::unused_loopback_port();
  struct case_t {
    std::uint16_t port;
    std::string path;
    fetch_error error;
    unsigned status;
    std::string text;
  };
  const std::vector<case_t> cases = {
      {master.port(), "/news/data.ini", fetch_error::none, 200, "news\r\n"},
      {master.port(), "/zametki/data.ini", fetch_error::none, 200, "notes\r\n"},
      {master.port(), "/kalendgraf.rtf", fetch_error::none, 404, ""},
      {silent.port(), "/news/data.ini", fetch_error::timeout, 0, ""},
      {refused, "/news/data.ini", fetch_error::connect, 0, ""},
  };
  constexpr std::size_t rounds = 12;
  boost::asio::io_context io;
  std::vector<std::optional<fetch_result>> results(cases.size() * rounds);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& c = cases[i % cases.size()];
    boost::asio::co_spawn(io, http_fetch({"127.0.0.1", c.port, c.path, ""}),
                          [&results, i](std::exception_ptr error, fetch_result result) {
                            if (error) std::rethrow_exception(error);
                            results[i] = std::move(result);
                          });
  }
  std::thread second([&io] { io.run(); });
  io.run();
  second.join();

  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& c = cases[i % cases.size()];
    SCOPED_TRACE(c.path + " on port " + std::to_string(c.port) + ", fetch " + std::to_string(i));
    ASSERT_TRUE(results[i].has_value());
    EXPECT_EQ(results[i]->error, c.error);
    EXPECT_EQ(results[i]->status, c.status);
    EXPECT_EQ(results[i]->text, c.text);
  }
  EXPECT_EQ(silent.requests().size(), rounds);
}

}  // namespace
}  // namespace velmira
