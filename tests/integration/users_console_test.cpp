// The "Пользователи" page over the operator console's HTTP API: the form,
// the list's operations with their questions, saving, import and export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/text_codec.hpp"
#include "integration/console_fixture.hpp"

namespace velmira::testing {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// Each row's fields are: active, full name, class, role, login, password, then the three news and
// notes permissions. Андреев's leading "0" shows as active false, and the dispatcher's name is
// left empty.
const std::string three_users =
    user_line({"1", "Волков", "", "Учитель", "volkov", "v1", "Да", "Да", "Нет"}) + "\r\n" +
    user_line({"0", "Андреев", "10Ё", "Ученик", "andreev", "a1", "Да", "Нет", "Нет"}) + "\r\n" +
    user_line({"1", "", "", "Диспетчер", "disp", "d1", "Да", "Нет", "Да"}) + "\r\n";

class UsersConsole : public console_fixture {
 protected:
  // The fixture starts the server on these lines; the save test shows that users.ini begins as
  // exactly these three rows.
  UsersConsole() : console_fixture(three_users) {}

  // A status other than 200 fails the expectation, but the body is still returned, so the test
  // carries on and reports its later checks as well.
  json post(const std::string& path, const json& body = json::object()) {
    auto reply = with_key("POST", path, body.dump());
    EXPECT_EQ(reply.status, 200) << path << " " << reply.text;
    return reply.body;
  }
  json page() { return with_key("GET", "/api/users").body; }
  // Logins in the order the page lists its rows, after any sort.
  std::vector<std::string> logins() {
    std::vector<std::string> out;
    auto shown = page();
    for (const auto& row : shown["rows"]) out.push_back(row["login"]);
    return out;
  }
  // A user that logs in as a teacher ("Uhit") over the client protocol.
  bool teacher_logs_in(const std::string& login, const std::string& password) {
    // A fresh client connection for each call. The log-in succeeds only when the reply's first
    // five bytes echo "conec".
    auto client = server.connect();
    client->send("conecUhit" + login + ";" + password + ";\r\n");
    return client->read_bytes(5) == "conec";
  }
  // Sends the CSV text as the raw body with a text/csv content type and returns the whole answer,
  // so callers can check refusals by their status.
  http_answer import_csv(const std::string& csv, const std::string& query = "") {
    return with_key("POST", "/api/users/import" + query, csv, "Content-Type: text/csv; charset=utf-8\r\n");
  }
};

// A complete form for a teacher. The class fields are null because the role rules shown below
// clear them for a teacher anyway.
json teacher_form(const std::string& login, const std::string& password, const std::string& full_name) {
  return {{"login", login},       {"password", password},     {"full_name", full_name},
          {"role", "Учитель"},    {"class_number", nullptr},  {"class_letter", nullptr},
          {"active", true},       {"may_read_news", true},    {"may_publish_news", false},
          {"may_publish_notes", false}};
}

TEST_F(UsersConsole, ThePageListsTheTableInOrderAndTheFormsChoices) {
  auto shown = page();
  ASSERT_EQ(shown["rows"].size(), 3u);
  // The second row keeps its place from the file, so the page does not sort the table on loading.
  EXPECT_EQ(shown["rows"][1], (json{{"active", false},
                                    {"full_name", "Андреев"},
                                    {"class", "10Ё"},
                                    {"role", "Ученик"},
                                    {"login", "andreev"},
                                    {"password", "a1"},
                                    {"may_read_news", true},
                                    {"may_publish_news", false},
                                    {"may_publish_notes", false}}));
  EXPECT_EQ(shown["roles"], (json{"Директор", "Заместитель директора", "Учитель", "Диспетчер", "Родитель", "Ученик",
                                  "Столовая"}));
  // Eleven class numbers; the letters run from "А" to "П".
  EXPECT_EQ(shown["class_numbers"].size(), 11u);
  EXPECT_EQ(shown["class_letters"].front(), "А");
  EXPECT_EQ(shown["class_letters"].back(), "П");
  EXPECT_EQ(shown["columns"].size(), 8u);
  // As a load leaves it: no role, nothing enabled.
  EXPECT_TRUE(shown["form"]["role"].is_null());
  EXPECT_EQ(shown["enabled"], (json{{"class_number", false},
                                    {"class_letter", false},
                                    {"may_publish_news", false},
                                    {"may_publish_notes", false}}));
}

// One form submission: the values posted, the fields the role rules should leave in the form, and
// which controls they enable.
struct form_case {
  const char* what;
  json values;
  // Only these fields are compared, so the other fields the form echoes back do not matter.
  json form_after;  // the fields the role rules decide
  json enabled;
};

// Case one: a pupil keeps the class and news publishing, and all four controls are enabled. Case
// two: a teacher's class is cleared to null and the class controls are disabled. Case three: a
// dispatcher's news flag is dropped to false, note publishing turns on without being sent, and
// every control is disabled.
TEST_F(UsersConsole, TheFormTakesValuesAndTheRoleRulesWithoutSavingAnything) {
  const form_case cases[] = {
      {"pupil with a name keeps the class",
       {{"full_name", "Петров"}, {"role", "Ученик"}, {"class_number", 5}, {"class_letter", "А"},
        {"may_publish_news", true}},
       {{"class_number", 5}, {"class_letter", "А"}, {"may_publish_news", true}, {"may_publish_notes", false}},
       {{"class_number", true}, {"class_letter", true}, {"may_publish_news", true}, {"may_publish_notes", true}}},
      {"teacher loses the class chosen",
       {{"full_name", "Петров"}, {"role", "Учитель"}, {"class_number", 5}, {"class_letter", "А"}},
       {{"class_number", nullptr}, {"class_letter", nullptr}, {"may_publish_news", false}, {"may_publish_notes", false}},
       {{"class_number", false}, {"class_letter", false}, {"may_publish_news", true}, {"may_publish_notes", true}}},
      {"dispatcher without a name publishes notes",
       {{"role", "Диспетчер"}, {"may_publish_news", true}},
       {{"class_number", nullptr}, {"class_letter", nullptr}, {"may_publish_news", false}, {"may_publish_notes", true}},
       {{"class_number", false}, {"class_letter", false}, {"may_publish_news", false}, {"may_publish_notes", false}}},
  };
  // The file is compared once all cases have run, so no form step may save.
  auto file_before = server.dir().read("users.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = post("/api/users/form", c.values);
    EXPECT_EQ(reply["messages"], json::array());
    EXPECT_TRUE(reply["question"].is_null());
    for (const auto& [field, value] : c.form_after.items()) EXPECT_EQ(reply["page"]["form"][field], value) << field;
    EXPECT_EQ(reply["page"]["enabled"], c.enabled);
    // A later GET returns the same form, so the server keeps the form between requests.
    EXPECT_EQ(page()["form"], reply["page"]["form"]) << "the form keeps what it took";
  }
  EXPECT_EQ(page()["rows"].size(), 3u);
  EXPECT_EQ(server.dir().read("users.ini"), file_before);
}

// The new user lands as row 3, after the three loaded rows. The form is then cleared, and a
// cleared form shows the first role, where a fresh load showed none.
TEST_F(UsersConsole, AddingAUserLetsItLogInAtOnceAndSavingWritesTheFile) {
  auto added = post("/api/users/add", teacher_form("newteach", "np", "Новиков"));
  EXPECT_EQ(added["messages"], json::array());
  EXPECT_TRUE(added["question"].is_null());
  ASSERT_EQ(added["page"]["rows"].size(), 4u);
  EXPECT_EQ(added["page"]["rows"][3]["full_name"], "Новиков");
  EXPECT_EQ(added["page"]["form"]["login"], "");
  EXPECT_EQ(added["page"]["form"]["role"], "Директор") << "a cleared form selects the first role";
  EXPECT_TRUE(teacher_logs_in("newteach", "np")) << "log-ins see the table before it is saved";
  // The user can already log in, yet users.ini does not mention them: the live table and the file
  // are separate until a save.
  EXPECT_THAT(to_utf8(server.dir().read("users.ini")), ::testing::Not(HasSubstr("newteach")));

  post("/api/users/save");
  // After the save, the file is the three original lines plus the new row in the same field order.
  // The file is passed through to_utf8 before comparing, since the expected text is UTF-8.
  EXPECT_EQ(to_utf8(server.dir().read("users.ini")),
            three_users + user_line({"1", "Новиков", "", "Учитель", "newteach", "np", "Да", "Нет", "Нет"}) + "\r\n");
}

// The first add only asks the question and leaves the password at "v1". "No" still changes nothing
// in the table but keeps the form filled. "Yes" replaces the row in place, so there are still
// three rows, and the new password logs in.
TEST_F(UsersConsole, AnExistingLoginIsAskedAboutAndOnlyYesChangesIt) {
  auto form = teacher_form("volkov", "changed", "Волков");
  auto asked = post("/api/users/add", form);
  EXPECT_EQ(asked["question"],
            (json{{"caption", "Внимание!"}, {"text", "Такой пользователь уже существует.\nВнести изменения?"}}));
  EXPECT_EQ(asked["page"]["rows"][0]["password"], "v1");

  form["answer"] = "no";
  auto kept = post("/api/users/add", form);
  EXPECT_TRUE(kept["question"].is_null());
  EXPECT_EQ(kept["page"]["rows"][0]["password"], "v1");
  EXPECT_EQ(kept["page"]["form"]["password"], "changed") << "No keeps the form filled";

  form["answer"] = "yes";
  auto changed = post("/api/users/add", form);
  EXPECT_EQ(changed["page"]["rows"].size(), 3u);
  EXPECT_EQ(changed["page"]["rows"][0]["password"], "changed");
  EXPECT_TRUE(teacher_logs_in("volkov", "changed"));
}

TEST_F(UsersConsole, ARefusedAddShowsItsMessageAndChangesNothing) {
  auto no_role = teacher_form("x", "y", "");
  no_role["role"] = nullptr;
  // Each refused add returns exactly one message: no role, a Cyrillic login, or a "|" in the full
  // name.
  EXPECT_EQ(post("/api/users/add", no_role)["messages"], json::array({"Нужно указать роль"}));
  EXPECT_EQ(post("/api/users/add", teacher_form("иван", "y", ""))["messages"],
            json::array({"Логин или пароль содержат недопустимые символы.\n"
                         "Логин и пароль могут содержать лишь цифры и латинские буквы."}));
  EXPECT_EQ(post("/api/users/add", teacher_form("x", "y", "A|B"))["messages"],
            json::array({"ФИО не может содержать знаки | и ^"}));
  // None of the three refusals added a row.
  EXPECT_EQ(page()["rows"].size(), 3u);
}

TEST_F(UsersConsole, DeleteAsksWithTheNameNoScoldsAndYesRemovesTheRow) {
  // The first request only asks, and the question names the row's full name.
  auto asked = post("/api/users/delete", {{"row", 1}});
  EXPECT_EQ(asked["question"]["text"], "Вы действительно хотите удалить \nАндреев");
  auto no = post("/api/users/delete", {{"row", 1}, {"answer", "no"}});
  EXPECT_EQ(no["messages"], json::array({"Какие вы не решительные"}));
  EXPECT_EQ(no["page"]["rows"].size(), 3u);
  // After "yes", andreev is gone and the rows after it move up, so the old index 2 is now out of
  // range and gets a 400.
  auto yes = post("/api/users/delete", {{"row", 1}, {"answer", "yes"}});
  EXPECT_EQ(yes["messages"], json::array());
  EXPECT_EQ(logins(), (std::vector<std::string>{"volkov", "disp"}));
  EXPECT_EQ(with_key("POST", "/api/users/delete", json{{"row", 2}, {"answer", "yes"}}.dump()).status, 400)
      << "a row the table no longer has";
}

// One bulk action: the endpoint, the question it must ask, and the active flag every row must have
// after "yes".
struct all_flags_case {
  const char* path;
  const char* question;
  bool active;
};

TEST_F(UsersConsole, BlockAndActivateAllAskFirstAndOnNoChangeNothing) {
  const all_flags_case cases[] = {{"/api/users/block_all", "Заблокировать всех пользователей?", false},
                                  {"/api/users/activate_all", "Активировать всех пользователей?", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto before = page()["rows"];
    EXPECT_EQ(post(c.path)["question"]["text"], c.question);
    auto no = post(c.path, {{"answer", "no"}});
    EXPECT_EQ(no["messages"], json::array({"Вы уж определитесь"}));
    // "No" answers with a message and returns the rows unchanged.
    EXPECT_EQ(no["page"]["rows"], before);
    auto yes = post(c.path, {{"answer", "yes"}});
    for (const auto& row : yes["page"]["rows"]) EXPECT_EQ(row["active"], c.active);
  }
}

// Once sorted by login, the order is andreev, disp, volkov. The checks array follows that
// displayed order, so its third false blocks volkov, whom the file put first.
TEST_F(UsersConsole, AfterSortingACheckBoxChangesTheUserShownInItsRow) {
  EXPECT_EQ(post("/api/users/sort", {{"by", "login"}})["page"]["rows"][0]["login"], "andreev");
  EXPECT_EQ(logins(), (std::vector<std::string>{"andreev", "disp", "volkov"}));
  auto checked = post("/api/users/checks", {{"active", {true, true, false}}});
  EXPECT_EQ(checked["page"]["rows"][0]["active"], true);
  EXPECT_EQ(checked["page"]["rows"][2]["active"], false);
  EXPECT_FALSE(teacher_logs_in("volkov", "v1")) << "blocked";
  // By full name: the empty name of the dispatcher sorts first.
  EXPECT_EQ(post("/api/users/sort", {{"by", "full_name"}})["page"]["rows"][0]["login"], "disp");
}

// A district's page shows a window of the list: the rows in view carry the
// index actions name, and an action's reply is the same window after it.
TEST_F(UsersConsole, AWindowOfTheListNamesEachRowByItsIndexInTheTable) {
  // Of three rows, two match the filter. from=1 with count=1 picks the second match, andreev, and
  // "row" carries his index in the whole table, which is 1.
  auto window = with_key("GET", "/api/users?from=1&count=1&filter=%D0%B2+1").body;  // "в 1": volkov's and andreev's
  EXPECT_EQ(window["total"], 3);
  EXPECT_EQ(window["matching"], 2);
  EXPECT_EQ(window["from"], 1);
  ASSERT_EQ(window["rows"].size(), 1u);
  EXPECT_EQ(window["rows"][0]["login"], "andreev");
  EXPECT_EQ(window["rows"][0]["row"], 1);
  // A windowed page shows the same form as the whole page.
  EXPECT_EQ(window["form"], page()["form"]);

  // With a window, checks takes a single row index and one value in place of the whole array. The
  // reply is a two-row window.
  auto checked = with_key("POST", "/api/users/checks?count=2", json{{"row", 1}, {"active", true}}.dump()).body;
  EXPECT_EQ(checked["page"]["rows"].size(), 2u);
  EXPECT_EQ(checked["page"]["total"], 3);
  EXPECT_EQ(checked["page"]["rows"][1]["active"], true);
  EXPECT_EQ(page()["rows"][1]["active"], true) << "one box changed the table";
  // Volkov and the dispatcher were already active in the file, so true here shows their flags were
  // left alone.
  EXPECT_EQ(page()["rows"][0]["active"], true) << "and no other row";
  EXPECT_EQ(page()["rows"][2]["active"], true);

  EXPECT_FALSE(page().contains("total")) << "without a window the page is the whole list, as before";
  // A count that is not a number, a negative from, or a number with trailing characters each gets
  // a 400.
  for (const char* bad : {"/api/users?count=x", "/api/users?count=1&from=-1", "/api/users?count=2x"}) {
    EXPECT_EQ(with_key("GET", bad).status, 400) << bad;
  }
}

TEST_F(UsersConsole, LoadingARowFillsTheFormAndClearingEmptiesIt) {
  // Row 1 holds class "10Ё", which the form splits into the number 10 and the letter "Ё". Because
  // the role is pupil, the class letter control is enabled.
  auto loaded = post("/api/users/load_row", {{"row", 1}});
  const auto& form = loaded["page"]["form"];
  EXPECT_EQ(form["login"], "andreev");
  EXPECT_EQ(form["full_name"], "Андреев");
  EXPECT_EQ(form["role"], "Ученик");
  EXPECT_EQ(form["class_number"], 10);
  EXPECT_EQ(form["class_letter"], "Ё");
  EXPECT_EQ(form["active"], false);
  EXPECT_EQ(loaded["page"]["enabled"]["class_letter"], true);

  // Clearing empties the text fields, nulls the class, and disables the class controls again.
  auto cleared = post("/api/users/clear");
  EXPECT_EQ(cleared["page"]["form"]["login"], "");
  EXPECT_EQ(cleared["page"]["form"]["full_name"], "");
  EXPECT_TRUE(cleared["page"]["form"]["class_number"].is_null());
  EXPECT_EQ(cleared["page"]["enabled"]["class_number"], false);
}

TEST_F(UsersConsole, MalformedBodiesAreBadRequestsAndChangeNothing) {
  // Each body is shaped wrongly for its endpoint: a class number sent as a string, a login sent as
  // a number, an answer other than yes or no, a row index of 3 when the table has only rows 0 to
  // 2, a checks array that is missing or the wrong length, sorting by role, an array instead of an
  // object, and text that is not JSON.
  const std::pair<const char*, std::string> cases[] = {
      {"/api/users/add", R"({"login": "a", "password": "b", "role": "Учитель", "class_number": "5"})"},
      {"/api/users/add", R"({"login": 5})"},
      {"/api/users/add", R"({"login": "a", "password": "b", "role": "Учитель", "answer": "maybe"})"},
      {"/api/users/form", R"({"active": "yes"})"},
      {"/api/users/delete", "{}"},
      {"/api/users/load_row", R"({"row": "first"})"},
      {"/api/users/load_row", R"({"row": 3})"},
      {"/api/users/checks", R"({"active": true})"},
      {"/api/users/checks", R"({"active": [true]})"},
      {"/api/users/checks", R"({"row": 3, "active": true})"},
      {"/api/users/checks", R"({"row": 0, "active": [true]})"},
      {"/api/users/sort", R"({"by": "role"})"},
      {"/api/users/block_all", "[]"},
      {"/api/users/save", "{not json"},
  };
  // The whole page, form included, must be the same after all fourteen 400s, so no request was
  // applied in part.
  auto before = page();
  for (const auto& [path, body] : cases) EXPECT_EQ(with_key("POST", path, body).status, 400) << path << " " << body;
  EXPECT_EQ(page(), before);
}

TEST_F(UsersConsole, AnImportReportsEveryRowAddsTheGoodOnesAndSavesNothing) {
  const std::string csv =
      "Роль;Логин;Пароль;ФИО;Класс\r\n"
      "Ученик;pupil1;p1;Сидоров Сидор;7Б\r\n"
      "Ученик;пупил;p2;Кириллов;7Б\r\n"  // a Cyrillic login
      "Ученик;pupil3;p3;Классов;12Я\r\n"  // no such class
      "Учитель;volkov;x;Волков;\r\n"      // an existing user
      "Родитель;parent4;p4;Сидорова;7 б\r\n";
  auto file_before = server.dir().read("users.ini");
  auto reply = import_csv(csv);
  ASSERT_EQ(reply.status, 200) << reply.text;
  EXPECT_EQ(reply.body["messages"], json::array());
  const auto& report = reply.body["report"];
  EXPECT_TRUE(report["error"].is_null());
  // Two of the five data lines are added.
  EXPECT_EQ(report["added"], 2);
  std::vector<std::pair<int, std::string>> outcomes;
  for (const auto& row : report["rows"]) outcomes.emplace_back(row["line"], row["outcome"]);
  EXPECT_EQ(outcomes, (std::vector<std::pair<int, std::string>>{
                          {2, "added"}, {3, "refused"}, {4, "refused"}, {5, "exists"}, {6, "added"}}));
  EXPECT_THAT(report["rows"][1]["message"].get<std::string>(), HasSubstr("недопустимые символы"));
  EXPECT_THAT(report["rows"][2]["message"].get<std::string>(), HasSubstr("12Я"));
  EXPECT_EQ(report["rows"][3]["row"], 0);
  EXPECT_EQ(report["rows"][3]["message"], "Такой пользователь уже существует.");

  auto rows = reply.body["page"]["rows"];
  ASSERT_EQ(rows.size(), 5u);
  // A line that matches an existing login is reported but leaves that user's row untouched.
  EXPECT_EQ(rows[0]["password"], "v1") << "a matching user is not changed";
  EXPECT_EQ(rows[3]["class"], "7Б");
  EXPECT_EQ(rows[4]["class"], "7Б");
  // The import changes only the live table; users.ini stays as it was.
  EXPECT_EQ(server.dir().read("users.ini"), file_before);
}

TEST_F(UsersConsole, AnImportThatIsNoClassListIsRefusedWholeAndOnlyAsCsv) {
  // The header lacks the role, login and password columns, so the whole file is refused. The
  // answer is still a 200, carrying the message.
  auto refused = import_csv("ФИО;Класс\r\nИванов;5А\r\n");
  ASSERT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body["messages"], json::array({"В заголовке нет обязательных столбцов: Роль, Логин, Пароль"}));
  EXPECT_EQ(refused.body["report"]["error"], refused.body["messages"][0]);
  EXPECT_EQ(refused.body["page"]["rows"].size(), 3u);

  // An import sent with a JSON content type is answered with 415.
  auto as_json = with_key("POST", "/api/users/import", "{}", "Content-Type: application/json\r\n");
  EXPECT_EQ(as_json.status, 415);
}

TEST_F(UsersConsole, EightHundredPupilsInOneUploadAndGeneratedLoginsInTheExport) {
  // The columns are in a different order from the first import's, and every login and password is
  // left empty for ?generate=1 to fill.
  std::string csv = "ФИО;Класс;Роль;Логин;Пароль\r\n";
  // The class number cycles through 1 to 11: i = 10 gives 11, and i = 11 gives 1 again.
  for (int i = 0; i < 800; ++i) {
    csv += "Учащийся Номер " + std::to_string(i) + " Отчествович Фамильяров;" + std::to_string(1 + i % 11) +
           "А;Ученик;;\r\n";
  }
  ASSERT_GT(csv.size(), 64u * 1024) << "larger than a request of the file service may be";
  auto reply = import_csv(csv, "?generate=1");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["report"]["added"], 800);
  auto last = reply.body["report"]["rows"][799];
  EXPECT_FALSE(last["login"].get<std::string>().empty());
  EXPECT_FALSE(last["password"].get<std::string>().empty());

