/*
 * Tests user_admin_page by driving its form and handler methods against the table, file and
 * directory that the users_on_disk base supplies. A handler called with operator_answer::none may
 * return an operator_outcome holding a question. The test then calls it again with yes or no; a
 * refusal shows up as one message instead. After each operation the tests compare the table's
 * snapshot with the expected rows, or with a snapshot taken beforehand to prove nothing changed.
 * The groups cover role rules on the form, adding or changing a user, loading a row, the list
 * operations, saving and reloading, and the unsaved flag.
 */
#include "users/user_admin_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/data_file.hpp"
#include "support/case_name.hpp"
#include "users/user_import.hpp"
#include "users/users_fixture.hpp"

namespace velmira {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::bad_characters;
using testing::row;
using testing::w;

// A form filled as the console fills it: all values at once, then the rules.
user_form_values values(const char* login, const char* password, const char* full_name, const char* role_utf8,
                        std::optional<int> number = std::nullopt, const char* letter_utf8 = nullptr) {
  // Null role or letter leaves that field unset, so a case can model "no role selected". The rest
  // of the function sets active and may_read_news to true, so a test that wants either one off
  // must change the returned struct.
  user_form_values v;
  v.login = w(login);
  v.password = w(password);
  v.full_name = w(full_name);
  if (role_utf8) v.role = w(role_utf8);
  v.class_number = number;
  if (letter_utf8) v.class_letter = w(letter_utf8);
  v.active = true;
  v.may_read_news = true;
  return v;
}

// The question a first BitBtn4Click returns when the form matches an existing row; the tests
// compare against it exactly, line break included.
const std::string exists_question = "Такой пользователь уже существует.\nВнести изменения?";

// Each test gets a fresh page bound to the base's table and file, so state set in one test never
// reaches another.
class UserPage : public ::testing::Test, protected testing::users_on_disk {
 protected:
  // Declared after the bases, so table and file are already constructed when the page takes them.
  user_admin_page page{table, file};

  // Loads the values into the form, then presses with the given answer; the default none is a
  // first press, which may come back with a question instead of a change.
  operator_outcome add(const user_form_values& v, operator_answer reply = operator_answer::none) {
    page.form().take(v);
    return page.BitBtn4Click(reply);
  }
  // A fresh snapshot on every call, kept alive in held_ so the returned reference outlives this
  // call. It must not be used after the next rows() call, which replaces held_.
  const user_rows& rows() {
    held_ = table.snapshot();
    return *held_;
  }
  // Collects column c of the current snapshot in row order, e.g. the login column of three_users()
  // is volkov, andreev, borisov.
  std::vector<std::string> column(size_t c) {
    std::vector<std::string> out;
    for (const auto& r : rows()) out.push_back(r[c]);
    return out;
  }

 private:
  // Owns the last snapshot handed out by rows(); reassigning it drops the previous one.
  std::shared_ptr<const user_rows> held_;
};

// ---- role rules ---------------------------------------------------------

struct role_rule_case {
  const char* name;
  const char* role;
  const char* full_name;
  // Expected form state after the change: which rights are enabled, which stay checked, whether
  // class lists are enabled, and the resulting class text.
  bool news_enabled, notes_enabled, news_checked, notes_checked, class_lists_enabled;
  const char* class_text;
};

class RoleRules : public UserPage, public ::testing::WithParamInterface<role_rule_case> {};

// Starts from a pupil with class 7Б and both rights checked, then changes
// the role and the full name as the operator would.
TEST_P(RoleRules, DecideRightsAndClassFromRoleAndFullName) {
  const auto& c = GetParam();
  user_form& form = page.form();
  form.set_full_name(w("Петров Пётр"));
  form.select_role(w("Ученик"));
  form.select_class_number(7);
  form.select_class_letter(w("Б"));
  form.set_may_publish_news(true);
  form.set_may_publish_notes(true);
  // Asserted first so each case starts from a known 7Б with both rights checked, and a failure
  // points at the change rather than the setup.
  ASSERT_EQ(form.class_text(), w("7Б"));

  // The role is changed before the full name, so rules that depend on both must also react to the
  // name set second.
  form.select_role(w(c.role));
  form.set_full_name(w(c.full_name));

  EXPECT_EQ(form.may_publish_news_enabled(), c.news_enabled);
  EXPECT_EQ(form.may_publish_notes_enabled(), c.notes_enabled);
  EXPECT_EQ(form.may_publish_news(), c.news_checked);
  EXPECT_EQ(form.may_publish_notes(), c.notes_checked);
  EXPECT_EQ(form.class_lists_enabled(), c.class_lists_enabled);
  EXPECT_EQ(form.class_text(), w(c.class_text));
}

// Pupils and parents with a name keep class and rights, while a teacher keeps the rights but loses
// the class. Without a name, every case has both rights disabled and no class. The dispatcher is
// the exception: notes stay checked even while disabled. With a name it gets news enabled and
// checked, but notes still disabled and checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoleRules,
    ::testing::Values(role_rule_case{"PupilWithName", "Ученик", "Петров Пётр", true, true, true, true, true, "7Б"},
                      role_rule_case{"ParentWithName", "Родитель", "Петров Пётр", true, true, true, true, true, "7Б"},
                      role_rule_case{"PupilWithoutName", "Ученик", "", false, false, false, false, false, ""},
                      role_rule_case{"TeacherWithName", "Учитель", "Петров Пётр", true, true, true, true, false, ""},
                      role_rule_case{"DispatcherWithoutName", "Диспетчер", "", false, false, false, true, false, ""},
                      role_rule_case{"DispatcherWithName", "Диспетчер", "Петров Пётр", true, false, true, true, false,
                                     ""},
                      role_rule_case{"CanteenWithoutName", "Столовая", "", false, false, false, false, false, ""}),
    testing::by_name);

