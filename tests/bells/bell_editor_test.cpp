/*
 * Tests for bell_editor, driven through the same handler methods the form calls. The BellEditor
 * fixture builds a temporary data directory holding zvonok and remote folders, a bell_schedule
 * over it, a manual clock and an editor. The editor's push callback records the names pushed and a
 * snapshot of every file under remote at that moment. Each test loads a list with start_with, then
 * calls handlers such as sCombChange, DenClick, BitBtn7Click or E1Click, and checks the grid, the
 * list, the files on disk and the pushes. Parameterized suites cover the time chain, unsaved
 * state, refused additions and moves.
 */
#include "bells/bell_editor.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bells/bell_files.hpp"
#include "core/data_file.hpp"
#include "core/text_codec.hpp"
#include "support/case_name.hpp"
#include "support/temp_dir.hpp"

namespace velmira {
namespace {

namespace fs = std::filesystem;
using enum lesson_field;
using names_t = std::vector<std::string>;
using testing::list_file;
using testing::repeat;
using row = std::array<std::string, 6>;  // one lesson of the grid, in column order
using rows = std::vector<row>;           // lessons 1 to 10

// A single space in each of the six fields is how the grid shows an empty item; padded fills the
// lessons up to the table's lesson count with it, so comparing with grid() also checks that every
// later lesson is blank.
const row blank_row = {" ", " ", " ", " ", " ", " "};

// Both refusal texts are compared verbatim with reply messages by the add, rename and remote-mode
// tests below.
const std::string too_long_name = "Слишком длинное название схемы: файл с таким именем создать нельзя";
const std::string reserved_name =
    "Такое название занято файлом сервера: схему нельзя назвать users, setting, kab, news или zametki";

// One operator choice: the lesson counted from 1, the field, and the item text as comb_items
// offers it.
struct pick {
  int lesson;
  lesson_field field;
  std::string text;
};

// The chain most tests build: 8:30, 45 + 10, 45 + 15, 40.
const std::vector<pick> chain_830 = {{1, start_hour, "8"}, {1, start_minute, "30"}, {1, length, "45"},
                                     {1, break_after, "10"}, {2, length, "45"},     {2, break_after, "15"},
                                     {3, length, "40"}};
// Traced from chain_830: lesson 1 ends 8:30 + 45 = 9:15; lesson 2 starts 9:15 + 10 = 9:25 and ends
// 10:10; lesson 3 starts 10:10 + 15 = 10:25 and ends 11:05, and has no break, so its last field
// stays a space.
const rows chain_830_rows = {{"8", "30", "9", "15", "45", "10"},
                             {"9", "25", "10", "10", "45", "15"},
                             {"10", "25", "11", "05", "40", " "}};

// Takes the rows by value and resizes them, so any shorter list compares against the ten rows
// grid() returns.
rows padded(rows r) {
  r.resize(schema_table::lesson_count, blank_row);
  return r;
}

// Converts a UTF-8 literal with from_utf8, so expected texts are in the same encoding as the
// editor's own strings.
std::string w(const char* utf8) { return from_utf8(utf8); }

// A schema file holding `lessons` on day `day` and blanks elsewhere.
std::string schema_file(int day, const rows& lessons) {
  // Lessons are written from lesson 1 on; every field not set here keeps the table's default.
  schema_table shema;
  for (int i = 1; i <= static_cast<int>(lessons.size()); ++i) {
    // Field numbers 1 to 6 are cast to lesson_field, so a row's column order must follow the
    // enum's order starting at 1.
    for (int f = 1; f <= 6; ++f) shema.field(day, i, static_cast<lesson_field>(f)) = lessons[i - 1][f - 1];
  }
  // format_schema gives the bytes a schema file holds, so start_with puts on disk exactly what a
  // save would write.
  return format_schema(shema);
}

// One call of the editor's push callback: the names it was given and the remote folder's contents
// at that moment.
struct push_record {
  names_t names;
  std::map<std::string, std::string> remote;  // the files of remote\ when the push was made
};

// 17 January 2024 is a Wednesday.
class BellEditor : public ::testing::Test {
 protected:
  // Both folders exist before any test, so folder_entries always has a folder to list, even when
  // nothing was written into it.
  BellEditor() {
    fs::create_directories(dir.path() / "zvonok");
    fs::create_directories(dir.path() / "remote");
  }

  // The list and its schema files in the mode's folder, loaded as at
  // start-up, and the page shown.
  void start_with(const names_t& names, const std::vector<std::string>& files = {}) {
    // dop() names the folder of the current mode, so a test that sets mode to remote first gets
    // its list and files written there.
    const std::string folder = editor.dop() + "/";
    dir.write(folder + "spisok.ini", list_file(names));
    // Names are Windows-1251; file names on disk are UTF-8.
    for (size_t i = 0; i < files.size(); ++i) dir.write(folder + to_utf8(names[i]) + ".ini", files[i]);
    // The load must return no messages; PageControl1Change then refreshes the page, after which
    // the grid shows the selected schema's day.
    EXPECT_TRUE(editor.LoadSpisokLocal(editor.dop()).messages.empty());
    editor.PageControl1Change();
  }

  // Asserts each pick is accepted and stops the test at the first refusal, reporting its lesson,
  // field number and text.
  void apply(const std::vector<pick>& picks) {
    for (const auto& p : picks) {
      ASSERT_TRUE(editor.sCombChange(p.lesson, p.field, p.text)) << p.lesson << "/" << static_cast<int>(p.field)
                                                                 << "=" << p.text;
    }
  }

