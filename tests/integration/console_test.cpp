// The operator console over a real socket: access rules, the reply
// envelope, the server page's actions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <string>

#include "core/data_file.hpp"
#include "core/text_codec.hpp"
#include "integration/console_exchange.hpp"
#include "integration/server_fixture.hpp"
#include "support/line_client.hpp"
#include "support/stderr_capture.hpp"
#include "support/tar_gz.hpp"
#include "ui/console_routes.hpp"
#include "ui/operator_console.hpp"
#include "core/limits.hpp"

namespace velmira::testing {
namespace {

using json = nlohmann::json;
const std::string key = "operator-key-0123456789";
const std::string teacher = user_line({"1", "Учитель", "", "Учитель", "teach", "t1", "Да", "Да", "Да"}) + "\r\n";

class Console : public ::testing::Test {
 protected:
  Console() {
    EXPECT_FALSE(console.start("127.0.0.1", 0));
    port = console.port();
    host = "127.0.0.1:" + std::to_string(port);
  }
  ~Console() override { console.stop(); }

  http_answer request(const std::string& method, const std::string& path, const std::string& headers,
                      const std::string& body = "") {
    return console_exchange(port, method, path, headers, body);
  }
  http_answer with_key(const std::string& method, const std::string& path, const std::string& body = "{}") {
    return request(method, path, "Host: " + host + "\r\nAuthorization: Bearer " + key + "\r\n", body);
  }

  running_server server{teacher};
  std::atomic<bool> exit_requested{false};
  operator_console console{server.server(), key, [this] { exit_requested = true; }};
  std::uint16_t port = 0;
  std::string host;
};

TEST_F(Console, TheServerPageNeedsTheKeyAndANameOfTheConsoleAsHost) {
  EXPECT_EQ(request("GET", "/api/server", "Host: " + host + "\r\n").status, 401);
  EXPECT_EQ(request("GET", "/api/server", "Host: " + host + "\r\nAuthorization: Bearer wrong-key-0123456789\r\n").status,
            401);
  EXPECT_EQ(request("GET", "/api/server", "Host: evil.example:" + std::to_string(port) +
                                              "\r\nAuthorization: Bearer " + key + "\r\n")
                .status,
            421);
  auto page = with_key("GET", "/api/server");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body["mode"], "local");
  EXPECT_EQ(page.body["mode_caption"], "Режим: Локальный сервер");
  EXPECT_EQ(page.body["running"], true);
  EXPECT_EQ(page.body["busy"], false);
  EXPECT_TRUE(page.body["pull"].is_null());
  EXPECT_EQ(page.body["title"], server.server().title());
  ASSERT_TRUE(page.body.contains("certificate_sha256"));
  EXPECT_TRUE(page.body["certificate_sha256"].is_null()) << "over plain HTTP";
}

TEST_F(Console, ACookieSessionNeedsTheCrossSiteHeaderForChanges) {
  auto login = request("POST", "/api/login",
                       "Host: localhost:" + std::to_string(port) + "\r\nContent-Type: application/json\r\n",
                       json{{"key", key}}.dump());
  ASSERT_EQ(login.status, 200);
  auto at = login.head.find("velmira_session=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(login.head.find("HttpOnly; SameSite=Strict; Path=/\r\n"), std::string::npos) << "not Secure over HTTP";
  auto cookie = login.head.substr(at, login.head.find(';', at) - at);

  const std::string with_cookie = "Host: " + host + "\r\nCookie: " + cookie + "\r\n";
  EXPECT_EQ(request("GET", "/api/log", with_cookie).status, 200);
  EXPECT_EQ(request("POST", "/api/server/clear_log", with_cookie, "{}").status, 403);
  EXPECT_EQ(request("POST", "/api/server/clear_log", with_cookie + "X-Velmira: 1\r\n", "{}").status, 200);
  auto logout = request("POST", "/api/logout", with_cookie + "X-Velmira: 1\r\n", "{}");
  EXPECT_EQ(logout.status, 200);
  EXPECT_NE(logout.head.find("Set-Cookie: velmira_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0"),
            std::string::npos)
      << "the browser drops the cookie";
  EXPECT_EQ(request("GET", "/api/log", with_cookie).status, 401);
}

TEST_F(Console, TenWrongKeysFromOneAddressAreThrottled) {
  const std::string headers = "Host: " + host + "\r\nContent-Type: application/json\r\n";
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(request("POST", "/api/login", headers, json{{"key", "wrong-key-0123456789"}}.dump()).status, 401);
  }
  EXPECT_EQ(request("POST", "/api/login", headers, json{{"key", key}}.dump()).status, 429);
}

// What another site's page can send without the page's own script: a form
// or a no-cors fetch, never with a JSON type. It cannot spend the
// operator's attempts.
TEST_F(Console, LogInsThatAreNotJsonAreRefusedAndNeverCounted) {
  const std::string host_line = "Host: " + host + "\r\n";
  for (const char* type : {"", "Content-Type: text/plain\r\n", "Content-Type: application/x-www-form-urlencoded\r\n",
                           "Content-Type: multipart/form-data; boundary=x\r\n"}) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(request("POST", "/api/login", host_line + type, json{{"key", "wrong-key-0123456789"}}.dump()).status,
                415)
          << type;
    }
  }
  EXPECT_EQ(request("POST", "/api/login", host_line + "Content-Type: application/json\r\n", json{{"key", key}}.dump())
                .status,
            200);
}