TEST_F(UserPage, DisabledControlsIgnoreTheOperator) {
  user_form& form = page.form();
  form.select_role(w("Ученик"));  // no full name: class lists and rights disabled
  form.select_class_number(5);
  form.select_class_letter(w("А"));
  form.set_may_publish_news(true);
  form.set_may_publish_notes(true);
  // Choices made while the controls are disabled leave no trace: the class text stays empty and
  // both rights stay unchecked despite the setters.
  EXPECT_EQ(form.class_text(), "");
  EXPECT_FALSE(form.may_publish_news());
  EXPECT_FALSE(form.may_publish_notes());
}

TEST_F(UserPage, FormStartsWithoutRoleAndClearDanSelectsDirector) {
  EXPECT_EQ(page.form().role(), std::nullopt);
  page.form().take(values("b", "q", "Петров", "Родитель", 3, "Б"));
  // Unlike a fresh form, which has no role, this clear selects the director role while emptying
  // every text, flag and class.
  page.BitBtn5Click();
  const user_form& form = page.form();
  EXPECT_EQ(form.role(), w("Директор"));
  EXPECT_EQ(form.login(), "");
  EXPECT_EQ(form.password(), "");
  EXPECT_EQ(form.full_name(), "");
  EXPECT_FALSE(form.active() || form.may_read_news() || form.may_publish_news() || form.may_publish_notes());
  EXPECT_FALSE(form.may_publish_news_enabled() || form.may_publish_notes_enabled() || form.class_lists_enabled());
  EXPECT_EQ(form.class_text(), "");
}

TEST_F(UserPage, TextFieldsKeepOneLine) {
  // Everything from the first line break on is dropped, so "Иванов\r\nпустое$" becomes a name
  // without the dollar sign.
  page.form().take(values("ivanov\r\nx", "pw\nq", "Иванов\r\nпустое$", "Учитель"));
  EXPECT_EQ(page.form().login(), "ivanov");
  EXPECT_EQ(page.form().password(), "pw");
  EXPECT_EQ(page.form().full_name(), w("Иванов"));
}

// ---- add or change ------------------------------------------------------

struct refusal_case {
  const char* name;
  const char* login;
  const char* password;
  const char* full_name;
  const char* role;  // null: none selected
  // The single message the press must return; bad_characters is shared by every login and password
  // refusal.
  const char* message;
};

class AddRefusal : public UserPage, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(AddRefusal, ShowsItsMessageAndChangesNothing) {
  const auto& c = GetParam();
  // The table holds a row with login "old", so the last case can prove that a bad full name is
  // refused before any match is searched for.
  table.replace({row({"1", "Старый", "", "Учитель", "old", "pw", "Да", "Нет", "Нет"})});
  auto before = table.snapshot();
  // A first press with no answer; a refusal must come back as one message and no question.
  operator_outcome reply = add(values(c.login, c.password, c.full_name, c.role));
  EXPECT_THAT(reply.messages, ElementsAre(c.message));
  EXPECT_EQ(reply.question, std::nullopt);
  EXPECT_EQ(*table.snapshot(), *before);
  EXPECT_EQ(page.form().login(), w(c.login)) << "a refusal keeps the form filled";
}