  // Reads all ten lessons back through comb(i, field).text(), so each row holds exactly what the
  // grid shows.
  rows grid() const {
    rows r;
    for (int i = 1; i <= 10; ++i) {
      row& lesson = r.emplace_back();
      for (int f = 1; f <= 6; ++f) lesson[f - 1] = editor.comb(i, static_cast<lesson_field>(f)).text();
    }
    return r;
  }

  std::vector<std::string> folder_entries(const std::string& folder) const {
    return testing::folder_entries(dir.path() / folder);
  }

  // Members initialise in declaration order: data needs dir, bells needs data, and the editor
  // needs bells, clock, mode and pushes, so it must come last.
  testing::temp_dir dir;
  data_directory data{dir.path()};
  bell_schedule bells{data};
  // Ten in the morning on a Wednesday, so the editor starts on day 3.
  manual_clock clock{make_local(2024, 1, 17, 10, 0)};
  operating_mode mode = operating_mode::local;
  std::vector<push_record> pushes;
  // The mode lambda reads the field on every call, so a test may switch to remote after
  // construction.
  bell_editor editor{bells, clock, [this] { return mode; },
                     [this](const names_t& names) {
                       // Copies every file under remote at push time, which lets the remote test
                       // check that each file was written before its push.
                       auto& record = pushes.emplace_back(push_record{names, {}});
                       for (const auto& file : folder_entries("remote")) record.remote[file] = dir.read("remote/" + file);
                     }};
};

// --- the grid ------------------------------------------------------------

TEST(CombItems, EachFieldOffersItsFixedListAfterTheBlank) {
  // A blank plus hours 0 to 23 gives 25 items; there is no 24, which the past-midnight cases
  // depend on.
  const auto& hours = comb_items(end_hour);
  ASSERT_EQ(hours.size(), 25u);
  EXPECT_EQ(hours.front(), " ");
  EXPECT_EQ(hours[1], "0");
  EXPECT_EQ(hours.back(), "23");
  // Minutes come in steps of five; lengths run from 15 to 55 and breaks from 5 to 55, so 0, 60 or
  // 07 are never items.
  EXPECT_EQ(comb_items(start_minute), (names_t{" ", "00", "05", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55"}));
  EXPECT_EQ(comb_items(length), (names_t{" ", "15", "20", "25", "30", "35", "40", "45", "50", "55"}));
  EXPECT_EQ(comb_items(break_after), (names_t{" ", "5", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55"}));
}

// One recomputation scenario: groups of picks applied in order, then the grid expected afterwards.
struct chain_case {
  const char* name;
  std::vector<std::vector<pick>> steps;
  rows expected;  // lessons from 1; the rest must be blank
};

// Lets gtest print a case by its name in failure output instead of dumping its bytes.
void PrintTo(const chain_case& c, std::ostream* os) { *os << c.name; }

class Recomputation : public BellEditor, public ::testing::WithParamInterface<chain_case> {};

// Every case starts from a single blank schema, so the expected rows come only from its picks.
TEST_P(Recomputation, WalksTheDayFromTheFirstStart) {
  start_with({"S"});
  for (const auto& step : GetParam().steps) apply(step);
  EXPECT_EQ(grid(), padded(GetParam().expected));
}

// Adds a 5-minute break after lesson 3, giving lesson 4 a start of 11:05 + 5 = 11:10 and nothing
// more, as its length stays blank.
const std::vector<pick> chain_830_with_fourth = [] {
  auto picks = chain_830;
  picks.push_back({3, break_after, "5"});
  return picks;
}();

// Worked example for LongerFirstLessonMovesEveryLaterTime: 8:30 + 55 = 9:25, + 10 = 9:35, + 45 =
// 10:20, + 15 = 10:35, + 40 = 11:15; a blank break or length stops the chain at that lesson.
INSTANTIATE_TEST_SUITE_P(
    Cases, Recomputation,
    ::testing::Values(
        chain_case{"Example830", {chain_830}, chain_830_rows},
        chain_case{"BreakGivesTheNextStartOnly",
                   {chain_830_with_fourth},
                   {chain_830_rows[0], chain_830_rows[1], {"10", "25", "11", "05", "40", "5"}, {"11", "10", " ", " ", " ", " "}}},
        chain_case{"LongerFirstLessonMovesEveryLaterTime",
                   {chain_830, {{1, length, "55"}}},
                   {{"8", "30", "9", "25", "55", "10"}, {"9", "35", "10", "20", "45", "15"}, {"10", "35", "11", "15", "40", " "}}},
        chain_case{"ClearedBreakClearsEveryLaterLessonWhole", {chain_830_with_fourth, {{1, break_after, " "}}},
                   {{"8", "30", "9", "15", "45", " "}}},
        chain_case{"ClearedLengthClearsTheEndAndEveryLaterLesson", {chain_830, {{2, length, " "}}},
                   {chain_830_rows[0], {"9", "25", " ", " ", " ", "15"}}},
        chain_case{"ClearedFirstStartKeepsTheChainFromLessonTwo", {chain_830, {{1, start_hour, " "}}},
                   {blank_row, chain_830_rows[1], chain_830_rows[2]}},
        // 23:30 + 45 is 24:15: no hour item, so the end hour stays on 23.
        chain_case{"PastMidnightKeepsThePreviousEndHour",
                   {{{1, start_hour, "23"}, {1, start_minute, "30"}, {1, length, "15"}}, {{1, length, "45"}}},
                   {{"23", "30", "23", "15", "45", " "}}},
        chain_case{"PastMidnightFromABlankEndLeavesItBlank",
                   {{{1, start_hour, "23"}, {1, start_minute, "30"}, {1, length, "45"}}},
                   {{"23", "30", " ", "15", "45", " "}}},
        // The next start is taken from the end fields as they stand.
        chain_case{"NextStartUsesTheKeptEndHour",
                   {{{1, start_hour, "23"}, {1, start_minute, "30"}, {1, length, "15"}}, {{1, length, "45"}, {1, break_after, "10"}}},
                   {{"23", "30", "23", "15", "45", "10"}, {"23", "25", " ", " ", " ", " "}}},
        chain_case{"StartWithoutMinuteHasNoEnd", {{{1, start_hour, "8"}, {1, length, "45"}, {1, break_after, "10"}}},
                   {{"8", " ", " ", " ", "45", "10"}}}),
    testing::by_name);

// End fields and later starts are computed, so choosing them is refused; 07, 60, 10, 24 and a
// break of 0 are not items; none of these may alter the grid.
TEST_F(BellEditor, RefusedChangesLeaveTheGridAsItWas) {
  start_with({"S"});
  apply(chain_830);
  const std::vector<pick> refused = {{1, end_hour, "10"},    {1, end_minute, "00"}, {2, start_hour, "9"},
                                     {2, start_minute, "30"}, {1, start_minute, "07"}, {1, length, "60"},
                                     {1, length, "10"},       {1, start_hour, "24"},  {1, break_after, "0"}};
  for (const auto& p : refused) {
    EXPECT_FALSE(editor.sCombChange(p.lesson, p.field, p.text)) << p.lesson << "/" << p.text;
  }
  EXPECT_EQ(grid(), padded(chain_830_rows));
}

// Nothing is enabled before a list loads; afterwards only lesson 1's start hour and minute and
// every lesson's length and break (fields 5 and 6) take input.
TEST_F(BellEditor, EnabledFieldsFollowTheList) {
  for (int i = 1; i <= 10; ++i) {
    for (int f = 1; f <= 6; ++f) EXPECT_FALSE(editor.comb(i, static_cast<lesson_field>(f)).enabled) << i << "/" << f;
  }
  start_with({"S"});
  for (int i = 1; i <= 10; ++i) {
    for (int f = 1; f <= 6; ++f) {
      const bool expected = f == 5 || f == 6 || (i == 1 && f <= 2);
      EXPECT_EQ(editor.comb(i, static_cast<lesson_field>(f)).enabled, expected) << i << "/" << f;
    }
  }
}

// --- loading, selecting, days ---------------------------------------------

TEST_F(BellEditor, StartsOnTodayAndTheCaptionNamesIt) {
  // Day 3 is Wednesday, as the DayNames test maps it.
  EXPECT_EQ(editor.day(), 3);
  editor.PageControl1Change();
  EXPECT_EQ(editor.today_caption(), "c" + w("егодня Среда"));
  // The caption's first byte is a Latin c followed by the converted rest, so this checks the byte
  // itself, not just the look.
  EXPECT_EQ(editor.today_caption().front(), 'c');  // Latin, not Cyrillic

  // The clock moves to a Sunday, yet the caption keeps naming Wednesday until the next page
  // change, and the day shown stays 3 even then.
  clock.set(make_local(2024, 1, 21, 23, 59));  // a Sunday
  EXPECT_EQ(editor.today_caption(), "c" + w("егодня Среда")) << "refreshed only on a page change";
  editor.PageControl1Change();
  EXPECT_EQ(editor.today_caption(), "c" + w("егодня Воскресенье"));
  EXPECT_EQ(editor.day(), 3) << "a page change keeps the day shown";
}

// DenNed maps 1 to 7 to the day names, Monday first; 0 and 8 fall outside and yield an empty
// string.
TEST(DayNames, NumbersOneToSevenAndNothingElse) {
  const std::vector<std::pair<int, const char*>> cases = {{0, ""},       {1, "Понедельник"}, {2, "Вторник"},
                                                          {3, "Среда"},  {4, "Четверг"},     {5, "Пятница"},
                                                          {6, "Суббота"}, {7, "Воскресенье"}, {8, ""}};
  for (const auto& [den, name] : cases) EXPECT_EQ(DenNed(den), from_utf8(name)) << den;
}

// S1 fills Wednesday and S2 only Monday, so today's block shows the chain for S1 and a blank grid
// for S2 until Monday is picked.
TEST_F(BellEditor, LoadShowsTodaysBlockOfTheFirstSchema) {
  start_with({"S1", "S2"}, {schema_file(3, chain_830_rows), schema_file(1, chain_830_rows)});
  EXPECT_EQ(editor.schemas().selected(), 0u);
  EXPECT_EQ(grid(), padded(chain_830_rows));

  editor.sListView2Click(1);
  EXPECT_EQ(grid(), padded({})) << "Wednesday of S2 is blank";
  editor.DenClick(1);
  EXPECT_EQ(grid(), padded(chain_830_rows));
}

// Clicking the selected entry again reloads it from the schema and drops the edit; a click beside
// the entries clears the selection but leaves the grid.
TEST_F(BellEditor, SelectingASchemaAgainLosesUnsavedEdits) {
  start_with({"S"}, {schema_file(3, chain_830_rows)});
  apply({{1, length, "55"}});
  editor.sListView2Click(0);
  EXPECT_EQ(grid(), padded(chain_830_rows));

  apply({{1, length, "55"}});
  editor.sListView2Click(std::nullopt);  // a click beside the entries
  EXPECT_EQ(editor.comb(1, length).text(), "55");
  EXPECT_EQ(editor.schemas().selected(), std::nullopt);
}

// An empty list disables the group and refuses changes; reloading a list that has a schema fills
// the grid again but leaves the group disabled until an add.
TEST_F(BellEditor, EmptyLoadDisablesTheGroupAndOnlyAddingEnablesItAgain) {
  start_with({"S"}, {schema_file(3, chain_830_rows)});
  dir.write("zvonok/spisok.ini", list_file({}));
  editor.LoadSpisokLocal("zvonok");
  EXPECT_FALSE(editor.group_enabled());
  EXPECT_EQ(grid(), padded({}));
  EXPECT_FALSE(editor.sCombChange(1, length, "45"));

  dir.write("zvonok/spisok.ini", list_file({"S"}));
  editor.LoadSpisokLocal("zvonok");
  editor.PageControl1Change();
  EXPECT_FALSE(editor.group_enabled());
  EXPECT_EQ(grid(), padded(chain_830_rows));

  editor.set_name_field("T");
  editor.BitBtn6Click();
  EXPECT_TRUE(editor.group_enabled());
}

// A day switch keeps each day's edits in memory and writes nothing; the save then writes both days
// into lesson 1's line.
TEST_F(BellEditor, DaySwitchKeepsUnsavedEditsAndSaveWritesBothDays) {
  start_with({"S"}, {schema_file(1, {{"8", "00", "8", "45", "45", " "}})});
  editor.DenClick(1);
  apply({{1, start_minute, "30"}});  // Monday 8:30 – 9:15
  editor.DenClick(2);
  EXPECT_EQ(grid(), padded({})) << "Tuesday is empty";
  apply({{1, start_hour, "9"}, {1, start_minute, "00"}, {1, length, "40"}});
  editor.DenClick(1);
  EXPECT_EQ(grid(), padded({{"8", "30", "9", "15", "45", " "}}));
  EXPECT_FALSE(dir.read("zvonok/S.ini").starts_with("8:30:")) << "a day switch writes nothing";

  editor.BitBtn7Click();
  // One lesson's line holds 42 items, 6 fields for each of 7 days: Monday's 6, Tuesday's 6, then
  // 30 blanks.
  const std::string line_one = "8:30:9:15:45: :9:00:9:40:40: :" + repeat(" :", 30) + "\r\n";
  EXPECT_TRUE(dir.read("zvonok/S.ini").starts_with(line_one)) << dir.read("zvonok/S.ini");
}

// g1Click copies a stored day, not the grid, onto the day shown: onto Monday itself it restores
// the stored start hour alone, and from Tuesday it changes the in-memory schema while the file
// stays as it was.
TEST_F(BellEditor, CopyMenuTakesTheSourceFromTheSchemaNotTheGrid) {
  schema_table saved;
  saved.field(1, 1, start_hour) = "8";
  saved.field(2, 1, start_hour) = "9";
  saved.field(2, 1, start_minute) = "00";
  start_with({"S"}, {format_schema(saved)});
  editor.DenClick(1);
  apply({{1, start_minute, "30"}, {1, length, "45"}});

  editor.g1Click(1);  // onto itself: back to the stored Monday
  EXPECT_EQ(grid(), padded({{"8", " ", " ", " ", " ", " "}}));

  apply({{1, start_minute, "30"}, {1, length, "45"}});
  editor.g1Click(2);
  EXPECT_EQ(editor.day(), 1);
  EXPECT_EQ(grid(), padded({{"9", "00", " ", " ", " ", " "}}));
  EXPECT_EQ(bells.shema().field(1, 1, start_hour), "9");
  EXPECT_EQ(dir.read("zvonok/S.ini"), format_schema(saved)) << "nothing is written before Сохранить";
}

// --- unsaved edits ----------------------------------------------------------

struct unsaved_case {
  const char* name;
  std::function<void(bell_editor&)> after_edit;
  bool unsaved;
};

class UnsavedBells : public BellEditor, public ::testing::WithParamInterface<unsaved_case> {};

// Each case runs one action after an unsaved edit; a save, another schema or a reload clear the
// flag, while a day switch, a click beside the list, a delete question or a refused change keep
// it.
TEST_P(UnsavedBells, AnEditStaysUnsavedUntilTheSchemaIsReadAgain) {
  start_with({"S", "T"}, {schema_file(3, chain_830_rows), schema_file(3, {})});
  ASSERT_FALSE(editor.unsaved());
  apply({{1, length, "55"}});
  EXPECT_TRUE(editor.unsaved());
  GetParam().after_edit(editor);
  EXPECT_EQ(editor.unsaved(), GetParam().unsaved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsavedBells,
    ::testing::Values(unsaved_case{"Save", [](bell_editor& e) { e.BitBtn7Click(); }, false},
                      unsaved_case{"AnotherSchema", [](bell_editor& e) { e.sListView2Click(1); }, false},
                      unsaved_case{"ListReloaded", [](bell_editor& e) { e.LoadSpisokLocal("zvonok"); }, false},
                      unsaved_case{"DaySwitch", [](bell_editor& e) { e.DenClick(1); }, true},
                      unsaved_case{"ClickBesideTheList", [](bell_editor& e) { e.sListView2Click(std::nullopt); }, true},
                      unsaved_case{"DeleteAsked", [](bell_editor& e) { e.E1Click(); }, true},
                      unsaved_case{"RefusedChange", [](bell_editor& e) { e.sCombChange(1, length, "no such item"); },
                                   true}),
    testing::by_name);

// Copying a day counts as an edit; deleting the only schema leaves nothing to save, so the flag
// clears.
TEST_F(BellEditor, ACopiedDayIsUnsavedAndDeletingTheLastSchemaLeavesNothingUnsaved) {
  start_with({"S"}, {schema_file(1, chain_830_rows)});
  editor.g1Click(1);
  EXPECT_TRUE(editor.unsaved());
  editor.E1Click(operator_answer::yes);
  EXPECT_FALSE(editor.unsaved());
}

// A file standing where the folder was makes the save throw, and the flag must survive the
// failure.
TEST_F(BellEditor, AFailedSaveKeepsTheEditUnsaved) {
  start_with({"S"}, {schema_file(3, chain_830_rows)});
  apply({{1, length, "55"}});
  fs::remove_all(dir.path() / "zvonok");
  dir.write("zvonok", "a file where the folder should be");
  EXPECT_ANY_THROW(editor.BitBtn7Click());
  EXPECT_TRUE(editor.unsaved());
}

// Days outside 1 to 7 throw out_of_range from both DenClick and g1Click, and the day shown stays
// 3.
TEST_F(BellEditor, DaysOutsideTheWeekAreRefused) {
  start_with({"S"});
  EXPECT_THROW(editor.DenClick(0), std::out_of_range);
  EXPECT_THROW(editor.DenClick(8), std::out_of_range);
  EXPECT_THROW(editor.g1Click(8), std::out_of_range);
  EXPECT_EQ(editor.day(), 3);
}

// --- saving ---------------------------------------------------------------

TEST_F(BellEditor, SaveWritesTheExampleChainByteForByte) {
  // Monday holds only a start of 8:00 with no end, so the save drops that whole day while writing
  // Wednesday's chain.
  start_with({"S"}, {schema_file(1, {{"8", "00", " ", " ", " ", " "}})});
  apply(chain_830);
  EXPECT_TRUE(editor.BitBtn7Click().messages.empty());

  // Monday's lesson 1 without an end is dropped with its whole day.
  auto line = [](const std::string& wednesday) { return repeat(" :", 12) + wednesday + repeat(" :", 24) + "\r\n"; };
  const std::string expected = line("8:30:9:15:45:10:") + line("9:25:10:10:45:15:") + line("10:25:11:05:40: :") +
                               repeat(line(repeat(" :", 6)), 6) + repeat(" : : : : ::", 7) + "\r\n";
  EXPECT_EQ(dir.read("zvonok/S.ini"), expected);
  EXPECT_EQ(grid(), padded(chain_830_rows));
  EXPECT_TRUE(pushes.empty());
}

// Ten lessons of 40 + 5 from 8:00 put lesson 10 at 8:00 + 9 × 45 = 14:45 to 15:25; the save stores
// its break empty while the grid still shows 5.
TEST_F(BellEditor, StoredEmptyLastBreakLeavesItsFieldOnThePreviousItem) {
  start_with({"S"});
  apply({{1, start_hour, "8"}, {1, start_minute, "00"}});
  for (int i = 1; i <= 10; ++i) apply({{i, length, "40"}, {i, break_after, "5"}});
  ASSERT_EQ(grid()[9], (row{"14", "45", "15", "25", "40", "5"}));

  editor.BitBtn7Click();
  EXPECT_EQ(bells.shema().field(3, 10, break_after), "");
  EXPECT_EQ(editor.comb(10, break_after).text(), "5");
}

// With no schema selected the save writes no file, and the schedule's table stays default.
TEST_F(BellEditor, SaveWithoutSelectionDoesNothing) {
  start_with({"S"});
  editor.sListView2Click(std::nullopt);
  apply({{1, start_hour, "8"}});
  EXPECT_TRUE(editor.BitBtn7Click().messages.empty());
  EXPECT_EQ(folder_entries("zvonok"), names_t{"spisok.ini"});
  EXPECT_EQ(bells.shema(), schema_table());
}

// --- the list -------------------------------------------------------------

TEST_F(BellEditor, AddCreatesABlankSchemaAndMakesItCurrent) {
  // A name differing only in letter case is accepted; the new schema gets a blank file of ten
  // 42-item lines, becomes selected, and the name field is cleared.
  start_with({"S"}, {schema_file(3, chain_830_rows)});
  editor.set_name_field("s");  // differs only in letter case: accepted
  EXPECT_TRUE(editor.BitBtn6Click().messages.empty());

  EXPECT_EQ(editor.schemas().names(), (names_t{"S", "s"}));
  EXPECT_EQ(editor.schemas().selected(), 1u);
  EXPECT_EQ(dir.read("zvonok/spisok.ini"), list_file({"S", "s"}));
  EXPECT_EQ(dir.read("zvonok/s.ini"), repeat(repeat(" :", 42) + "\r\n", 10));
  EXPECT_EQ(grid(), padded({}));
  EXPECT_EQ(editor.name_field(), "");
  EXPECT_TRUE(pushes.empty()) << "local mode sends nothing";
}

struct add_refusal {
  const char* name;
  int entries;
  std::string typed;
  std::vector<std::string> messages;
};

void PrintTo(const add_refusal& c, std::ostream* os) { *os << c.name; }

class AddRefusal : public BellEditor, public ::testing::WithParamInterface<add_refusal> {};

// An empty message list in a case means one refusal whose text mentions the schema name, checked
// by substring.
TEST_P(AddRefusal, ShowsItsMessagesAndChangesNothing) {
  names_t names;
  for (int i = 1; i <= GetParam().entries; ++i) names.push_back("S" + std::to_string(i));
  start_with(names);
  const auto files_before = folder_entries("zvonok");
  editor.set_name_field(GetParam().typed);

  auto reply = editor.BitBtn6Click();
  if (GetParam().messages.empty()) {
    ASSERT_EQ(reply.messages.size(), 1u);  // our refusal of a name that cannot be a file
    EXPECT_NE(reply.messages[0].find("Название схемы"), std::string::npos);
  } else {
    EXPECT_EQ(reply.messages, GetParam().messages);
  }
  EXPECT_EQ(editor.schemas().names(), names);
  EXPECT_EQ(dir.read("zvonok/spisok.ini"), list_file(names));
  EXPECT_EQ(folder_entries("zvonok"), files_before);
  EXPECT_EQ(editor.name_field(), GetParam().typed);
}

// With ten entries the count refusal comes first and hides the duplicate check; with an empty name
// both messages appear, count first; the typed text stays in the field.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddRefusal,
    ::testing::Values(add_refusal{"Existing", 2, "S2", {"Такое расписание уже существует"}},
                      add_refusal{"Eleventh", 10, "S11", {"Количество расписаний не должно быть более  10"}},
                      add_refusal{"EmptyNameOfTen", 10, "",
                                  {"Количество расписаний не должно быть более  10", "А название за Вас я писать буду?"}},
                      add_refusal{"EmptyName", 3, "", {"А название за Вас я писать буду?"}},
                      add_refusal{"ExistingOfTen", 10, "S1", {"Количество расписаний не должно быть более  10"}},
                      add_refusal{"NotAFileName", 1, "a/b", {}},
                      add_refusal{"TooLongForItsFile", 1, std::string(70000, 'z'), {too_long_name}},
                      add_refusal{"Reserved", 1, "users", {reserved_name}},
                      add_refusal{"ReservedInAnotherCase", 1, "ZaMetki", {reserved_name}}),
    testing::by_name);

struct move_case {
  const char* name;
  std::size_t selected;
  int step;
  names_t expected;
  std::size_t selected_after;
};

void PrintTo(const move_case& c, std::ostream* os) { *os << c.name; }

class Move : public BellEditor, public ::testing::WithParamInterface<move_case> {};

// At either end the move changes nothing; otherwise the entry swaps with its neighbour and the
// selection follows it, while the list file is rewritten and the schema files stay put.
TEST_P(Move, ExchangesWithTheNeighbourOrChangesNothingAtTheEnds) {
  const names_t names = {"A", "B", "C"};
  start_with(names, {schema_file(3, chain_830_rows), schema_file(3, {}), schema_file(3, {})});
  editor.sListView2Click(GetParam().selected);
  editor.N10Click(GetParam().step);
  EXPECT_EQ(editor.schemas().names(), GetParam().expected);
  EXPECT_EQ(editor.schemas().selected(), GetParam().selected_after);
  EXPECT_EQ(dir.read("zvonok/spisok.ini"), list_file(GetParam().expected));
  EXPECT_EQ(folder_entries("zvonok"), (names_t{"A.ini", "B.ini", "C.ini", "spisok.ini"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Move,
                         ::testing::Values(move_case{"FirstUp", 0, -1, {"A", "B", "C"}, 0},
                                           move_case{"LastDown", 2, +1, {"A", "B", "C"}, 2},
                                           move_case{"FirstDown", 0, +1, {"B", "A", "C"}, 1},
                                           move_case{"LastUp", 2, -1, {"A", "C", "B"}, 1}),
                         testing::by_name);

// Moving the selected schema down keeps it selected, and its grid stays shown.
TEST_F(BellEditor, MovedSchemaStaysCurrent) {
  start_with({"A", "B"}, {schema_file(3, chain_830_rows), schema_file(3, {})});
  editor.N10Click(+1);
  EXPECT_EQ(editor.schemas().selected_name(), "A");
  EXPECT_EQ(grid(), padded(chain_830_rows));
}

// Renaming to its own name is refused like any duplicate; every refusal leaves the rename window
// open and the list and files unchanged.
TEST_F(BellEditor, RenameRefusalsKeepTheWindowOpen) {
  start_with({"A", "B"}, {schema_file(3, {}), schema_file(3, {})});
  editor.N12Click();
  ASSERT_TRUE(editor.rename_window_state());
  EXPECT_EQ(editor.rename_window_state()->old_name, "A");

  const std::vector<std::pair<std::string, const char*>> cases = {
      {"A", "Такое название схемы расписания уже существует"},
      {"B", "Такое название схемы расписания уже существует"},
      {"", "Название не может быть пустым"},
      {std::string(70000, 'z'), too_long_name.c_str()},
      {"Setting", reserved_name.c_str()}};
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(editor.Form4Button1Click(name).messages, names_t{message}) << name;
    EXPECT_TRUE(editor.rename_window_state()) << name;
  }
  EXPECT_EQ(editor.Form4Button1Click("x\\y").messages.size(), 1u);
  EXPECT_TRUE(editor.rename_window_state());
  EXPECT_EQ(editor.schemas().names(), (names_t{"A", "B"}));
  EXPECT_EQ(folder_entries("zvonok"), (names_t{"A.ini", "B.ini", "spisok.ini"}));
}

// The file and the temporary name of its rewrite, "." + name + ".ini" +
// ".XXXXXX", must fit the folder's file system, in UTF-8 as on disk.
TEST_F(BellEditor, TheLongestNameItsFileCanHaveIsTakenAndOneMoreIsRefused) {
  start_with({"A"}, {schema_file(3, {})});
  // NAME_MAX of the folder's file system; 12 bytes are held back for ".", ".ini" and ".XXXXXX" (1
  // + 4 + 7).
  const auto longest = static_cast<std::size_t>(::pathconf((dir.path() / "zvonok").c_str(), _PC_NAME_MAX));
  const std::string fits(longest - 12, 'a');
  editor.set_name_field(fits);
  EXPECT_TRUE(editor.BitBtn6Click().messages.empty());
  EXPECT_TRUE(dir.exists("zvonok/" + fits + ".ini"));
  // Fewer letters than that, but two bytes each in UTF-8.
  editor.set_name_field(repeat(w("я"), static_cast<int>((longest - 12) / 2 + 1)));
  EXPECT_EQ(editor.BitBtn6Click().messages, names_t{too_long_name});
  editor.N12Click();
  EXPECT_EQ(editor.Form4Button1Click(fits + "a").messages, names_t{too_long_name});
  EXPECT_EQ(editor.schemas().names(), (names_t{"A", fits}));
}

// A master's list may already name one: its file under remote\ is the copy
// of the master's own file, which the editor neither reads as a schema nor
// overwrites nor sends as one.
TEST_F(BellEditor, InRemoteModeAReservedNameOfTheMastersListLeavesTheCopyOfItsFileAlone) {
  // In remote mode the list names users: selecting it and saving are refused, and the push after
  // the move names only A while the copy of users.ini keeps its bytes.
  mode = operating_mode::remote;
  dir.write("remote/users.ini", "Teacher$1$$r$t$secret$$$$\r\n");
  start_with({"A", "users"}, {schema_file(3, chain_830_rows)});
  EXPECT_EQ(editor.sListView2Click(1).messages, names_t{reserved_name});
  EXPECT_EQ(grid(), padded(chain_830_rows)) << "the schema shown stays";
  EXPECT_EQ(editor.BitBtn7Click().messages, names_t{reserved_name});
  editor.N10Click(-1);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].names, names_t{"A"});
  EXPECT_EQ(dir.read("remote/users.ini"), "Teacher$1$$r$t$secret$$$$\r\n");
}

// The rename moves the file under its new UTF-8 name and leaves the unsaved length of 55 on
// screen, since the schema is not read again.
TEST_F(BellEditor, RenameMovesTheFileAndKeepsTheEditsShown) {
  start_with({"A", "B"}, {schema_file(3, chain_830_rows), schema_file(3, {})});
  apply({{1, length, "55"}});
  editor.N12Click();
  const std::string name = w("Короткий день");
  EXPECT_TRUE(editor.Form4Button1Click(name).messages.empty());

  EXPECT_FALSE(editor.rename_window_state());
  EXPECT_EQ(editor.schemas().names(), (names_t{name, "B"}));
  EXPECT_EQ(dir.read("zvonok/spisok.ini"), list_file({name, "B"}));
  EXPECT_EQ(dir.read("zvonok/Короткий день.ini"), schema_file(3, chain_830_rows));
  EXPECT_FALSE(dir.exists("zvonok/A.ini"));
  EXPECT_EQ(editor.comb(1, length).text(), "55") << "the schema is not reloaded";
}

// An entry with no file is still renamed, and no file is created for it.
TEST_F(BellEditor, RenameOfAnEntryWithoutItsFileStillRenamesTheEntry) {
  start_with({"A"});
  editor.N12Click();
  EXPECT_TRUE(editor.Form4Button1Click("B").messages.empty());
  EXPECT_EQ(editor.schemas().names(), names_t{"B"});
  EXPECT_EQ(folder_entries("zvonok"), names_t{"spisok.ini"});
}

// With no answer E1Click only asks; a no deletes nothing; a yes removes the entry and its file and
// makes the first remaining schema current.
TEST_F(BellEditor, DeleteAsksFirstAndOnlyYesDeletes) {
  const std::string name = w("Основное");
  start_with({name, "B"}, {schema_file(3, {}), schema_file(3, chain_830_rows)});
  auto asked = editor.E1Click();
  EXPECT_EQ(asked.question, "Вы действительно хотите удалить расписание\nОсновное");
  EXPECT_EQ(editor.schemas().names(), (names_t{name, "B"}));

  EXPECT_FALSE(editor.E1Click(operator_answer::no).question);
  EXPECT_EQ(editor.schemas().names(), (names_t{name, "B"}));
  EXPECT_TRUE(dir.exists("zvonok/Основное.ini"));

  editor.E1Click(operator_answer::yes);
  EXPECT_EQ(editor.schemas().names(), names_t{"B"});
  EXPECT_EQ(editor.schemas().selected(), 0u);
  EXPECT_EQ(grid(), padded(chain_830_rows)) << "the first remaining schema is current";
  EXPECT_EQ(folder_entries("zvonok"), (names_t{"B.ini", "spisok.ini"}));
  EXPECT_TRUE(editor.group_enabled());
}

// Removing the last schema empties the list, disables every field, rewrites the list file in the
// form the test expects for no schemas, and leaves the preview blank.
TEST_F(BellEditor, DeletingTheLastSchemaLeavesAnEmptyDisabledEditor) {
  start_with({"A"}, {schema_file(3, chain_830_rows)});
  editor.E1Click(operator_answer::yes);
  EXPECT_TRUE(editor.schemas().empty());
  EXPECT_FALSE(editor.group_enabled());
  EXPECT_EQ(grid(), padded({}));
  for (int f = 1; f <= 6; ++f) EXPECT_FALSE(editor.comb(1, static_cast<lesson_field>(f)).enabled);
  EXPECT_EQ(dir.read("zvonok/spisok.ini"), "A1\r\nA2\r\n---\r\nB1\r\nB2\r\n---\r\n");
  EXPECT_EQ(folder_entries("zvonok"), names_t{"spisok.ini"});
  EXPECT_EQ(editor.week_preview()[2][0], std::nullopt);
}

// With no selection, delete, move and rename do nothing and leave the list file's bytes unchanged.
TEST_F(BellEditor, OperationsWithoutASelectionDoNothing) {
  start_with({"A", "B"});
  editor.sListView2Click(std::nullopt);
  const std::string list_before = dir.read("zvonok/spisok.ini");
  EXPECT_FALSE(editor.E1Click().question);
  editor.E1Click(operator_answer::yes);
  editor.N10Click(+1);
  editor.N12Click();
  EXPECT_FALSE(editor.rename_window_state());
  EXPECT_EQ(editor.schemas().names(), (names_t{"A", "B"}));
  EXPECT_EQ(dir.read("zvonok/spisok.ini"), list_before);
}

// --- remote mode ----------------------------------------------------------

TEST_F(BellEditor, RemoteModeWritesTheCopiesAndPushesAfterEveryChange) {
  // The local list is replaced after loading, so the final checks show that remote mode never
  // touched zvonok.
  mode = operating_mode::remote;
  start_with({"A", "B"}, {schema_file(3, chain_830_rows), schema_file(3, {})});
  const std::string local_list = list_file({"Local"});
  dir.write("zvonok/spisok.ini", local_list);

  struct step {
    const char* name;
    std::function<void()> run;
    names_t names_after;
  };
  // Each step must cause exactly one push, whose snapshot already holds the new list and every
  // named file; after the rename and delete, D is gone and remote keeps only A, B and the list.
  const std::vector<step> steps = {
      {"add", [&] { editor.set_name_field("C"); editor.BitBtn6Click(); }, {"A", "B", "C"}},
      {"move", [&] { editor.N10Click(-1); }, {"A", "C", "B"}},
      {"save", [&] { apply(chain_830); editor.BitBtn7Click(); }, {"A", "C", "B"}},
      {"rename", [&] { editor.N12Click(); editor.Form4Button1Click("D"); }, {"A", "D", "B"}},
      {"delete", [&] { editor.E1Click(operator_answer::yes); }, {"A", "B"}},
  };
  for (const auto& s : steps) {
    pushes.clear();
    s.run();
    ASSERT_EQ(pushes.size(), 1u) << s.name;
    EXPECT_EQ(pushes[0].names, s.names_after) << s.name;
    // Every file the push sends is written before it.
    EXPECT_EQ(pushes[0].remote["spisok.ini"], list_file(s.names_after)) << s.name;
    for (const auto& name : s.names_after) EXPECT_TRUE(pushes[0].remote.contains(name + ".ini")) << s.name << " " << name;
    if (s.name == std::string("save")) {
      // After the move C sits second and is the selection, so the save writes the chain into its
      // Wednesday, after Monday's and Tuesday's 12 blanks.
      EXPECT_TRUE(pushes[0].remote["C.ini"].starts_with(repeat(" :", 12) + "8:30:9:15:45:10:")) << pushes[0].remote["C.ini"];
    }
  }
  EXPECT_EQ(dir.read("zvonok/spisok.ini"), local_list);
  EXPECT_EQ(folder_entries("zvonok"), names_t{"spisok.ini"});
  EXPECT_EQ(folder_entries("remote"), (names_t{"A.ini", "B.ini", "spisok.ini"}));
}

// --- the week preview -----------------------------------------------------

TEST_F(BellEditor, WeekPreviewShowsWhatASaveWouldWriteAndChangesNothing) {
  // week_preview is indexed by day - 1 and lesson - 1; it shows what a save would write, so
  // Tuesday's lesson without an end reads as nothing.
  schema_table saved;
  const row monday = {"8", "00", "8", "45", "45", "5"};
  for (int f = 1; f <= 6; ++f) saved.field(1, 1, static_cast<lesson_field>(f)) = monday[f - 1];
  saved.field(2, 1, start_hour) = "9";  // Tuesday without an end: dropped on save
  start_with({"S"}, {format_schema(saved)});
  apply(chain_830);  // Wednesday, not saved
  const schema_table before = bells.shema();

  const auto week = editor.week_preview();
  EXPECT_EQ(week[0][0], (lesson_span{"8:00", "8:45"}));
  EXPECT_EQ(week[0][1], std::nullopt);
  EXPECT_EQ(week[1][0], std::nullopt);
  EXPECT_EQ(week[2][0], (lesson_span{"8:30", "9:15"}));
  EXPECT_EQ(week[2][1], (lesson_span{"9:25", "10:10"}));
  EXPECT_EQ(week[2][2], (lesson_span{"10:25", "11:05"}));
  EXPECT_EQ(week[2][3], std::nullopt);
  for (int d = 3; d < 7; ++d) EXPECT_EQ(week[d][0], std::nullopt) << d;

  // The preview must leave the schema table, the grid and the file as they were.
  EXPECT_EQ(bells.shema(), before);
  EXPECT_EQ(grid(), padded(chain_830_rows));
  EXPECT_EQ(dir.read("zvonok/S.ini"), format_schema(saved));
}

// 23:30 + 45 passes midnight, so the end field stays blank and the preview shows an empty end.
TEST_F(BellEditor, WeekPreviewOfALessonPastMidnightLeavesItsEndOpen) {
  start_with({"S"});
  apply({{1, start_hour, "23"}, {1, start_minute, "30"}, {1, length, "45"}});
  EXPECT_EQ(editor.week_preview()[2][0], (lesson_span{"23:30", ""}));
}

}  // namespace
}  // namespace velmira
