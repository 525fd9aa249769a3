/*
 * Models the bell editor page without a window. The comb_ grid holds one row of six drop-down
 * fields per lesson and shows day day_ of the schema table that bells_ holds; list operations
 * write the list and schema files through bells_, then reload the selected schema with
 * ListView2Click and show it with LoadDen. Operator edits go through sCombChange, which selects an
 * item and runs recompute to derive end times and the following start times from lengths and
 * breaks. Grid texts reach the schema table only through grid_to_day, which runs on save, on a day
 * switch and in the preview. In remote mode, each operation that changes the list or a schema file
 * ends with push_in_remote_mode, after its files are written.
 */
#include "bells/bell_editor.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "core/fields.hpp"
#include "core/text_codec.hpp"

namespace velmira {

namespace {

// Each grid field once, used to walk a lesson's six fields. The columns themselves are placed by
// the constructor and found by field_at from the enum value.
constexpr lesson_field all_fields[] = {lesson_field::start_hour, lesson_field::start_minute,
                                       lesson_field::end_hour,   lesson_field::end_minute,
                                       lesson_field::length,     lesson_field::break_after};

// Zero-pads, so 5 gives "05", which matches the minute items that items_from builds with padded
// set.
std::string two_digits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Builds the blank item first, then first..last by step. For example, items_from(0, 55, 5, true)
// gives the blank followed by "00", "05" … "55", 13 items in all, while hours stay unpadded: "0" …
// "23".
std::vector<std::string> items_from(int first, int last, int step, bool padded) {
  std::vector<std::string> items{std::string(blank_field)};
  for (int n = first; n <= last; n += step) items.push_back(padded ? two_digits(n) : std::to_string(n));
  return items;
}

// Rejects a day outside 1..day_count before LoadDen, DenClick or g1Click touch the grid or the
// schema.
void check_day(int den) {
  if (den < 1 || den > schema_table::day_count) throw std::out_of_range("day of the week");
}

// An empty refusal gives an empty outcome; otherwise the outcome shows the refusal's message.
operator_outcome say_refusal(const refusal& refused) {
  if (!refused) return {};
  return operator_outcome::showing(*refused);
}

// The blank item and an empty text both count as no value.
bool is_value(const std::string& text) { return text != blank_field && !text.empty(); }

// Stored texts "8" and "30" give "8:30"; a blank or empty part makes the whole time empty.
std::string time_of(const std::string& hour, const std::string& minute) {
  if (!is_value(hour) || !is_value(minute)) return {};
  return hour + ":" + minute;
}

}  // namespace

// The names are converted once, on the first call; den 1 maps to index 0, and anything outside
// 1..7 returns empty before indexing.
std::string DenNed(int den) {
  static const std::array<std::string, 7> names = {
      from_utf8("Понедельник"), from_utf8("Вторник"), from_utf8("Среда"),      from_utf8("Четверг"),
      from_utf8("Пятница"),     from_utf8("Суббота"), from_utf8("Воскресенье")};
  if (den < 1 || den > 7) return {};
  return names[static_cast<std::size_t>(den - 1)];
}

// Each list is built once and shared, and every comb_field keeps a pointer to one of them. Hours
// run 0..23, minutes 00..55 by 5, lengths 15..55 by 5 and breaks 5..55 by 5, each after the blank.
// The throw is reached only for a value that matches no case.
const std::vector<std::string>& comb_items(lesson_field f) {
  static const auto hours = items_from(0, 23, 1, false);
  static const auto minutes = items_from(0, 55, 5, true);
  static const auto lengths = items_from(15, 55, 5, false);
  static const auto breaks = items_from(5, 55, 5, false);
  switch (f) {
    case lesson_field::start_hour:
    case lesson_field::end_hour:
      return hours;
    case lesson_field::start_minute:
    case lesson_field::end_minute:
      return minutes;
    case lesson_field::length:
      return lengths;
    case lesson_field::break_after:
      return breaks;
  }
  throw std::out_of_range("lesson field");
}

// The blank reads as 0; any other item is parsed with chislo.
int comb_field::value() const { return blank() ? 0 : chislo(text()); }

// selected_ changes only on a match, so text() always names one of the items.
bool comb_field::select_text(std::string_view text) {
  auto found = std::find(items_->begin(), items_->end(), text);
  if (found == items_->end()) return false;
  selected_ = static_cast<std::size_t>(found - items_->begin());
  return true;
}

// Builds one row of six blank, disabled fields per lesson, then ComboEnabl enables fields
// according to whether the list is empty; day_ starts at today().
bell_editor::bell_editor(bell_schedule& bells, const clock_source& clock, mode_query mode, bell_push push)
    : bells_(bells), clock_(clock), mode_(std::move(mode)), push_(std::move(push)), day_(today()) {
  comb_.reserve(schema_table::lesson_count);
  for (int i = 0; i < schema_table::lesson_count; ++i) {
    comb_.push_back({comb_field(lesson_field::start_hour), comb_field(lesson_field::start_minute),
                     comb_field(lesson_field::end_hour), comb_field(lesson_field::end_minute),
                     comb_field(lesson_field::length), comb_field(lesson_field::break_after)});
  }
  ComboEnabl();
}

// Lessons count from 1 and fields from their enum value minus 1; .at throws std::out_of_range when
// either is out of range.
const comb_field& bell_editor::comb(int lesson, lesson_field f) const {
  return comb_.at(static_cast<std::size_t>(lesson - 1)).at(static_cast<std::size_t>(static_cast<int>(f) - 1));
}

comb_field& bell_editor::field_at(int lesson, lesson_field f) {
  return comb_.at(static_cast<std::size_t>(lesson - 1)).at(static_cast<std::size_t>(static_cast<int>(f) - 1));
}

// The mode is asked on every call, so a change of mode takes effect on the next operation.
std::string bell_editor::dop() const {
  return std::string(mode_() == operating_mode::remote ? remote_bell_folder : "zvonok");
}

// Floors the clock's time to whole days and takes the ISO weekday, Monday 1 to Sunday 7, the same
// numbering that DenNed and day_ use.
int bell_editor::today() const {
  return static_cast<int>(std::chrono::weekday(std::chrono::floor<std::chrono::days>(clock_.now())).iso_encoding());
}

// The refusal becomes the reply before the grid changes. A filled list only re-shows day_ from the
// schema table bells_ already holds.
operator_outcome bell_editor::LoadSpisokLocal(std::string_view dop) {
  auto reply = say_refusal(bells_.LoadSpisokLocal(dop));
  unsaved_ = false;
  if (bells_.list().empty()) {
    group_enabled_ = false;
    clear_grid();
  } else {
    LoadDen(day_);
  }
  return reply;
}

// A disabled group or field, or a text that is not an item, returns false before anything changes,
// so unsaved_ stays as it was.
bool bell_editor::sCombChange(int lesson, lesson_field f, std::string_view text) {
  comb_field& field = field_at(lesson, f);
  if (!group_enabled_ || !field.enabled) return false;
  if (!field.select_text(text)) return false;
  recompute();
  unsaved_ = true;
  return true;
}

// The operator types only lengths, breaks and lesson 1's start; recompute derives every other
// start and all ends, so those fields stay disabled. An empty list disables every field.
void bell_editor::ComboEnabl() {
  const bool any = !bells_.list().empty();
  for (int i = 1; i <= schema_table::lesson_count; ++i) {
    for (lesson_field f : all_fields) {
      const bool typed = f == lesson_field::length || f == lesson_field::break_after ||
                         (i == 1 && (f == lesson_field::start_hour || f == lesson_field::start_minute));
      field_at(i, f).enabled = any && typed;
    }
  }
}

void bell_editor::clear_grid() {
  for (int i = 1; i <= schema_table::lesson_count; ++i) clear_lesson(i);
}

void bell_editor::clear_lesson(int lesson) {
  for (lesson_field f : all_fields) field_at(lesson, f).clear();
}

// A total of 505 minutes selects hour "8" and minute "25".
void bell_editor::set_time(int lesson, lesson_field hour, lesson_field minute, int minutes) {
  // 24:00 and later match no hour item, so the hour keeps what it showed.
  field_at(lesson, hour).select_text(std::to_string(minutes / 60));
  field_at(lesson, minute).select_text(two_digits(minutes % 60));
}

// Chains the day from the first lesson that has a start hour: end = start + length, and the next
// start = that end + break. For example, a start of 8:00 with length 45 gives an end of 8:45, and
// a break of 10 then gives lesson 2 a start of 8:55.
void bell_editor::recompute() {
  using enum lesson_field;
  const int last = schema_table::lesson_count;
  int first = 1;
  while (first <= last && field_at(first, start_hour).blank()) ++first;
  // When no lesson has a start hour, the walk still runs from lesson 1, so every derived field
  // gets cleared.
  if (first > last) first = 1;
  // Lessons before the first start cannot be part of the chain and are blanked.
  for (int i = 1; i < first; ++i) clear_lesson(i);

  for (int i = first; i <= last; ++i) {
    const auto& sh = field_at(i, start_hour);
    const auto& sm = field_at(i, start_minute);
    const auto& len = field_at(i, length);
    // Blank inputs count as 0 here, so the selection this makes is then undone by the clearing
    // below; the clearing has to come after it.
    set_time(i, end_hour, end_minute, sh.value() * 60 + sm.value() + len.value());
    if (sh.blank() || sm.blank() || len.blank()) {
      field_at(i, end_hour).clear();
      field_at(i, end_minute).clear();
    }
    // The last lesson has no following start to derive.
    if (i == last) break;
    const auto& eh = field_at(i, end_hour);
    const auto& em = field_at(i, end_minute);
    const auto& brk = field_at(i, break_after);
    // This reads the end fields just set above, so each derived start feeds the next lesson's end.
    set_time(i + 1, start_hour, start_minute, eh.value() * 60 + em.value() + brk.value());
    if (eh.blank() || em.blank() || brk.blank()) {
      field_at(i + 1, start_hour).clear();
      field_at(i + 1, start_minute).clear();
    }
  }

  // A lesson without a start hour loses all its other fields, including a length and break the
  // operator chose.
  for (int i = first; i <= last; ++i) {
    if (!field_at(i, start_hour).blank()) continue;
    for (lesson_field f : {start_minute, end_hour, end_minute, length, break_after}) field_at(i, f).clear();
  }
}

// Writes only day day_; the other days of shema keep their values.
void bell_editor::grid_to_day(schema_table& shema) const {
  for (int i = 1; i <= schema_table::lesson_count; ++i) {
    for (lesson_field f : all_fields) shema.field(day_, i, f) = comb(i, f).text();
  }
}

// A name without a file of its own under remote\ would send the copy that
// is there, the users file say, to the master as a schema.
void bell_editor::push_in_remote_mode() {
  // Does nothing in local mode or when no push was given. Names are filtered by
  // has_remote_schema_file and kept in list order.
  if (mode_() != operating_mode::remote || !push_) return;
  std::vector<std::string> names;
  std::ranges::copy_if(bells_.list().names(), std::back_inserter(names), has_remote_schema_file);
  push_(names);
}

operator_outcome bell_editor::BitBtn6Click() {
  auto& list = bells_.list();
  // The name is copied because name_field_ is cleared further down.
  const std::string name = name_field_;
  if (!name.empty() && !list.full()) {
    if (list.contains(name)) return operator_outcome::showing("Такое расписание уже существует");
    if (auto refused = bells_.new_schema_name_refusal(dop(), name)) return say_refusal(refused);
    // The order matters: the list file is saved before the new schema file is created,
    // ListView2Click then loads that file, ComboEnabl sees the now non-empty list, and the push
    // comes last, after every file is written.
    list.append(name);
    list.select(list.size() - 1);
    bells_.SaveSpisokLocal(dop());
    bells_.CreateNewShema(dop(), name);
    auto reply = ListView2Click();
    ComboEnabl();
    name_field_.clear();
    group_enabled_ = true;
    push_in_remote_mode();
    return reply;
  }
  // A full list and an empty name are both told, one box after the other.
  operator_outcome reply;
  // Both checks can add a message, so one reply may hold two.
  if (list.full()) reply.messages.push_back("Количество расписаний не должно быть более  10");
  if (name.empty()) reply.messages.push_back("А название за Вас я писать буду?");
  return reply;
}

operator_outcome bell_editor::BitBtn7Click() {
  if (!bells_.list().selected()) return {};
  grid_to_day(bells_.shema());
  if (auto refused = bells_.SaveSpisZvon(dop())) return say_refusal(refused);
  auto reply = ListView2Click();
  push_in_remote_mode();
  return reply;
}

// step is −1 or +1 from the selected entry; a target outside the list does nothing.
operator_outcome bell_editor::N10Click(int step) {
  auto& list = bells_.list();
  auto k = list.selected();
  if (!k) return {};
  // Computed as long so that entry 0 with step −1 gives −1 and is refused, rather than wrapping
  // around as an unsigned value would.
  const long t = static_cast<long>(*k) + step;
  if (t < 0 || t >= static_cast<long>(list.size())) return {};
  list.exchange(*k, static_cast<std::size_t>(t));
  list.select(static_cast<std::size_t>(t));
  bells_.SaveSpisokLocal(dop());
  auto reply = ListView2Click();
  ComboEnabl();
  push_in_remote_mode();
  return reply;
}

void bell_editor::N12Click() {
  auto k = bells_.list().selected();
  if (!k) return;
  // The name and position are remembered now; Form4Button1Click uses them even if the selection
  // changes meanwhile.
  rename_ = rename_window{bells_.list().names()[*k], *k};
}

// Every refusal returns before rename_ is reset, so the window stays open for another try.
operator_outcome bell_editor::Form4Button1Click(std::string_view new_name) {
  if (!rename_) return {};
  auto& list = bells_.list();
  // The old name is in the list too, so renaming to it is refused here.
  if (list.contains(new_name)) return operator_outcome::showing("Такое название схемы расписания уже существует");
  if (new_name.empty()) return operator_outcome::showing("Название не может быть пустым");
  if (auto refused = bells_.new_schema_name_refusal(dop(), new_name)) return say_refusal(refused);
  // Copied first, because reset destroys the value held in rename_.
  const rename_window window = *rename_;
  rename_.reset();
  // A reload may have shortened the list while the window was open.
  if (window.position >= list.size()) return {};
  // An old name that cannot be a schema's file name has no file to rename.
  bells_.rename_schema_file(dop(), window.old_name, new_name);
  list.rename(window.position, std::string(new_name));
  bells_.SaveSpisokLocal(dop());
  push_in_remote_mode();
  return {};
}

// Works in two steps: with no answer it only asks, yes deletes, and any other answer does nothing.
operator_outcome bell_editor::E1Click(operator_answer given) {
  auto& list = bells_.list();
  auto k = list.selected();
  if (!k) return {};
  // The name is copied because list.remove below drops the entry it refers to.
  const std::string name = list.names()[*k];
  if (given == operator_answer::none) {
    return operator_outcome::asking("Вы действительно хотите удалить расписание\n" + to_utf8(name));
  }
  if (given != operator_answer::yes) return {};
  // Removing the last entry blanks the grid and disables the group, since there will be nothing to
  // reload.
  if (list.size() == 1) {
    group_enabled_ = false;
    clear_grid();
    unsaved_ = false;
  }
  // A name that cannot be a schema's file name has no file; its entry
  // still goes.
  bells_.delete_schema_file(dop(), name);
  list.remove(*k);
  bells_.SaveSpisokLocal(dop());
  operator_outcome reply;
  // The first remaining entry becomes selected and is loaded; an emptied list leaves the reply
  // empty.
  if (!list.empty()) {
    list.select(0);
    reply = ListView2Click();
  }
  ComboEnabl();
  push_in_remote_mode();
  return reply;
}

// A stored text that is not an item of its field leaves that field showing what it showed before.
void bell_editor::LoadDen(int den) {
  check_day(den);
  const auto& shema = bells_.shema();
  for (int i = 1; i <= schema_table::lesson_count; ++i) {
    for (lesson_field f : all_fields) field_at(i, f).select_text(shema.field(den, i, f));
  }
}

void bell_editor::DenClick(int den) {
  check_day(den);
  // The old day's grid must go into shema before day_ changes, or its edits would be lost.
  grid_to_day(bells_.shema());
  day_ = den;
  LoadDen(day_);
}

operator_outcome bell_editor::sListView2Click(std::optional<std::size_t> index) {
  if (index) {
    bells_.list().select(*index);
  } else {
    bells_.list().clear_selection();
  }
  return ListView2Click();
}

// With nothing selected, nothing changes.
operator_outcome bell_editor::ListView2Click() {
  auto name = bells_.list().selected_name();
  if (!name) return {};
  // A refused name reads like a missing file: `shema` stays as it was.
  auto reply = say_refusal(bells_.LoadShema(dop(), *name));
  // Cleared because the grid is now re-shown from the schema just read.
  unsaved_ = false;
  LoadDen(day_);
  return reply;
}

// Copies inside shema and then re-shows the grid from it, so grid edits of the shown day that
// never reached shema are lost. When source equals day_, this only re-shows the day as shema holds
// it.
void bell_editor::g1Click(int source) {
  check_day(source);
  auto& shema = bells_.shema();
  for (int i = 1; i <= schema_table::lesson_count; ++i) {
    for (lesson_field f : all_fields) shema.field(day_, i, f) = shema.field(source, i, f);
  }
  LoadDen(day_);
  unsaved_ = true;
}

void bell_editor::PageControl1Change() {
  // The caption is rebuilt on every page change, so it follows the date.
  ComboEnabl();
  // The text is fixed to the byte: its first letter is the Latin "c".
  today_caption_ = "c" + from_utf8("егодня ") + DenNed(today());
}

std::array<day_preview, schema_table::day_count> bell_editor::week_preview() const {
  std::array<day_preview, schema_table::day_count> week{};
  if (!bells_.list().selected()) return week;
  // Works on a copy, so bells_'s schema table and the grid stay as they are.
  schema_table shema = bells_.shema();
  grid_to_day(shema);
  normalise_before_save(shema);
  using enum lesson_field;
  for (int d = 1; d <= schema_table::day_count; ++d) {
    for (int i = 1; i <= schema_table::lesson_count; ++i) {
      // A lesson whose start hour is blank or empty stays an empty optional.
      if (!is_value(shema.field(d, i, start_hour))) continue;
      week[static_cast<std::size_t>(d - 1)][static_cast<std::size_t>(i - 1)] =
          lesson_span{time_of(shema.field(d, i, start_hour), shema.field(d, i, start_minute)),
                      time_of(shema.field(d, i, end_hour), shema.field(d, i, end_minute))};
    }
  }
  return week;
}

}  // namespace velmira