// No input makes a 500: a body that is not UTF-8 or not JSON, of the wrong
// shape, on every action and on the log-in, is a 400 with a JSON error; a
// body over the limit a 413.
TEST_F(Console, BadBodiesAreBadRequestsOnEveryAction) {
  const std::string bodies[] = {"\xff", "{\"x\":\"\xff\"}", "{\"page\": \"\xff\"}", "[1]", "{not json", "\"text\""};
  auto routes = page_routes();
  for (const auto& [path, action] : routes.actions) {
    for (const auto& body : bodies) {
      auto answer = with_key("POST", path, body);
      EXPECT_EQ(answer.status, 400) << path << " " << body;
      EXPECT_TRUE(answer.body.contains("error")) << path << " " << answer.text;
    }
  }
  for (const auto& body : bodies) {
    auto answer = request("POST", "/api/login", "Host: " + host + "\r\nContent-Type: application/json\r\n", body);
    EXPECT_EQ(answer.status, 400) << body;
  }
}

TEST_F(Console, AnActionThatWritesAFileLeavesALineInTheJournalAndOneThatDoesNotLeavesNone) {
  stderr_capture journal;
  EXPECT_EQ(with_key("POST", "/api/users/sort", R"({"by": "login"})").status, 200);
  EXPECT_EQ(with_key("POST", "/api/users/save").status, 200);
  auto seen = journal.until("/api/users/save");
  EXPECT_NE(seen.find("velmira: console: 127.0.0.1: /api/users/save\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("/api/users/sort"), std::string::npos) << seen;
}

TEST_F(Console, ABodyOverTheLimitIsAnsweredTooLarge) {
  line_client client(port);
  client.send("POST /api/settings/change HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + key +
              "\r\nContent-Length: " + std::to_string(limits::max_console_body + 1) + "\r\n\r\n");
  EXPECT_THAT(client.read_for(std::chrono::seconds(2)), ::testing::StartsWith("HTTP/1.1 413"));
}

TEST_F(Console, StartStopAndTheLogAreTheServerPages) {
  auto stopped = with_key("POST", "/api/server/start_stop");
  ASSERT_EQ(stopped.status, 200);
  EXPECT_EQ(stopped.body["messages"], json::array());
  EXPECT_TRUE(stopped.body["question"].is_null());
  EXPECT_EQ(stopped.body["page"]["running"], false);
  auto lines = with_key("GET", "/api/log").body["lines"];
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines.back().get<std::string>(), ::testing::EndsWith(": HTTP сервер остановлен"));

  EXPECT_EQ(with_key("POST", "/api/server/start_stop").body["page"]["running"], true);
  with_key("POST", "/api/server/clear_log");
  EXPECT_EQ(with_key("GET", "/api/log").body["lines"], json::array());
}

TEST_F(Console, TheCloseQuestionComesFirstAndOnlyYesEndsTheProcess) {
  auto asked = with_key("POST", "/api/server/close");
  EXPECT_EQ(asked.body["question"], (json{{"caption", "Внимание!"}, {"text", "Закрыть приложение?"}}));
  with_key("POST", "/api/server/close", json{{"answer", "no"}}.dump());
  // Nothing may happen: a short bounded wait, past the delay a Yes would take.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(exit_requested);
  with_key("POST", "/api/server/close", json{{"answer", "yes"}}.dump());
  EXPECT_TRUE([&]() -> bool {
    for (int i = 0; i < 200 && !exit_requested; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return exit_requested;
  }());
}

TEST_F(Console, MalformedBodiesAndUnknownPagesAreBadRequests) {
  EXPECT_EQ(with_key("POST", "/api/page", "{not json").status, 400);
  EXPECT_EQ(with_key("POST", "/api/page", json{{"page", "nowhere"}}.dump()).status, 400);
  EXPECT_EQ(with_key("POST", "/api/page", json{{"page", "users"}}.dump()).status, 200);
  EXPECT_EQ(with_key("GET", "/api/nothing").status, 404);
}

TEST_F(Console, TheBackupDownloadIsTheDataDirectoryWithoutTheKey) {
  server.dir().write("console.key", key + "\n");
  server.dir().write("news/data.ini", "announcement\r\n");
  EXPECT_EQ(request("GET", "/api/backup.tar.gz", "Host: " + host + "\r\n").status, 401);

  auto download = with_key("GET", "/api/backup.tar.gz");
  ASSERT_EQ(download.status, 200) << download.head;
  EXPECT_THAT(download.head, ::testing::HasSubstr("Content-Type: application/gzip"));
  EXPECT_THAT(download.head,
              ::testing::ContainsRegex("Content-Disposition: attachment; "
                                       "filename=\"velmira-backup-[0-9]{8}-[0-9]{6}\\.tar\\.gz\""));
  auto contents = tar_gz_contents(download.text);
  EXPECT_EQ(contents.at("news/data.ini"), "announcement\r\n");
  EXPECT_EQ(contents.at("setting.ini"), server.dir().read("setting.ini"));
  EXPECT_EQ(contents.count("console.key"), 0u);
}

TEST(ConsoleAddress, ParsesIpv4AndBracketedIpv6) {
  struct address_case {
    std::string text;
    bool valid;
    std::string address;
    int port;
  };
  const address_case cases[] = {
      {"127.0.0.1:7080", true, "127.0.0.1", 7080}, {"[::1]:7080", true, "::1", 7080},
      {"0.0.0.0:0", true, "0.0.0.0", 0},           {"::1:7080", false, "", 0},
      {"localhost:7080", false, "", 0},            {"127.0.0.1", false, "", 0},
      {"127.0.0.1:70800", false, "", 0},           {"127.0.0.1:x", false, "", 0},
      {"[::1:7080", false, "", 0},
  };
  for (const auto& c : cases) {
    auto parsed = parse_console_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->address, c.address);
    EXPECT_EQ(parsed->port, c.port);
  }
}

}  // namespace
}  // namespace velmira::testing