// Checks run in a fixed order: a missing role is reported even when the login is also bad. Login
// and password allow only Latin letters, digits, underscore and hyphen as seen here, and must not
// be empty. An empty full name passes, but $, | or ^ in it is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddRefusal,
    ::testing::Values(
        refusal_case{"NoRole", "new", "pw", "Новый", nullptr, "Нужно указать роль"},
        refusal_case{"NoRoleBeforeABadLogin", "bad login", "pw", "", nullptr, "Нужно указать роль"},
        refusal_case{"EmptyLogin", "", "pw", "", "Учитель", bad_characters},
        refusal_case{"CyrillicLogin", "иванов", "pw", "", "Учитель", bad_characters},
        refusal_case{"SpaceInLogin", "ivan ov", "pw", "", "Учитель", bad_characters},
        refusal_case{"DotInLogin", "ivan.ov", "pw", "", "Учитель", bad_characters},
        refusal_case{"EmptyPassword", "ivanov", "", "", "Учитель", bad_characters},
        refusal_case{"DollarInPassword", "ivanov", "pa$s", "", "Учитель", bad_characters},
        refusal_case{"DollarInFullName", "ivanov", "pw", "Иванов $", "Учитель", "ФИО не может содержать знак $"},
        refusal_case{"BarInFullName", "ivanov", "pw", "Иванов | Петров", "Учитель",
                     "ФИО не может содержать знаки | и ^"},
        refusal_case{"CaretInFullName", "ivanov", "pw", "Иванов^", "Учитель", "ФИО не может содержать знаки | и ^"},
        // Refused before the search, though "old" would match.
        refusal_case{"DollarInFullNameOfAnExistingLogin", "old", "pw", "Ива$нов", "Учитель",
                     "ФИО не может содержать знак $"}),
    testing::by_name);

TEST_F(UserPage, NewUserIsStoredInTableOrderAndTheFormIsCleared) {
  // Class number 10 and letter Ё must be stored as the single class text "10Ё".
  auto v = values("Ab_9-z", "Pw-1_x", "Сидорова Анна", "Ученик", 10, "Ё");
  v.may_publish_notes = true;
  // A new user is added at once, with no question and no message.
  operator_outcome reply = add(v);
  EXPECT_THAT(reply.messages, IsEmpty());
  EXPECT_EQ(reply.question, std::nullopt);
  auto u = values("teacher1", "pw", "", "Учитель");
  u.active = false;
  add(u);
  // Rows stay in insertion order. The teacher without a name gets "Нет" for both publishing
  // rights, since those controls were disabled, and its active flag shows as "0".
  EXPECT_THAT(rows(), ElementsAre(row({"1", "Сидорова Анна", "10Ё", "Ученик", "Ab_9-z", "Pw-1_x", "Да", "Нет", "Да"}),
                                  row({"0", "", "", "Учитель", "teacher1", "pw", "Да", "Нет", "Нет"})));
  // A successful add clears the form the same way BitBtn5Click does, leaving the director role
  // selected.
  EXPECT_EQ(page.form().login(), "");
  EXPECT_EQ(page.form().role(), w("Директор"));
}

TEST_F(UserPage, DispatcherWithoutFullNameMayPublishNotesButNotAnnouncements) {
  auto v = values("disp", "pw", "", "Диспетчер");
  v.may_publish_news = true;
  // News was checked by hand, but without a full name the dispatcher's news control is disabled,
  // so only notes, which the role keeps checked, reach the row.
  add(v);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0][user_column::may_publish_notes], w("Да"));
  EXPECT_EQ(rows()[0][user_column::may_publish_news], w("Нет"));
}

TEST_F(UserPage, TeacherGetsNoClassEvenIfOneWasChosen) {
  page.form().set_full_name(w("Орлова Ольга"));
  page.form().select_role(w("Ученик"));
  page.form().select_class_number(4);
  page.form().select_class_letter(w("В"));
  // The class was picked while the role was pupil; switching to teacher must drop it, so the
  // stored class column stays empty.
  page.form().select_role(w("Учитель"));
  page.form().set_login("orlova");
  page.form().set_password("pw");
  page.BitBtn4Click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0][user_column::class_name], "");
}

// Who the table holds, what the form asks for, and whether that is a new
// user or a change of row `match`.
struct match_case {
  const char* name;
  user_rows existing;
  user_form_values form;
  std::optional<size_t> match;
};

class AddMatching : public UserPage, public ::testing::WithParamInterface<match_case> {};

