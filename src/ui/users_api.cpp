/*
 * Exposes the user administration page to the console as JSON and registers its HTTP routes. Page
 * reads go through users_json, or users_json_in_view when the query names a window. Form posts are
 * decoded by user_form_from_json and handed to the form's take. Each action is bound to
 * desk.state.users_page through users_action or users_step, and row-addressed calls run inside
 * on_listed_rows so stale indexes become JSON errors. Text is converted with to_utf8 and from_utf8
 * at this boundary only, and the ETag comes from users_tag, which reads every cell of the table.
 */
#include "ui/users_api.hpp"

#include <charconv>

#include "core/text_codec.hpp"
#include "ui/console_routes.hpp"
#include "ui/request_query.hpp"
#include "users/user_list_view.hpp"
#include "users/roles.hpp"

namespace velmira {

using json = nlohmann::json;

namespace {

// Converts each model text to UTF-8 and keeps the list order.
json utf8_list(const std::vector<std::string>& texts) {
  json list = json::array();
  for (const auto& text : texts) list.push_back(to_utf8(text));
  return list;
}

// An engaged optional becomes its value and an empty one becomes JSON null, so the client can tell
// "no selection" from a zero or an empty text.
template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

json optional_text(const std::optional<std::string>& text) { return text ? json(to_utf8(*text)) : json(nullptr); }

// Mirrors the form's getters one to one; a class list or role without a selection is sent as null.
json form_json(const user_form& form) {
  return {{"login", to_utf8(form.login())},
          {"password", to_utf8(form.password())},
          {"full_name", to_utf8(form.full_name())},
          {"class_number", or_null(form.class_number())},
          {"class_letter", optional_text(form.class_letter())},
          {"role", optional_text(form.role())},
          {"active", form.active()},
          {"may_read_news", form.may_read_news()},
          {"may_publish_news", form.may_publish_news()},
          {"may_publish_notes", form.may_publish_notes()}};
}

// "active" is true only for the exact text "1". Each permission column is true only when it equals
// roles::yes(), and any other text reads as false. The class is sent as the stored text, unparsed.
json row_json(const TMassLogIn& row) {
  auto yes = [&](std::size_t column) { return row[column] == roles::yes(); };
  return {{"active", row[user_column::active] == "1"},
          {"full_name", to_utf8(row[user_column::full_name])},
          {"class", to_utf8(row[user_column::class_name])},
          {"role", to_utf8(row[user_column::role])},
          {"login", to_utf8(row[user_column::login])},
          {"password", to_utf8(row[user_column::password])},
          {"may_read_news", yes(user_column::may_read_news)},
          {"may_publish_news", yes(user_column::may_publish_news)},
          {"may_publish_notes", yes(user_column::may_publish_notes)}};
}

// A text field of the body, converted for the model; absent is empty.
std::string text_field(const json& body, const char* name) { return from_utf8(body.value(name, std::string())); }

// A list's selection: null or absent is none.
template <class T>
std::optional<T> selection(const json& body, const char* name) {
  // find is used rather than at so that an absent field and an explicit null both mean no
  // selection.
  auto field = body.find(name);
  if (field == body.end() || field->is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, int>) {
    // The type is checked first so that a float or a string is rejected with the field's name in
    // the message.
    if (!field->is_number_integer()) throw json::type_error::create(302, std::string(name) + " must be a whole number or null", nullptr);
    return field->template get<int>();
  } else {
    // Reading a non-string here makes nlohmann::json throw its own type_error.
    return from_utf8(field->template get<std::string>());
  }
}

// Any value not matched by a case, as well as refused, falls through to "refused".
const char* outcome_name(import_outcome outcome) {
  switch (outcome) {
    case import_outcome::added:
      return "added";
    case import_outcome::exists:
      return "exists";
    case import_outcome::refused:
      break;
  }
  return "refused";
}

}  // namespace

namespace {

// Everything of the page but its rows.
json page_fields(const user_admin_page& page) {
  const auto& form = page.form();
  json numbers = json::array();
  // The 1 to 11 range matches what class_number_entry accepts, so every offered number survives
  // the form's take.
  for (int n = 1; n <= 11; ++n) numbers.push_back(n);
  return {
      {"columns", {"ФИО", "Класс", "Роль", "Логин", "Пароль", "Объяв. просмотр", "Объяв. добавление", "Добав. заметок"}},
      {"form", form_json(form)},
      {"enabled",
       {{"class_number", form.class_lists_enabled()},
        {"class_letter", form.class_lists_enabled()},
        {"may_publish_news", form.may_publish_news_enabled()},
        {"may_publish_notes", form.may_publish_notes_enabled()}}},
      {"roles", utf8_list(form_roles())},
      {"class_numbers", numbers},
      {"class_letters", utf8_list(class_letters())},
      {"unsaved", page.unsaved()},
  };
}

// A whole number of the query; none when absent.
std::optional<std::size_t> query_number(std::string_view target, std::string_view name) {
  // std::from_chars accepts only unsigned digits, and the end check rejects trailing text. For
  // example, "10x" stops before the end, and "" or "-1" fails outright. Overflow gives
  // result_out_of_range, and all of these go to bad_request.
  auto text = query_value(target, name);
  if (!text) return std::nullopt;
  std::size_t number = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc() || end != text->data() + text->size()) bad_request(std::string(name) + " must be a whole number");
  return number;
}

}  // namespace