namespace velmira::testing {
namespace {

TEST_F(Console, SettingsSaveRefusesAPortWithALetterAndSavesAValidPage) {
  auto before = server.dir().read("setting.ini");
  auto refused = with_key("POST", "/api/settings/save", json{{"main_tcp_port", "70a1"}}.dump());
  ASSERT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body["messages"],
            json::array({"Не заполнены ВСЕ поля раздаела \"Порт\". Можно использовать только буквы латинского "
                         "алфавита, цифры, знаки _ и -"}));
  EXPECT_EQ(server.dir().read("setting.ini"), before);

  auto new_port = std::to_string(free_port());
  auto saved = with_key("POST", "/api/settings/save", json{{"main_tcp_port", new_port}, {"phone", "+7 333"}}.dump());
  EXPECT_EQ(saved.body["messages"], json::array({"Настройки сохранены"}));
  EXPECT_EQ(saved.body["page"]["main_tcp_port"], new_port);
  auto lines = split_lines(server.dir().read("setting.ini"));
  EXPECT_EQ(lines.at(1), new_port);
  EXPECT_EQ(lines.at(4), "+7 333");
  line_client c(static_cast<std::uint16_t>(std::stoi(new_port)));
  c.send("conecZvon\r\n");
  EXPECT_EQ(c.read_bytes(5), "conec");
  EXPECT_EQ(with_key("GET", "/api/settings").body["phone"], "+7 333");
}

TEST_F(Console, SettingsSaveRefusesPortsNoListenerCanTakeAndSavesNothing) {
  const auto before = server.dir().read("setting.ini");
  const std::string tcp = std::to_string(server.tcp_port());
  const std::string http = std::to_string(server.http_port());
  const std::string files = with_key("GET", "/api/settings").body["file_server_port"];
  const std::string range = "Номер порта не может быть больше 65535: исправьте поля раздела \"Порт\"";
  const std::string same = "Основной порт (TCP) и порт HTTP для расписания, заметок и новостей не могут совпадать";
  struct refused_case {
    std::string main, file_server, data_http, message;
  };
  const refused_case cases[] = {
      {"99999", files, http, range},        {tcp, "65536", http, range},
      {tcp, files, "0000070000", range},    {tcp, files, "99999999999999999999", range},
      {http, files, http, same},            {"0" + http, files, http, same},
  };
  for (const auto& c : cases) {
    const json fields = {{"main_tcp_port", c.main}, {"file_server_port", c.file_server}, {"data_http_port", c.data_http}};
    auto refused = with_key("POST", "/api/settings/save", fields.dump());
    ASSERT_EQ(refused.status, 200) << fields.dump();
    EXPECT_EQ(refused.body["messages"], json::array({c.message})) << fields.dump();
    EXPECT_EQ(server.dir().read("setting.ini"), before) << fields.dump();
  }
  auto logged = [&](const std::string& text) {
    auto lines = server.log_lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(": " + text); });
  };
  EXPECT_EQ(logged("номер порта больше 65535"), 4);
  EXPECT_EQ(logged("основной порт (TCP) совпадает с портом HTTP"), 2);
  line_client still(server.tcp_port());
  still.send("conecZvon\r\n");
  EXPECT_EQ(still.read_bytes(5), "conec") << "the listeners were never stopped";
}