TEST_P(AddMatching, AddsNewUsersAndAsksBeforeChangingTheLastMatch) {
  const auto& c = GetParam();
  SCOPED_TRACE(c.name);
  // Each case starts from its own table, so match indexes refer to c.existing.
  table.replace(c.existing);
  operator_outcome reply = add(c.form);
  if (!c.match) {
    EXPECT_EQ(reply.question, std::nullopt);
    EXPECT_EQ(rows().size(), c.existing.size() + 1);
    return;
  }
  // The first press must only ask; the following comparison proves the table was left untouched.
  ASSERT_EQ(reply.question, exists_question);
  EXPECT_EQ(*table.snapshot(), c.existing) << "asking changes nothing";

  // No is answered with an empty outcome, and the form keeps its values so the operator can edit
  // and try again.
  reply = page.BitBtn4Click(operator_answer::no);
  EXPECT_THAT(reply.messages, IsEmpty());
  EXPECT_EQ(reply.question, std::nullopt);
  EXPECT_EQ(*table.snapshot(), c.existing);
  EXPECT_EQ(page.form().login(), c.form.login) << "No keeps the form filled";

  // Yes overwrites only the matched row, then clears the form.
  reply = page.BitBtn4Click(operator_answer::yes);
  EXPECT_EQ(reply.question, std::nullopt);
  ASSERT_EQ(rows().size(), c.existing.size());
  // rows() is called again on each pass, so every comparison reads the latest snapshot.
  for (size_t i = 0; i < rows().size(); ++i) {
    if (i == *c.match) {
      EXPECT_EQ(rows()[i][user_column::login], c.form.login);
      EXPECT_EQ(rows()[i][user_column::password], c.form.password);
    } else {
      EXPECT_EQ(rows()[i], c.existing[i]) << "row " << i;
    }
  }
  EXPECT_EQ(page.form().login(), "") << "Yes clears the form";
}

// An active user with password "pw" who may read announcements only.
TMassLogIn reader(const char* full_name, const char* class_text, const char* role, const char* login) {
  return row({"1", full_name, class_text, role, login, "pw", "Да", "Нет", "Нет"});
}

// A row matches on the same login (compared with letter case), or on the same non-empty full name
// when the class also agrees. When the name matches row 0 and the login matches row 1, row 1 is
// changed, and the reverse order gives the same result. Two users without a full name never match
// by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddMatching,
    ::testing::Values(
        match_case{"same login, new password",
                   {reader("", "", "Учитель", "a"), reader("Петров", "", "Учитель", "ivanov")},
                   values("ivanov", "new", "", "Учитель"), 1},
        match_case{"pupils of one name in different classes", {reader("Иванов Иван", "5А", "Ученик", "ivan5")},
                   values("ivan6", "pw", "Иванов Иван", "Ученик", 6, "А"), std::nullopt},
        match_case{"pupils of one name in one class", {reader("Иванов Иван", "5А", "Ученик", "ivan5")},
                   values("ivan55", "pw", "Иванов Иван", "Ученик", 5, "А"), 0},
        match_case{"teachers of one name, other logins", {reader("Смирнова Е. А.", "", "Учитель", "smirnova")},
                   values("smirnova2", "pw", "Смирнова Е. А.", "Учитель"), 0},
        match_case{"name matches one row, login a later one",
                   {reader("Кузнецов", "", "Учитель", "kuz"), reader("Другой", "", "Учитель", "other")},
                   values("other", "pw2", "Кузнецов", "Учитель"), 1},
        match_case{"login matches one row, name a later one",
                   {reader("Другой", "", "Учитель", "other"), reader("Кузнецов", "", "Учитель", "kuz")},
                   values("other", "pw2", "Кузнецов", "Учитель"), 1},
        match_case{"logins differ in letter case", {reader("", "", "Учитель", "Ivanov")},
                   values("ivanov", "pw", "", "Учитель"), std::nullopt},
        match_case{"two users without a full name", {reader("", "", "Столовая", "kitchen")},
                   values("kitchen2", "pw", "", "Столовая"), std::nullopt}),
    testing::by_name);

TEST_F(UserPage, WhenTheMatchIsGoneMeanwhileYesAddsAndNoDoesNot) {
  table.replace({row({"1", "", "", "Учитель", "ivanov", "old", "Да", "Нет", "Нет"})});
  ASSERT_EQ(add(values("ivanov", "new", "", "Учитель")).question, exists_question);
  // The matching row vanishes between the question and the answer, so the match is looked up again
  // when the answer comes.
  table.replace({});
  page.BitBtn4Click(operator_answer::no);
  EXPECT_THAT(rows(), IsEmpty());
  // With nothing left to change, Yes adds the form as a new user with the new password.
  page.BitBtn4Click(operator_answer::yes);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0][user_column::password], "new");
}

// ---- loading a row into the form ----------------------------------------

struct class_load_case {
  const char* name;
  const char* role;
  const char* stored;
  std::optional<int> number;
  const char* letter;  // null: none
};

class LoadClass : public UserPage, public ::testing::WithParamInterface<class_load_case> {};