  auto exported = with_key("GET", "/api/users/export.csv");
  ASSERT_EQ(exported.status, 200);
  // The export holds the generated login and password next to each other, in that order.
  EXPECT_THAT(exported.text, HasSubstr(";" + last["login"].get<std::string>() + ";" + last["password"].get<std::string>()));
}

TEST_F(UsersConsole, TheExportIsADownloadThatImportsBackToTheSameTable) {
  auto exported = with_key("GET", "/api/users/export.csv");
  ASSERT_EQ(exported.status, 200);
  EXPECT_THAT(exported.head, HasSubstr("Content-Type: text/csv; charset=utf-8"));
  EXPECT_THAT(exported.head, HasSubstr("Content-Disposition: attachment; filename=\"users.csv\""));
  auto before = page()["rows"];

  // Deleting row 0 three times, answering "yes" each time, empties the table.
  for (int i = 0; i < 3; ++i) post("/api/users/delete", {{"row", 0}, {"answer", "yes"}});
  ASSERT_EQ(page()["rows"], json::array());
  auto imported = import_csv(exported.text);
  EXPECT_EQ(imported.body["report"]["added"], 3);
  // Re-importing the export gives back rows equal to the original ones, in the same order.
  EXPECT_EQ(imported.body["page"]["rows"], before);
}

TEST_F(UsersConsole, EveryUsersEndpointNeedsTheKey) {
  // The Host header alone, without the console key.
  const std::string no_key = "Host: " + host + "\r\n";
  EXPECT_EQ(request("GET", "/api/users", no_key).status, 401);
  EXPECT_EQ(request("GET", "/api/users/export.csv", no_key).status, 401);
  EXPECT_EQ(request("POST", "/api/users/import", no_key + "Content-Type: text/csv\r\n", "Роль;Логин;Пароль\r\n").status,
            401);
  EXPECT_EQ(request("POST", "/api/users/save", no_key, "{}").status, 401);
}

}  // namespace
}  // namespace velmira::testing