// Rows come from one snapshot, and page_fields is added afterwards, with the full row list placed
// under "rows".
json users_json(const user_admin_page& page) {
  json rows = json::array();
  for (const auto& row : *page.rows()) rows.push_back(row_json(row));
  auto state = page_fields(page);
  state["rows"] = std::move(rows);
  return state;
}

json users_json_in_view(const user_admin_page& page, std::string_view target) {
  // The presence of "count" alone selects the windowed view; a count of 0 still takes this path.
  auto count = query_number(target, "count");
  if (!count) return users_json(page);
  // Missing "filter" becomes an empty text and missing "from" becomes 0. The filter is converted
  // to the model encoding before window_of compares it with the rows.
  const user_list_query query{from_utf8(query_value(target, "filter").value_or("")), query_number(target, "from").value_or(0),
                              *count};
  // One snapshot is held so that the listed rows, "total" and each "row" index all describe the
  // same table, even if another change replaces it meanwhile.
  const auto rows = page.rows();
  const auto window = window_of(*rows, query);
  json listed = json::array();
  for (auto i : window.rows) {
    auto row = row_json((*rows)[i]);
    // The index into the whole table is what load_row, checks and delete expect, not the position
    // within the window.
    row["row"] = i;
    listed.push_back(std::move(row));
  }
  auto state = page_fields(page);
  state["rows"] = std::move(listed);
  state["total"] = rows->size();
  state["matching"] = window.matching;
  state["from"] = query.from;
  return state;
}

// Fields that are absent default to empty text, false, or no selection. A boolean present with
// another type makes value() throw.
user_form_values user_form_from_json(const json& body) {
  user_form_values values;
  values.login = text_field(body, "login");
  values.password = text_field(body, "password");
  values.full_name = text_field(body, "full_name");
  values.class_number = selection<int>(body, "class_number");
  values.class_letter = selection<std::string>(body, "class_letter");
  values.role = selection<std::string>(body, "role");
  values.active = body.value("active", false);
  values.may_read_news = body.value("may_read_news", false);
  values.may_publish_news = body.value("may_publish_news", false);
  values.may_publish_notes = body.value("may_publish_notes", false);
  return values;
}

// A missing "by" throws from at(). The returned 1 and 2 are the numbers SortUser accepts.
int sort_key_from_json(const json& body) {
  auto by = body.at("by").get<std::string>();
  if (by == "login") return 1;
  if (by == "full_name") return 2;
  throw json::other_error::create(501, "by is login or full_name", nullptr);
}

json import_report_json(const import_report& report) {
  json rows = json::array();
  for (const auto& user : report.users) {
    rows.push_back({{"line", user.line},
                    {"outcome", outcome_name(user.outcome)},
                    {"message", to_utf8(user.message)},
                    {"row", or_null(user.row)},
                    {"full_name", to_utf8(user.full_name)},
                    {"login", to_utf8(user.login)},
                    {"password", to_utf8(user.password)}});
  }
  // A null "error" means the file was accepted as a whole, even if single records were refused.
  return {{"error", report.error ? json(to_utf8(*report.error)) : json(nullptr)},
          {"added", report.added()},
          {"rows", rows}};
}

namespace {

// Row indexes and the delete question name rows of the list: the tag is the
// list itself, in order.
std::string users_tag(operator_desk& desk) {
  // Every cell of every row is added in table order, so an edit, a sort or a check box change
  // alters the tag.
  page_tag tag;
  for (const auto& row : *desk.state.users_page.rows()) {
    for (const auto& column : row) tag.add(column);
  }
  return tag.text();
}

// Binds the operation to the desk's users page and reports "/api/users" as the page whose state
// follows the action.
console_action users_action(std::function<operator_outcome(user_admin_page&, const json&)> run) {
  return {"/api/users",
          [run = std::move(run)](operator_desk& desk, const json& body) { return run(desk.state.users_page, body); }};
}

// Adapts operations with no outcome of their own to return an empty operator_outcome.
console_action users_step(std::function<void(user_admin_page&, const json&)> run) {
  return users_action([run = std::move(run)](user_admin_page& page, const json& body) {
    run(page, body);
    return operator_outcome{};
  });
}

}  // namespace

