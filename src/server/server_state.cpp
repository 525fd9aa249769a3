/*
 * Builds the server's state from the start options and provides the loads that fill it. The
 * constructor wires the editors to the data directory, to the settings and to each other.
 * load_settings, publish_greeting and load_local_subsystems are the start-up loads, and reloads()
 * gives the same loads as callbacks the client protocol runs after a pushed file is stored.
 */
#include "server/server_state.hpp"

#include "core/text_codec.hpp"

namespace velmira {

namespace {

// For data_dir /srv/v and no organisation this gives {"--data-dir", "/srv/v"}; a non-empty
// organisation adds two more arguments.
std::vector<std::string> autostart_arguments(const server_state_options& o) {
  std::vector<std::string> args = {"--data-dir", o.data_dir.string()};
  if (!o.organisation_utf8.empty()) {
    args.push_back("--organisation");
    args.push_back(o.organisation_utf8);
  }
  return args;
}

}  // namespace

// The organisation is kept converted from UTF-8, while the title keeps the UTF-8 text. `log` takes
// settings.log, so `settings` must be declared before it. The bell editor's mode is asked of
// `page` on every call, not fixed here.
server_state::server_state(const server_state_options& options, const clock_source& clock,
                           bell_editor::bell_push bell_push)
    : clock(clock),
      organisation(from_utf8(options.organisation_utf8)),
      title(std::string(cap) + " - " + options.organisation_utf8),
      log(clock, settings.log, options.log_echo),
      data(options.data_dir),
      autostart(options.data_dir, options.executable, options.autostart_folder, autostart_arguments(options)),
      calendar(data, settings),
      settings_file(data, settings, page, autostart,
                    calendar_editor_hooks{[this](const fs::path& rtf) { calendar.load(rtf); },
                                          [this] { calendar.clear(); }}),
      users_file(data, users),
      bells(data),
      bell_page(bells, clock,
                [this] { return page.shows_local_mode() ? operating_mode::local : operating_mode::remote; },
                std::move(bell_push)),
      rooms(data) {}

void server_state::load_settings() {
  // Access settings are published right after each load, so other threads never keep the ones from
  // before it.
  settings_file.SetLoad("");
  publish_access();
}

void server_state::publish_access() { access.publish(access_settings_from(settings)); }

void server_state::publish_greeting(const std::string& calendar_off_flag) {
  // The flag is stored so that greeting_changes later compares against a greeting built with the
  // same flag.
  greeting_calendar_off_flag_ = calendar_off_flag;
  greeting_in_force_ = greeting_values(settings, organisation, calendar_off_flag);
  hello.publish(build_greeting(greeting_in_force_));
}

std::vector<std::string> server_state::greeting_changes() const {
  return changed_greeting_fields(greeting_in_force_, greeting_values(settings, organisation, greeting_calendar_off_flag_));
}

void server_state::load_bell_list(std::string_view dop) {
  for (const auto& message : bell_page.LoadSpisokLocal(dop).messages) log.append_event(message);
}

void server_state::load_local_subsystems() {
  load_bell_list("zvonok");
  rooms.KabLoad("raspisanie\\");
  users_page.LoadUser("");
}

// The calendar reload reads kalendgraf.rtf and then saves it again through the calendar editor.
admin_reloads server_state::reloads() {
  return {
      [this] { load_settings(); },
      [this] { users_page.LoadUser(""); },
      [this] { rooms.KabLoad("raspisanie\\"); },
      [this] { load_bell_list("zvonok"); },
      [this] {
        calendar.load(data.file("kalendgraf.rtf"));
        calendar.KalendarGrafSave("");
      },
  };
}

protocol_dependencies server_state::protocol(dispatcher::operator_post to_operator) {
  return {data, users, hello, access, log, clock, reloads(), std::move(to_operator)};
}

}  // namespace velmira
