// The "Сервер" page: the state of the server and its buttons, the event
// log, the backup download.
#include <ctime>

#include "core/listeners.hpp"
#include "maintenance/backup_archive.hpp"
#include "maintenance/backup_folder.hpp"
#include "ui/console_routes.hpp"

namespace velmira {

using json = nlohmann::json;

namespace {

json listener_json(const listener_pair& pair) { return {{"tcp", pair.tcp}, {"http", pair.http}}; }

// Lists the pages with unsaved edits, for example ["users","bells"] when both have them; the array
// is empty when none do.
json unsaved_pages(operator_desk& desk) {
  json pages = json::array();
  if (desk.state.users_page.unsaved()) pages.push_back("users");
  if (desk.state.bell_page.unsaved()) pages.push_back("bells");
  return pages;
}

json server_json(operator_desk& desk) {
  const auto& page = desk.state.page;
  json pull = nullptr;
  // pull is null unless a pull is in progress, in which case it is, for example,
  // {"step":2,"of":5}.
  if (page.pull_progress) pull = {{"step", page.pull_progress->step}, {"of", page.pull_progress->of}};
  return {
      {"title", desk.state.title},
      {"mode", page.shows_local_mode() ? "local" : "remote"},
      {"mode_caption", page.mode_caption},
      {"running", page.running_state == '1'},
      {"addresses", page.addresses},
      {"game_counter", page.game_counter_visible ? json(page.game_counter_text) : json(nullptr)},
      {"busy", desk.busy()},
      {"messages", desk.queued_messages()},
      {"pull", pull},
      {"unsaved", unsaved_pages(desk)},
      {"uptime_s", desk.uptime_seconds()},
      {"ports", listener_json(desk.listeners().ports())},
      {"connections", listener_json(desk.listeners().open_connections())},
      {"restart_for_clients", desk.restart_for_clients()},
  };
}

// What the page's actions refer to: the mode and whether the listeners
// run; the counters and the queue change by themselves.
std::string server_tag(operator_desk& desk) {
  const auto& page = desk.state.page;
  // The tag is just the mode text followed by the running character. An action posted from a page
  // seen in local mode is therefore refused as stale once the server has switched to remote, or
  // has started or stopped.
  return page_tag().add(page.shows_local_mode() ? "local" : "remote").add(std::string(1, page.running_state)).text();
}

console_action server_action(std::function<operator_outcome(operator_desk&, const json&)> run,
                             bool refused_while_busy = true) {
  // Every server action refers to the "/api/server" page, and it is refused while busy unless the
  // caller passes false.
  return {"/api/server", std::move(run), refused_while_busy};
}

operator_outcome showing_if(const std::optional<std::string>& message) {
  // A returned message is shown to the operator; none gives an empty outcome.
  return message ? operator_outcome::showing(*message) : operator_outcome{};
}

}  // namespace

console_routes server_routes() {
  console_routes routes;
  routes.pages["/api/server"] = {server_json, server_tag};
  routes.pages["/api/log"] = {[](operator_desk& desk) { return json{{"lines", desk.state.log.lines()}}; },
                              [](operator_desk&) { return page_tag().text(); }};
  routes.actions["/api/page"] = server_action(
      [](operator_desk& desk, const json& body) {
        // A missing "page" or one that is not a string throws a json exception, answered 400.
        auto page = body.at("page").get<std::string>();
        // Only these four page names are accepted; any other is refused as a bad request.
        if (page != "server" && page != "bells" && page != "users" && page != "settings") bad_request("unknown page");
        desk.show_page(page);
        return operator_outcome{};
      },
      false);
  routes.actions["/api/server/start_stop"] =
      server_action([](operator_desk& desk, const json&) { return showing_if(desk.BitBtn1Click()); });
  routes.actions["/api/server/clear_log"] = server_action(
      [](operator_desk& desk, const json&) {
        desk.state.log.clear();
        return operator_outcome{};
      },
      false);
  routes.actions["/api/server/request_data"] = server_action([](operator_desk& desk, const json&) {
    desk.BitBtn2Click();
    return operator_outcome{};
  });
  routes.actions["/api/server/ack"] = server_action(
      [](operator_desk& desk, const json& body) {
        // count says how many queued messages the operator has seen.
        desk.acknowledge_messages(body.at("count").get<std::size_t>());
        return operator_outcome{};
      },
      false);
  // A raw route, so the archive is built as one job on the operator's thread, and the file name
  // comes from the current time.
  routes.raw["GET /api/backup.tar.gz"] = [](operator_desk& desk, const http_request&) {
    return http_reply{200,
                      "application/gzip",
                      desk.backup_archive(),
                      {{"Content-Disposition", "attachment; filename=\"" + backup_folder::file_name(std::time(nullptr)) + "\""},
                       {"Cache-Control", "no-store"}}};
  };
  return routes;
}

}  // namespace velmira