console_routes users_routes() {
  console_routes routes;
  // The entry pairs the full page builder and the tag with the view builder, which reads "count",
  // "filter" and "from" from the request target.
  routes.pages["/api/users"] = {[](operator_desk& desk) { return users_json(desk.state.users_page); }, users_tag, nullptr,
                                [](operator_desk& desk, std::string_view target) {
                                  return users_json_in_view(desk.state.users_page, target);
                                }};
  routes.actions["/api/users/form"] =
      users_step([](user_admin_page& page, const json& body) { page.form().take(user_form_from_json(body)); });
  routes.actions["/api/users/add"] = users_action([](user_admin_page& page, const json& body) {
    // The whole body is read before the form takes any of it.
    auto answer = answer_of(body);
    page.form().take(user_form_from_json(body));
    // The answer is passed on, so a repeated call with Yes or No resumes the question BitBtn4Click
    // asked.
    return page.BitBtn4Click(answer);
  });
  routes.actions["/api/users/clear"] = users_step([](user_admin_page& page, const json&) { page.BitBtn5Click(); });
  routes.actions["/api/users/load_row"] = users_step([](user_admin_page& page, const json& body) {
    auto row = body.at("row").get<std::size_t>();
    // An index past the table raises std::out_of_range inside the page, which on_listed_rows turns
    // into a JSON error.
    on_listed_rows([&] { page.sListView11DblClick(row); });
  });
  routes.actions["/api/users/checks"] = users_step([](user_admin_page& page, const json& body) {
    // One row's box ({"row", "active": bool}), or the boxes of every row.
    if (body.contains("row")) {
      auto row = body.at("row").get<std::size_t>();
      auto checked = body.at("active").get<bool>();
      on_listed_rows([&] { page.check_row(row, checked); });
      return;
    }
    // A count that differs from the table's makes sListView11Click throw std::invalid_argument,
    // which is reported as a JSON error 501.
    auto checked = body.at("active").get<std::vector<bool>>();
    on_listed_rows([&] { page.sListView11Click(checked); });
  });
  routes.actions["/api/users/sort"] =
      users_step([](user_admin_page& page, const json& body) { page.SortUser(sort_key_from_json(body)); });
  routes.actions["/api/users/block_all"] =
      users_action([](user_admin_page& page, const json& body) { return page.P1Click(answer_of(body)); });
  routes.actions["/api/users/activate_all"] =
      users_action([](user_admin_page& page, const json& body) { return page.N4Click(answer_of(body)); });
  // The row is read before the answer, and N3Click checks the index even when it only asks the
  // question.
  routes.actions["/api/users/delete"] = users_action([](user_admin_page& page, const json& body) {
    auto row = body.at("row").get<std::size_t>();
    auto answer = answer_of(body);
    return on_listed_rows([&] { return page.N3Click(row, answer); });
  });
  // The path returned by BitBtn9Click is not used here; save_in_current_mode supplies the
  // operating mode.
  routes.actions["/api/users/save"] = writing(console_action{"/api/users", [](operator_desk& desk, const json&) {
                                         desk.save_in_current_mode(master_file::users, [&](operating_mode mode) {
                                           desk.state.users_page.BitBtn9Click(mode);
                                         });
                                         return operator_outcome{};
                                       }});
  routes.raw["POST /api/users/import"] = [](operator_desk& desk, const http_request& request) -> http_reply {
    // The content type is checked before the busy check, so a wrong body is answered 415 whatever
    // the desk is doing.
    if (!request.content_type.starts_with("text/csv")) {
      return {415, "application/json; charset=utf-8", json{{"error", "the body must be text/csv"}}.dump(), {}};
    }
    desk.refuse_while_busy();
    // The "generate" query flag turns on generate_missing.
    auto report = import_users(desk.state.users, request.body, {.generate_missing = query_flag(request.target, "generate")});
    // An import never asks; a file refused whole is shown as a message.
    auto shown = import_report_json(report);
    json messages = shown["error"].is_null() ? json::array() : json::array({shown["error"]});
    // The page view uses the same request target, so an import posted with "count" in its query
    // gets back the windowed page.
    json reply = {{"messages", messages}, {"question", nullptr}, {"page", users_json_in_view(desk.state.users_page, request.target)},
                  {"report", shown}};
    // The tag is computed after the import, so it matches the table that the returned page shows.
    return {200, "application/json; charset=utf-8", reply.dump(), {{"ETag", users_tag(desk)}, {"Cache-Control", "no-store"}}};
  };
  routes.raw["GET /api/users/export.csv"] = [](operator_desk& desk, const http_request&) {
    // Exports one snapshot of the table, marked as a download and not to be cached.
    return http_reply{200, "text/csv; charset=utf-8", export_users_csv(*desk.state.users.snapshot()),
                      {{"Content-Disposition", "attachment; filename=\"users.csv\""}, {"Cache-Control", "no-store"}}};
  };
  return routes;
}

}  // namespace velmira