TEST_F(Console, ASavedPhoneReachesClientsOnlyAfterARestartAndTheConsoleSaysSo) {
  const auto before = with_key("GET", "/api/settings").body;
  EXPECT_EQ(with_key("GET", "/api/server").body["restart_for_clients"], json::array());

  // A TCP port is taken at once by the listener: nothing to wait for.
  auto new_port = std::to_string(free_port());
  auto moved = with_key("POST", "/api/settings/save", json{{"main_tcp_port", new_port}}.dump());
  EXPECT_EQ(moved.body["page"]["restart_for_clients"], json::array());

  auto saved = with_key("POST", "/api/settings/save", json{{"phone", "+7 444"}, {"http_password", "new-pw"}}.dump());
  EXPECT_EQ(saved.body["messages"], json::array({"Настройки сохранены"}));
  EXPECT_EQ(saved.body["page"]["restart_for_clients"], json::array({"phone", "http_password"}));
  EXPECT_EQ(with_key("GET", "/api/server").body["restart_for_clients"], json::array({"phone", "http_password"}));
  line_client c(static_cast<std::uint16_t>(std::stoi(new_port)));
  c.send("conecZvon\r\n");
  EXPECT_EQ(c.read_for(std::chrono::milliseconds(300)).find("+7 444"), std::string::npos)
      << "clients keep the greeting built at start-up";

  // Back to the values in force: nothing awaits a restart any more.
  with_key("POST", "/api/settings/save", json{{"phone", before["phone"]}, {"http_password", before["http_password"]}}.dump());
  EXPECT_EQ(with_key("GET", "/api/server").body["restart_for_clients"], json::array());
}

TEST_F(Console, TheServerPageListsUnsavedPagesAndTheListenersFigures) {
  auto page = with_key("GET", "/api/server").body;
  EXPECT_EQ(page["unsaved"], json::array());
  EXPECT_GE(page["uptime_s"].get<long>(), 0);
  EXPECT_GT(page["ports"]["tcp"].get<long>(), 0);
  EXPECT_GT(page["ports"]["http"].get<long>(), 0);
  EXPECT_EQ(page["connections"], (json{{"tcp", 0}, {"http", 0}}));

  line_client c(static_cast<std::uint16_t>(page["ports"]["tcp"].get<long>()));
  c.send("conecZvon\r\n");
  EXPECT_EQ(c.read_bytes(5), "conec");
  EXPECT_EQ(with_key("GET", "/api/server").body["connections"]["tcp"], 1);

  auto added = with_key("POST", "/api/users/add",
                        json{{"login", "newone"}, {"password", "pw"}, {"role", "Учитель"}, {"active", true}}.dump());
  EXPECT_EQ(added.body["page"]["unsaved"], true);
  EXPECT_EQ(with_key("GET", "/api/server").body["unsaved"], json::array({"users"}));
  EXPECT_EQ(with_key("POST", "/api/users/save").body["page"]["unsaved"], false);
  EXPECT_EQ(with_key("GET", "/api/server").body["unsaved"], json::array());
}

TEST_F(Console, WrongBearerKeysAreThrottledLikeLogIns) {
  const std::string wrong = "Host: " + host + "\r\nAuthorization: Bearer wrong-key-0123456789\r\n";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(request("GET", "/api/server", wrong).status, 401);
  EXPECT_EQ(with_key("GET", "/api/server").status, 429);
}

