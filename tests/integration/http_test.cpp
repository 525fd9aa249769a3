// The file service through the real HTTP listener.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/data_file.hpp"
#include "core/text_codec.hpp"
#include "integration/server_fixture.hpp"

namespace velmira::testing {
namespace {

// "web:secret", the fixture's HTTP credentials.
constexpr const char* credentials = "Authorization: Basic d2ViOnNlY3JldA==\r\n";

std::string get(const std::string& target, const char* extra = credentials) {
  return "GET " + target + " HTTP/1.1\r\nHost: school\r\n" + extra + "\r\n";
}

TEST(FileService, ServesTheAnnouncementsFileWithExactHeaders) {
  running_server s("", {}, [](const temp_dir& d) { d.write("news/data.ini", from_utf8("Привет\v\r\n")); });
  line_client c(s.http_port());
  c.send(get("/news/data.ini"));
  std::string expected =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1251\r\nCache-Control: no-cache\r\n"
      "Content-Length: 9\r\n\r\n" + from_utf8("Привет\v\r\n");
  EXPECT_EQ(c.read_bytes(expected.size()), expected);
}

std::string file_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1251\r\nCache-Control: no-cache\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every byte value, in an order that repeats only after the whole file, so
// a piece sent twice, dropped or sent out of place shows.
std::string large_news(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return bytes;
}

// Several times what a socket's buffer takes at once, so the reply goes out
// in many writes; the file is an hour old, so it is kept in memory, and the
// next version, same size and time but a new inode, must replace it.
TEST(FileService, ALargeFileIsServedExactlyAndAnewOnceChangedOnDisk) {
  const std::size_t size = 7 * 1024 * 1024 + 3;
  const std::string first = large_news(size, 1), second = large_news(size, 2);
  running_server s("", {}, [&](const temp_dir& d) { d.write("news/data.ini", first); });
  const auto file = s.dir().path() / "news" / "data.ini";
  const auto an_hour_ago = std::filesystem::last_write_time(file) - std::chrono::hours(1);
  std::filesystem::last_write_time(file, an_hour_ago);
  line_client c(s.http_port());
  for (int time = 0; time < 2; ++time) {
    c.send(get("/news/data.ini"));
    ASSERT_EQ(c.read_bytes(file_reply(first).size()), file_reply(first)) << "request " << time;
  }

  replace_file_atomically(file, second);
  std::filesystem::last_write_time(file, an_hour_ago);
  c.send(get("/news/data.ini"));
  EXPECT_EQ(c.read_bytes(file_reply(second).size()), file_reply(second));
}

TEST(FileService, KeepAliveAndHeadOnOneConnection) {
  running_server s("", {}, [](const temp_dir& d) { d.write("news/data.ini", "abc\r\n"); });
  line_client c(s.http_port());
  c.send("HEAD /news/data.ini HTTP/1.1\r\nHost: school\r\n" + std::string(credentials) + "\r\n" +
         get("/news/data.ini"));
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1251\r\nCache-Control: no-cache\r\n"
      "Content-Length: 5\r\n\r\n";
  EXPECT_EQ(c.read_bytes(head.size() * 2 + 5), head + head + "abc\r\n");
}

TEST(FileService, WrongCredentialsGetTheDefaultPageWithoutCacheControl) {
  running_server s;
  line_client c(s.http_port());
  c.send(get("/news/data.ini", "Authorization: Basic d2ViOndyb25n\r\n"));
  std::string expected =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 39\r\n\r\n"
      "<HTML><BODY><B>200 OK</B></BODY></HTML>";
  EXPECT_EQ(c.read_bytes(expected.size()), expected);
}

TEST(FileService, PathOutOfTheDataDirectoryGetsTheDefaultPage) {
  running_server s;
  line_client c(s.http_port());
  c.send(get("/news/%2e%2e/setting.ini"));
  std::string expected =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\n"
      "Content-Length: 39\r\n\r\n<HTML><BODY><B>200 OK</B></BODY></HTML>";
  EXPECT_EQ(c.read_bytes(expected.size()), expected);
}

}  // namespace
}  // namespace velmira::testing