TEST_P(LoadClass, SelectsNumberAndLetterOrNothing) {
  const auto& c = GetParam();
  table.replace({row({"1", "Ребёнок", c.stored, c.role, "kid", "pw", "Да", "Нет", "Нет"})});
  // Loading row 0 fills the form and then applies the role rules, as the last two expectations
  // check.
  page.sListView11DblClick(0);
  EXPECT_EQ(page.form().full_name(), w("Ребёнок"));
  EXPECT_EQ(page.form().login(), "kid");
  EXPECT_EQ(page.form().class_number(), c.number);
  EXPECT_EQ(page.form().class_letter(), c.letter ? std::optional(w(c.letter)) : std::nullopt);
  EXPECT_EQ(page.form().class_lists_enabled(), std::string(c.role) != "Учитель") << "the role rules have run";
  EXPECT_TRUE(page.form().may_publish_news_enabled());
}

// Stored class text loads only as a number from 1 to 11 followed by one upper-case letter from the
// form's list; "05Б" still gives 5. Anything else selects neither number nor letter, and a teacher
// never gets a class.
INSTANTIATE_TEST_SUITE_P(Cases, LoadClass,
                         ::testing::Values(class_load_case{"PupilTenYo", "Ученик", "10Ё", 10, "Ё"},
                                           class_load_case{"ParentOneA", "Родитель", "1А", 1, "А"},
                                           class_load_case{"PupilElevenP", "Ученик", "11П", 11, "П"},
                                           class_load_case{"PupilLeadingZero", "Ученик", "05Б", 5, "Б"},
                                           class_load_case{"NumberPastEleven", "Ученик", "12Я", std::nullopt, nullptr},
                                           class_load_case{"NumberZero", "Ученик", "0А", std::nullopt, nullptr},
                                           class_load_case{"NoNumber", "Ученик", "Х", std::nullopt, nullptr},
                                           class_load_case{"LetterNotInTheList", "Ученик", "5Ж", std::nullopt, nullptr},
                                           class_load_case{"LowerCaseLetter", "Ученик", "5а", std::nullopt, nullptr},
                                           class_load_case{"NoLetter", "Ученик", "7", std::nullopt, nullptr},
                                           class_load_case{"Empty", "Ученик", "", std::nullopt, nullptr},
                                           class_load_case{"TeacherHasNoClass", "Учитель", "5А", std::nullopt,
                                                           nullptr}),
                         testing::by_name);

TEST_F(UserPage, LoadedRowConfirmedUnchangedIsWrittenBackAsItWas) {
  user_rows stored = {
      row({"1", "Белова Вера", "10Ё", "Ученик", "belova", "pw1", "Да", "Да", "Нет"}),
      row({"0", "Белов Борис", "3Б", "Родитель", "belov", "pw2", "Нет", "Нет", "Да"}),
      row({"1", "", "", "Диспетчер", "disp", "pw3", "Да", "Нет", "Да"}),
      row({"1", "Зайцев", "", "Заместитель директора", "zam", "pw4", "Да", "Да", "Да"}),
  };
  table.replace(stored);
  // Each row is loaded and confirmed unchanged. It always matches itself, so the press asks first,
  // and Yes writes the form's values back over it.
  for (size_t i = 0; i < stored.size(); ++i) {
    page.sListView11DblClick(i);
    ASSERT_EQ(page.BitBtn4Click().question, exists_question) << i;
    page.BitBtn4Click(operator_answer::yes);
  }
  // Every column survives the round trip through the form: inactive users, a parent's class, a
  // dispatcher's notes-only right and a deputy director's three rights.
  EXPECT_EQ(rows(), stored);
}

TEST_F(UserPage, RowWithUnknownRoleKeepsTheSelectedRole) {
  table.replace({row({"1", "Кто-то", "", "Сторож", "guard", "pw", "Да", "Нет", "Нет"})});
  page.form().select_role(w("Учитель"));
  // The stored role is not in the form's list, so loading keeps the role selected before it.
  page.sListView11DblClick(0);
  EXPECT_EQ(page.form().role(), w("Учитель"));
}

TEST_F(UserPage, DoubleClickPastTheLastRowThrows) {
  // An index with no row behind it throws std::out_of_range instead of loading nothing.
  EXPECT_THROW(page.sListView11DblClick(0), std::out_of_range);
}

// ---- the list -----------------------------------------------------------

user_rows three_users() {
  // Not sorted by login or name, and the third user is inactive, so sorting and flag changes are
  // visible.
  return {row({"1", "Волков", "", "Учитель", "volkov", "p", "Да", "Нет", "Нет"}),
          row({"1", "Андреев", "", "Учитель", "andreev", "p", "Да", "Нет", "Нет"}),
          row({"0", "Борисов", "", "Учитель", "borisov", "p", "Да", "Нет", "Нет"})};
}

