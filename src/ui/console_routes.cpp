/*
 * Merges each page file's routes into one table and runs pages and actions against the
 * operator_desk. page_routes starts from server_routes and adds the others, refusing a path
 * declared twice. show_page and run_action both end in shown, so a returned state and its tag come
 * from one read. page_tag hashes the texts it is given with FNV-1a into a quoted hex tag.
 */
#include "ui/console_routes.hpp"

#include <cstdio>
#include <stdexcept>

namespace velmira {

using json = nlohmann::json;

namespace {

template <class Map>
void add_each(Map& into, Map&& from) {
  for (auto& [path, route] : from) {
    // emplace keeps the first route and reports false on a repeat, which becomes a logic_error
    // naming the path.
    if (!into.emplace(path, std::move(route)).second) throw std::logic_error("console route twice: " + path);
  }
}

}  // namespace

void console_routes::add(console_routes other) {
  add_each(pages, std::move(other.pages));
  add_each(actions, std::move(other.actions));
  add_each(raw, std::move(other.raw));
}

console_action writing(console_action action) {
  action.writes_files = true;
  return action;
}

console_routes page_routes() {
  console_routes routes = server_routes();
  routes.add(settings_routes());
  routes.add(content_routes());
  routes.add(users_routes());
  routes.add(bells_routes());
  return routes;
}

namespace {

page_result shown(const console_page& page, operator_desk& desk, std::string_view target) {
  return {page.view ? page.view(desk, target) : page.state(desk), page.tag(desk)};
}

}  // namespace

page_result show_page(const console_page& page, operator_desk& desk, std::string_view target) {
  if (page.open) page.open(desk);
  return shown(page, desk, target);
}

action_result run_action(const console_routes& routes, const console_action& action, operator_desk& desk,
                         const json& body, std::string_view if_match, std::string_view target) {
  // at() throws std::out_of_range when the action names a page that was never declared.
  const auto& page = routes.pages.at(action.page);
  // The tag is tested before the busy check and before run, so a stale request changes nothing.
  if (!if_match.empty() && if_match != "*" && if_match != page.tag(desk)) return {.stale = true};
  if (action.refused_while_busy) desk.refuse_while_busy();
  auto outcome = action.run(desk, body);
  return {false, std::move(outcome), shown(page, desk, target)};
}

operator_answer answer_of(const json& body) {
  // A missing "answer" reads as empty, which means none.
  auto answer = body.value("answer", "");
  if (answer.empty()) return operator_answer::none;
  if (answer == "yes") return operator_answer::yes;
  if (answer == "no") return operator_answer::no;
  bad_request("answer is yes or no");
}

void bad_request(const std::string& what) { throw json::other_error::create(501, what, nullptr); }

page_tag& page_tag::add(std::string_view text) {
  for (unsigned char c : text) {
    hash_ ^= c;
    hash_ *= 1099511628211ull;  // FNV-1a's prime
  }
  // A separator no text holds, so ("ab", "c") and ("a", "bc") differ.
  hash_ ^= 0x100;
  hash_ *= 1099511628211ull;
  return *this;
}

page_tag& page_tag::add(std::int64_t number) { return add(std::to_string(number)); }

std::string page_tag::text() const {
  char text[24];
  // Sixteen hex digits in double quotes, 18 characters plus the terminator, fit the 24-byte
  // buffer; the quotes give the form of an HTTP entity tag.
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash_));
  return text;
}

std::string tag_of_state(const json& state) { return page_tag().add(state.dump()).text(); }

}  // namespace velmira