TEST_F(Console, ThePageIsServedWithoutTheKeyButOnlyToTheConsolesOwnHost) {
  auto page = request("GET", "/", "Host: " + host + "\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.head, ::testing::HasSubstr("Content-Type: text/html; charset=utf-8"));
  EXPECT_THAT(page.head, ::testing::HasSubstr("Content-Security-Policy: default-src 'self'"));
  EXPECT_EQ(request("GET", "/console.js", "Host: " + host + "\r\n").status, 200);
  EXPECT_EQ(request("GET", "/", "Host: evil.example:" + std::to_string(port) + "\r\n").status, 421);
  EXPECT_EQ(request("GET", "/console.key", "Host: " + host + "\r\n").status, 404);
}

TEST_F(Console, ModerationDeletesTheCheckedRecordAndKeepsOneAddedMeanwhile) {
  auto client = server.connect();
  auto add = [&](const std::string& text) {
    client->send("newsSUhitteach\vt1\vimg\v" + text + "\v\r\n");
    client->send("zameVUhitteach;t1;\r\n");  // answered once the add is stored
    ASSERT_EQ(client->read_bytes(6), "zameV1");
  };
  add("первое");
  add("второе");
  auto listed = with_key("GET", "/api/moderation/news");
  EXPECT_EQ(listed.body["title"], "Удаление объявлений");
  ASSERT_EQ(listed.body["rows"].size(), 2u);
  EXPECT_EQ(listed.body["rows"][0]["login"], "teach");
  EXPECT_EQ(listed.body["rows"][1]["text"], "второе");
  EXPECT_FALSE(listed.body["rows"][0].contains("password"));
  EXPECT_EQ(listed.body["columns"][3], (json{{"caption", "Пароль"}, {"key", "password"}, {"hidden", true}}));

  add("третье");
  auto deleted = with_key("POST", "/api/moderation/news/delete", json{{"rows", {0}}}.dump());
  ASSERT_EQ(deleted.status, 200);
  auto rows = deleted.body["page"]["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["text"], "второе");
  EXPECT_EQ(rows[1]["text"], "третье");
  EXPECT_EQ(split_lines(server.dir().read("news/data.ini")).size(), 2u);
}

TEST_F(Console, DeleteAllAsksFirstAndYesDeletesTheNotesFile) {
  server.dir().write("zametki/data.ini", "01.09.2026\v9:00:00\vqa\vqa\va\vb\vnote\vclRed\v\r\n");
  ASSERT_EQ(with_key("GET", "/api/moderation/notes").body["rows"].size(), 1u);
  auto asked = with_key("POST", "/api/moderation/notes/delete_all");
  EXPECT_EQ(asked.body["question"],
            (json{{"caption", "Внимание!"}, {"text", "Вы действительно хотите удалить ВСЕ сообщения?"}}));
  EXPECT_TRUE(server.dir().exists("zametki/data.ini"));
  EXPECT_EQ(with_key("POST", "/api/moderation/notes/delete_all", json{{"answer", "maybe"}}.dump()).status, 400);
  auto done = with_key("POST", "/api/moderation/notes/delete_all", json{{"answer", "yes"}}.dump());
  EXPECT_TRUE(done.body["question"].is_null());
  EXPECT_EQ(done.body["page"]["rows"], json::array());
  EXPECT_FALSE(server.dir().exists("zametki/data.ini"));
}

TEST_F(Console, TheCalendarSaveWritesTheMarkupOnlyWithTheCalendarOn) {
  const json document = {{"paragraphs",
                          {{{"centred", true}, {"runs", {{{"text", "1 четверть"}, {"b", true}}}}},
                           {{"centred", false}, {"runs", {{{"text", "<8 недель>"}}}}}}}};
  auto off = with_key("POST", "/api/calendar/save", document.dump());
  ASSERT_EQ(off.status, 200);
  EXPECT_EQ(off.body["page"]["enabled"], false);
  EXPECT_FALSE(server.dir().exists("kalendgraf.ini"));

  auto with_on = document;
  with_on["calendar_on"] = true;
  auto on = with_key("POST", "/api/calendar/save", with_on.dump());
  EXPECT_EQ(on.body["page"]["enabled"], true);
  EXPECT_EQ(to_utf8(server.dir().read("kalendgraf.ini")), "<c><b>1 четверть</b></c><br><8 недель>\r\n");
  auto again = with_key("GET", "/api/calendar").body;
  EXPECT_EQ(again["paragraphs"][0]["runs"][0]["text"], "1 четверть");
  EXPECT_EQ(again["paragraphs"][0]["centred"], true);
  EXPECT_EQ(with_key("POST", "/api/calendar/save", json{{"paragraphs", "text"}}.dump()).status, 400);
}

}  // namespace
}  // namespace velmira::testing