TEST_F(UserPage, AfterSortingACheckBoxChangesTheUserShownInItsRow) {
  table.replace(three_users());
  // N8Click sorts by login, which the assertion confirms before the check boxes are applied.
  page.N8Click();
  ASSERT_EQ(column(user_column::login), (std::vector<std::string>{"andreev", "borisov", "volkov"}));
  // Flags follow the displayed order. andreev and borisov get "1" and volkov "0", so borisov is
  // activated and volkov blocked.
  page.sListView11Click({true, true, false});
  EXPECT_EQ(column(user_column::active), (std::vector<std::string>{"1", "1", "0"}));
}

TEST_F(UserPage, CheckBoxesOfAnotherListAreRefused) {
  table.replace(three_users());
  // Two flags for three rows is refused with std::invalid_argument, and the table stays as it was.
  EXPECT_THROW(page.sListView11Click({false, false}), std::invalid_argument);
  EXPECT_EQ(*table.snapshot(), three_users());
}

TEST_F(UserPage, SortIsStableAndByCodeUnits) {
  table.replace({row({"1", "Яков", "", "r", "b", "", "", "", ""}), row({"1", "Алёна", "", "r", "B", "", "", "", ""}),
                 row({"1", "Алена", "", "r", "a", "", "", "", ""}), row({"1", "Ёлкин", "", "r", "_", "", "", "", ""}),
                 row({"1", "Аляна", "", "r", "1", "", "", "", ""}), row({"1", "Алена", "", "r", "0", "", "", "", ""})});
  // Sorting by login compares raw characters: digits, then upper case, then underscore, then lower
  // case.
  page.SortUser(1);
  EXPECT_EQ(column(user_column::login), (std::vector<std::string>{"0", "1", "B", "_", "a", "b"}));
  // Sorting by full name keeps earlier order among equal names. The two "Алена" rows stay with
  // logins 0 then a, the order the login sort left them in.
  page.SortUser(2);
  // Ё U+0401 < А U+0410, and е U+0435 < я U+044F < ё U+0451, whatever
  // the Windows-1251 bytes say; the two "Алена" keep the order they had.
  EXPECT_EQ(column(user_column::full_name),
            (std::vector<std::string>{w("Ёлкин"), w("Алена"), w("Алена"), w("Аляна"), w("Алёна"), w("Яков")}));
  EXPECT_EQ(column(user_column::login), (std::vector<std::string>{"_", "0", "a", "1", "B", "b"}));
  auto sorted = table.snapshot();
  // This key leaves the already sorted table exactly as it was.
  page.SortUser(3);
  EXPECT_EQ(*table.snapshot(), *sorted);
}

TEST_F(UserPage, SortKeepsTheOrderOfEqualKeysInALongList) {
  user_rows shuffled;
  // Sixty rows, so that stability is not an accident of a short list. Every third name is Б, and
  // logins 100 to 159 record the original positions.
  for (int i = 0; i < 60; ++i) {
    shuffled.push_back(row({"1", i % 3 == 0 ? "Б" : "А", "", "r", "", "", "", "", ""}));
    shuffled.back()[user_column::login] = std::to_string(100 + i);
  }
  table.replace(shuffled);
  // N9Click must put all А rows first and all Б rows after them, each group in its original order,
  // as the expected list built below shows.
  page.N9Click();
  std::vector<std::string> expected;
  for (const char* name : {"А", "Б"}) {
    for (const auto& r : shuffled) {
      if (r[user_column::full_name] == w(name)) expected.push_back(r[user_column::login]);
    }
  }
  EXPECT_EQ(column(user_column::login), expected);
}

struct all_flags_case {
  const char* name;
  // The handler under test; it takes only the operator's answer, as P1Click and N4Click both do.
  operator_outcome (user_admin_page::*operation)(operator_answer);
  const char* question;
  const char* flag;
};

class AllFlags : public UserPage, public ::testing::WithParamInterface<all_flags_case> {};

TEST_P(AllFlags, AskFirstAndOnNoTellTheOperatorToDecide) {
  const auto& c = GetParam();
  table.replace(three_users());
  // The first call only asks, with no message and no change.
  operator_outcome reply = (page.*c.operation)(operator_answer::none);
  EXPECT_EQ(reply.question, c.question);
  EXPECT_THAT(reply.messages, IsEmpty());
  // No is answered with a message and leaves every flag as loaded.
  reply = (page.*c.operation)(operator_answer::no);
  EXPECT_THAT(reply.messages, ElementsAre("Вы уж определитесь"));
  EXPECT_EQ(*table.snapshot(), three_users());
  // Yes sets the active column of every row to the case's flag without reordering the rows.
  reply = (page.*c.operation)(operator_answer::yes);
  EXPECT_THAT(reply.messages, IsEmpty());
  EXPECT_EQ(column(user_column::active), std::vector<std::string>(3, c.flag));
  EXPECT_EQ(column(user_column::login), (std::vector<std::string>{"volkov", "andreev", "borisov"}));
}

