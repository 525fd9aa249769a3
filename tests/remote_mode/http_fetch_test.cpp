#include "remote_mode/http_fetch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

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
    fetch_status expected_status;
    std::string expected_text;
  };
  const case_t cases[] = {
      {200, "", cp("Текст"), fetch_status::ok, cp("Текст")},
      {200, "text/plain; charset=windows-1251", cp("Текст"), fetch_status::ok, cp("Текст")},
      {200, "text/plain; charset=utf-8", "Текст", fetch_status::ok, cp("Текст")},
      {200, "text/plain;Charset=\"UTF-8\"", "Текст", fetch_status::ok, cp("Текст")},
      {200, "text/plain", "\n", fetch_status::ok, ""},
      {200, "text/plain", "\n\n", fetch_status::ok, "\n\n"},
      {200, "text/plain", "", fetch_status::ok, ""},
      {404, "text/plain", "not found", fetch_status::absent, ""},
      {500, "text/plain; charset=utf-8", "Ошибка", fetch_status::absent, ""},
  };
  for (const auto& c : cases) {
    auto result = interpret_response(c.status, c.content_type, c.body);
    EXPECT_EQ(result.status, c.expected_status) << c.status << " " << c.content_type;
    EXPECT_EQ(result.text, c.expected_text) << c.status << " " << c.content_type;
  }
}

TEST(FetchMarker, IsBodyEmptyOrErrorMarker) {
  EXPECT_EQ(fetch_marker({fetch_status::ok, "x"}), "x");
  EXPECT_EQ(fetch_marker({fetch_status::ok, ""}), "");
  EXPECT_EQ(fetch_marker({fetch_status::absent, ""}), "");
  EXPECT_EQ(fetch_marker({fetch_status::failed, ""}), "*error*");
}

struct fetched {
  fetch_result result;
  int completions = 0;
};

// Runs one fetch to its end; io.run() returns once the fetch has no work
// left, which the client's deadlines bound.
fetched fetch_from(std::uint16_t port, std::string path, std::string authorization = "") {
  boost::asio::io_context io;
  fetched out;
  http_fetch(io, {"127.0.0.1", port, std::move(path), std::move(authorization)},
             [&out](fetch_result result) {
               out.result = std::move(result);
               ++out.completions;
             });
  io.run();
  return out;
}

TEST(HttpFetch, OkAnswerGivesBodyAndSendsTargetAndAuthorization) {
  canned_http_server server({{"/zvonok/spisok.ini", {200, "text/plain", "line1\r\nline2\r\n"}}});
  auto out = fetch_from(server.port(), "/zvonok/spisok.ini", basic_authorization("login", "password"));
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.status, fetch_status::ok);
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
  EXPECT_EQ(out.result.status, fetch_status::ok);
  EXPECT_EQ(out.result.text, cp("Урок 1"));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, target);
  EXPECT_EQ(seen[0].authorization, "Basic 0JfQsNCy0YPRhzrRgdC10LrRgNC10YIgMQ==");
}

TEST(HttpFetch, Utf8AnswerIsConvertedToWindows1251) {
  canned_http_server server({{"/news/data.ini", {200, "text/plain; charset=utf-8", "Объявление\r\n"}}});
  auto out = fetch_from(server.port(), "/news/data.ini");
  EXPECT_EQ(out.result.status, fetch_status::ok);
  EXPECT_EQ(out.result.text, cp("Объявление\r\n"));
}

TEST(HttpFetch, OtherStatusIsAbsent) {
  canned_http_server server({});
  auto out = fetch_from(server.port(), "/kalendgraf.rtf");
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.status, fetch_status::absent);
  EXPECT_EQ(out.result.text, "");
}

TEST(HttpFetch, NobodyListeningFails) {
  auto out = fetch_from(testing::unused_loopback_port(), "/news/data.ini");
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.status, fetch_status::failed);
}

TEST(HttpFetch, ServerThatNeverAnswersFailsOnTheDeadline) {
  canned_http_server server({}, {}, canned_http_server::behaviour::never_answer);
  auto out = fetch_from(server.port(), "/news/data.ini");
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.status, fetch_status::failed);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpFetch, UnresolvableHostFails) {
  boost::asio::io_context io;
  fetched out;
  http_fetch(io, {"no-such-host.invalid", 80, "/news/data.ini", ""}, [&out](fetch_result result) {
    out.result = std::move(result);
    ++out.completions;
  });
  io.run();
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.result.status, fetch_status::failed);
}

}  // namespace
}  // namespace velmira
