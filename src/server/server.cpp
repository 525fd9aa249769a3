/*
 * Builds and runs the server's subsystems. The parts constructor wires them together through
 * callbacks that post work to the operator's thread or act on the desk. FormCreate starts the
 * thread pool and then runs the start-up loads as one job on the operator's thread. A local start
 * starts the listeners; a remote start only asks the master and lets its answer drive the pull.
 * shutdown stops intake first, then the event loop, joins the pool and destroys the parts.
 */
#include "server/server.hpp"

#include "server/server_parts.hpp"

namespace velmira {

namespace asio = boost::asio;

// Members are built in declaration order. The bell push lambda reaches `desk`, which is built
// later, but it only runs inside an operator job after construction. connections_per_listener is
// declared before `tcp` and `http`, so it is already computed when they read it.
Server::parts::parts(Server& s)
    // The editor pushes from inside its operation, already on the operator's
    // thread: straight to the channel.
    : state(s.options_, s.clock_,
            [this](const std::vector<std::string>& names) { desk.send_bells_to_master(names); }),
      stack(state.protocol([this](std::function<void()> work) { operator_thread.post(std::move(work)); })),
      web_service(state.data, state.users, state.access, state.log),
      connections_per_listener(connection_cap(raise_descriptor_limit(), client_listeners)),
      tcp(io, line_protocol_sessions(stack.dispatch()), state.log, "TCP",
          {.max_connections = connections_per_listener, .keep_alive = true, .strand_per_connection = false}),
      http(io, counted_web_service, state.log, {.max_connections = connections_per_listener}),
      listeners(tcp, http, state.settings, state.page, state.log,
                listener_hooks{[this] { stack.summary().clear_timetable_and_menu(); },
                               [this] { housekeeping_timer.start(); }, [this] { housekeeping_timer.stop(); }}),
      chores(state.data, state.settings, state.page,
             [this](local_seconds now) { return stack.games().expire_idle(now); }, state.log, s.clock_),
      housekeeping_timer(operator_thread.context(), [this] { chores.tick(); }),
      channel(io),
      remote(io, operator_thread.context(), channel, state.settings, state.settings_file, state.data, desk) {}

// own_clock_ exists only when the options bring no clock, and clock_ binds to whichever is
// present. clock_ is declared before parts_, so the parts can use it.
Server::Server(server_state_options options)
    : options_(std::move(options)),
      own_clock_(options_.clock ? nullptr : std::make_unique<system_clock_source>()),
      clock_(options_.clock ? *options_.clock : *own_clock_),
      parts_(std::make_unique<parts>(*this)) {}

// shutdown returns at once when parts_ is already null, so an explicit shutdown followed by
// destruction is harmless.
Server::~Server() { shutdown(); }

operator_executor& Server::operator_thread() { return parts_->operator_thread; }

operator_desk& Server::desk() { return parts_->desk; }

// The pool runs the io_context before start-up, so what start-up hands to the event loop has
// threads to run it. call blocks this thread until start_up finishes and passes on what it throws.
void Server::FormCreate() {
  start_pool();
  parts_->operator_thread.call([this] { start_up(); });
}

// Every std::exception from the loads becomes a startup_error, so the caller sees a single failure
// type for a start that cannot go on.
void Server::start_up() {
  bool local = false;
  try {
    local = load_at_start_up();
  } catch (const std::exception& e) {
    throw startup_error(e.what());
  }
  // The master's answer drives the pull.
  if (!local) return parts_->remote.NaUdServerSend("conecAdmi", "");
  // The returned message is not used here; per the desk, it also goes into the log.
  parts_->desk.ServerStart();
  // The housekeeping runs from here on even when the listeners failed.
  parts_->housekeeping_timer.start();
}

// The data directory's setting.000 wins. The installed file is used only when that one is absent
// and the option is non-empty; otherwise the missing data-directory path is returned.
fs::path Server::factory_settings() const {
  auto factory = parts_->state.data.file("setting.000");
  if (!fs::exists(factory) && !options_.installed_factory_settings.empty()) {
    factory = options_.installed_factory_settings;
  }
  return factory;
}

// The factory file is read before the job, off the operator's thread. A missing file, or one with
// fewer than ten lines, gives no password, so no warning is added. With ports 5000 and 8080 the
// first note reads "clients: TCP port 5000, HTTP port 8080".
std::vector<std::string> Server::start_up_notes() {
  // Line 10 of a settings file is the file service's password.
  constexpr std::size_t password_line = 9;
  auto factory_lines = read_lines(factory_settings());
  std::optional<std::string> factory_password;
  if (factory_lines && factory_lines->size() > password_line) factory_password = (*factory_lines)[password_line];
  return call([&](operator_desk& desk) {
    const auto ports = desk.listeners().ports();
    std::vector<std::string> notes{"clients: TCP port " + std::to_string(ports.tcp) + ", HTTP port " +
                                   std::to_string(ports.http)};
    if (factory_password && desk.state.settings.http_password == *factory_password) {
      notes.push_back(
          "warning: the file service still has the factory HTTP password; change it on the console's "
          "\"Настройки\" page");
    }
    return notes;
  });
}

bool Server::load_at_start_up() {
  auto& state = parts_->state;
  // Before anything is read: what an interrupted rewrite left is ours.
  remove_interrupted_writes(state.data.root());
  state.page.addresses = local_addresses();
  // The tree must exist before setting.ini can be copied into it.
  state.data.create_tree();
  state.data.reset_text_placeholders();
  auto settings_ini = state.data.file("setting.ini");
  if (!fs::exists(settings_ini)) {
    std::error_code ignored;  // a missing copy shows as a missing settings file next
    fs::copy_file(factory_settings(), settings_ini, ignored);
    // The copy holds the passwords, as the file it becomes does.
    fs::permissions(settings_ini, static_cast<fs::perms>(new_file_permissions("setting.ini")), ignored);
  }
  // The greeting and the placeholder pages are built from the settings, so they come after this
  // load.
  state.load_settings();
  state.publish_greeting("0");
  state.data.write_placeholder_pages();
  fs::create_directories(state.data.file("zvonok"));
  // A remote start loads no bells, classrooms or users here; the pull from the master supplies
  // them.
  const bool local = state.settings.selected_mode == operating_mode::local;
  if (local) state.load_local_subsystems();
  return local;
}

asio::io_context& Server::context() { return parts_->io; }

void Server::start_pool() {
  // hardware_concurrency may report 0 or 1, so at least two threads run unless the option names a
  // count.
  unsigned n = options_.threads ? options_.threads : std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    pool_.emplace_back([this] { parts_->io.run(); });
  }
}

void Server::shutdown() {
  if (!parts_) return;
  auto& p = *parts_;
  // The operation in progress finishes; nothing queued behind it starts.
  p.operator_thread.stop();
  // Each step that follows removes a source of new work before the event loop is stopped and its
  // threads joined.
  p.housekeeping_timer.stop();
  p.tcp.stop();
  p.http.stop();
  // Dropping the work guard lets io.run return once idle; io.stop then ends it even with handlers
  // still pending.
  p.work.reset();
  p.io.stop();
  for (auto& t : pool_) t.join();
  pool_.clear();
  // Destroys the parts in reverse declaration order, after no thread can touch them.
  parts_.reset();
}

event_log& Server::log() { return parts_->state.log; }

metrics::listener_set Server::client_listener_figures() const {
  const auto& p = *parts_;
  return {.tcp = {p.tcp.open_connections(), p.tcp.refused_connections()},
          .http = {p.http.open_connections(), p.http.refused_connections()}};
}

const user_table& Server::users() const { return parts_->state.users; }

const std::string& Server::title() const { return parts_->state.title; }

// Returns a copy of the current snapshot, so a later publish does not change what the caller
// holds.
greeting Server::connection_greeting() const { return *parts_->state.hello.get(); }

}  // namespace velmira