// P1Click blocks every user ("0") and N4Click activates every user ("1"), each with its own
// question.
INSTANTIATE_TEST_SUITE_P(Cases, AllFlags,
                         ::testing::Values(all_flags_case{"BlockAll", &user_admin_page::P1Click,
                                                          "Заблокировать всех пользователей?", "0"},
                                           all_flags_case{"ActivateAll", &user_admin_page::N4Click,
                                                          "Активировать всех пользователей?", "1"}),
                         testing::by_name);

TEST_F(UserPage, DeleteAsksWithTheFullNameAndOnNoKeepsTheRow) {
  table.replace(three_users());
  // The question names the row's full name after a line break, here row 1, Андреев.
  operator_outcome reply = page.N3Click(1);
  EXPECT_EQ(reply.question, "Вы действительно хотите удалить \nАндреев");
  reply = page.N3Click(1, operator_answer::no);
  EXPECT_THAT(reply.messages, ElementsAre("Какие вы не решительные"));
  EXPECT_EQ(*table.snapshot(), three_users());
  reply = page.N3Click(1, operator_answer::yes);
  EXPECT_THAT(reply.messages, IsEmpty());
  EXPECT_EQ(column(user_column::login), (std::vector<std::string>{"volkov", "borisov"}));
  // After one deletion only two rows remain, so index 2 throws.
  EXPECT_THROW(page.N3Click(2, operator_answer::yes), std::out_of_range);
}

// ---- save and reload ----------------------------------------------------

TEST_F(UserPage, DeletingTheOnlyUserSavesAnEmptyFile) {
  // One user in the file's $-separated form with a CRLF line end.
  dir.write("users.ini", w("Один$1$$Учитель$one$pw$Да$Нет$Нет$\r\n"));
  page.LoadUser("");
  page.N3Click(0, operator_answer::yes);
  EXPECT_THAT(rows(), IsEmpty());
  // Saving in local mode reports "users.ini", and with no users the file is written empty rather
  // than left with the old line.
  EXPECT_EQ(page.BitBtn9Click(operating_mode::local), "users.ini");
  EXPECT_EQ(dir.read("users.ini"), "");
}

TEST_F(UserPage, SaveWritesTheFileOfTheModeInTableOrder) {
  data.create_tree();
  // The top-level file holds a different user, so the test can prove that a remote save does not
  // touch it.
  dir.write("users.ini", "master$1$$r$m$p$$$$\r\n");
  table.replace(three_users());
  page.SortUser(1);
  // Remote mode writes under remote and returns that path. The file's rows match the table in its
  // sorted order, so andreev comes first.
  EXPECT_EQ(page.BitBtn9Click(operating_mode::remote), "remote\\users.ini");
  EXPECT_EQ(dir.read("users.ini"), "master$1$$r$m$p$$$$\r\n");
  EXPECT_EQ(parse_users(dir.read("remote/users.ini")), *table.snapshot());
  EXPECT_EQ(parse_users(dir.read("remote/users.ini"))[0][user_column::login], "andreev");

  // A local save of the same table writes identical contents to the top-level file.
  EXPECT_EQ(page.BitBtn9Click(operating_mode::local), "users.ini");
  EXPECT_EQ(dir.read("users.ini"), dir.read("remote/users.ini"));
}

TEST_F(UserPage, FailedSaveThrowsAndKeepsTheTable) {
  // A file named remote stands where the folder must be, so the remote save fails.
  dir.write("remote", "a file where the folder should be");
  table.replace(three_users());
  // The failure surfaces as data_file_error, and the table keeps its rows.
  EXPECT_THROW(page.BitBtn9Click(operating_mode::remote), data_file_error);
  EXPECT_EQ(*table.snapshot(), three_users());
}

TEST_F(UserPage, ReloadReplacesTheTableAndEmptiesTheForm) {
  table.replace(three_users());
  page.form().take(values("x", "y", "Имя", "Ученик", 2, "А"));
  dir.write("users.ini", w("Один$1$$Учитель$one$pw$Да$Нет$Нет$\r\n"));
  // Loading replaces all three rows with the file's single user and empties the form.
  page.LoadUser("");
  EXPECT_EQ(column(user_column::login), (std::vector<std::string>{"one"}));
  EXPECT_EQ(page.form().login(), "");
  EXPECT_EQ(page.form().full_name(), "");
  // After a reload the role is unset, as on a fresh form, not the director role that BitBtn5Click
  // selects.
  EXPECT_EQ(page.form().role(), std::nullopt);
  EXPECT_EQ(page.form().class_text(), "");
}

// ---- unsaved changes ----------------------------------------------------

struct unsaved_case {
  const char* name;
  // Acts on the page or directly on the table; the Import case uses only the table, so the page
  // must notice changes it did not make itself.
  std::function<void(user_admin_page&, user_table&)> change;
  bool unsaved;
};

class UnsavedUsers : public UserPage, public ::testing::WithParamInterface<unsaved_case> {
 protected:
  void SetUp() override {
    // Two users, so deleting, ticking check boxes and sorting each have a row to act on.
    dir.write("users.ini", w("Один$1$$Учитель$one$pw$Да$Нет$Нет$\r\nДва$0$$Учитель$two$pw$Да$Нет$Нет$\r\n"));
    page.LoadUser("");
  }
};

TEST_P(UnsavedUsers, AChangeOfTheTableIsUnsavedUntilItIsWritten) {
  ASSERT_FALSE(page.unsaved());
  // The page must report unsaved right after this change, and not before it.
  GetParam().change(page, table);
  EXPECT_EQ(page.unsaved(), GetParam().unsaved);
  // Any successful save clears the flag, whatever the change was.
  page.BitBtn9Click(operating_mode::local);
  EXPECT_FALSE(page.unsaved());
}

// Every change to the table counts, including sorting and an import made straight into the table.
// A question, a refusal, a No or a form edit alone does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsavedUsers,
    ::testing::Values(
        unsaved_case{"Add",
                     [](user_admin_page& p, user_table&) {
                       p.form().take(values("three", "pw", "", "Учитель"));
                       p.BitBtn4Click();
                     },
                     true},
        unsaved_case{"Import",
                     [](user_admin_page&, user_table& t) { import_users(t, "ФИО;Класс;Роль;Логин;Пароль\r\nТри;;Учитель;three;pw\r\n"); },
                     true},
        unsaved_case{"Delete", [](user_admin_page& p, user_table&) { p.N3Click(0, operator_answer::yes); }, true},
        unsaved_case{"CheckBox", [](user_admin_page& p, user_table&) { p.sListView11Click({false, false}); }, true},
        unsaved_case{"Sort", [](user_admin_page& p, user_table&) { p.SortUser(1); }, true},
        unsaved_case{"BlockAll", [](user_admin_page& p, user_table&) { p.P1Click(operator_answer::yes); }, true},
        // An edit of a matching row changes the table once answered Yes.
        unsaved_case{"EditConfirmed",
                     [](user_admin_page& p, user_table&) {
                       // "one" matches a loaded row, and the press carries Yes on its first call,
                       // so the row is changed without a question being returned first.
                       p.form().take(values("one", "new", "", "Учитель"));
                       p.BitBtn4Click(operator_answer::yes);
                     },
                     true},
        // What asks, is refused or is answered No changes nothing.
        unsaved_case{"DeleteAsked", [](user_admin_page& p, user_table&) { p.N3Click(0); }, false},
        unsaved_case{"DeleteAnsweredNo", [](user_admin_page& p, user_table&) { p.N3Click(0, operator_answer::no); },
                     false},
        unsaved_case{"AddRefused",
                     [](user_admin_page& p, user_table&) {
                       p.form().take(values("", "pw", "", "Учитель"));
                       p.BitBtn4Click();
                     },
                     false},
        unsaved_case{"FormOnly", [](user_admin_page& p, user_table&) { p.form().take(values("x", "y", "", "Учитель")); },
                     false}),
    testing::by_name);

TEST_F(UserPage, AFailedSaveLeavesTheChangesUnsavedAndAReloadDiscardsThem) {
  dir.write("remote", "a file where the folder should be");
  // Here LoadUser reads whatever users.ini the base provides; the rows it loads do not matter,
  // only the unsaved flag.
  page.LoadUser("");
  page.form().take(values("three", "pw", "", "Учитель"));
  page.BitBtn4Click();
  // The save fails because remote is a file, so the added user is still unsaved.
  EXPECT_THROW(page.BitBtn9Click(operating_mode::remote), data_file_error);
  EXPECT_TRUE(page.unsaved());
  // Reloading discards the unsaved addition and clears the flag without any save.
  page.LoadUser("");
  EXPECT_FALSE(page.unsaved());
}

}  // namespace
}  // namespace velmira
