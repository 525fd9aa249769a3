/*
 * Serves the operator console over its own HTTP listener. Each request from async_serve is
 * answered by a coroutine on the connection's strand. That coroutine handles log-in, metrics and
 * page assets itself and sends everything else through the access check and then the route tables.
 * A routed request runs as one job through server_.operate on the operator's thread, so a page
 * read, or an action with its tag check and the page after it, cannot be split by another
 * operator. access_ is created in start just after the listener binds, and answer, log_in and
 * page_asset_reply all use it. Exceptions inside a route come back as JSON error replies.
 */
#include "ui/operator_console.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/failure_report.hpp"
#include "core/operator_error.hpp"
#include "server/server.hpp"
#include "ui/console_access.hpp"
#include "ui/page_assets.hpp"

namespace velmira {

using json = nlohmann::json;
namespace asio = boost::asio;

namespace {

constexpr const char* json_type = "application/json; charset=utf-8";
constexpr const char* close_question = "Закрыть приложение?";
constexpr std::string_view metrics_path = "/metrics";
// Long enough for the reply to the close question to leave first.
constexpr std::chrono::milliseconds exit_delay{200};

using header_list = std::vector<std::pair<std::string, std::string>>;

// Writing a reply never throws: bytes that are not UTF-8 (quoted from a
// bad body into an error, say) are replaced.
http_reply json_reply(unsigned status, const json& body, header_list headers = {}) {
  // Every JSON reply, error replies included, is marked no-store, so a cache does not keep an
  // answer that carries operator state.
  headers.emplace_back("Cache-Control", "no-store");
  return {status, json_type, body.dump(-1, ' ', false, json::error_handler_t::replace), std::move(headers)};
}

// Every error has the same shape, {"error": text}, with the status saying which kind it is.
http_reply error_reply(unsigned status, const std::string& text) { return json_reply(status, {{"error", text}}); }

// Drops the query so routes match on the path alone: "/api/users?from=0" gives "/api/users". With
// no '?', find returns npos and the whole target is kept.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// An empty body counts as an empty object, so actions without parameters may post nothing.
json body_of(const http_request& request) {
  if (request.body.empty()) return json::object();
  // A parse failure throws a json exception, and answer turns it into a 400 that quotes the
  // parser's message.
  auto body = json::parse(request.body);
  // Valid JSON that is an array, string or number is refused here as a json type_error, which also
  // ends up as a 400.
  if (!body.is_object()) throw json::type_error::create(302, "the body must be a JSON object", nullptr);
  return body;
}

// The page may run only its own script and never be framed by another site.
header_list page_headers() {
  // Inline style attributes are how the rich text editor aligns a paragraph;
  // the stylesheet draws check marks and arrows as data: images.
  return {{"Content-Security-Policy",
           "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
           "frame-ancestors 'none'; base-uri 'none'; "
           "form-action 'self'"},
          {"X-Content-Type-Options", "nosniff"},
          {"Cache-Control", "no-cache"}};
}

// Packs what the access rules look at; the path has its query removed already.
console_request_facts facts_of(const http_request& request, const std::string& path) {
  return {request.method, path, request.host, request.authorization, request.cookie, request.x_velmira, request.peer};
}

}  // namespace

// Example "[::1]:7080": the last colon is at index 5, the address "[::1]" loses its brackets to
// become "::1", and the port is 7080. For ":7080" colon is 0 and the text is refused.
std::optional<console_address> parse_console_address(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string address = text.substr(0, colon);
  // address cannot be empty here because colon is greater than 0.
  if (address.front() == '[') {
    if (address.back() != ']') return std::nullopt;
    address = address.substr(1, address.size() - 2);
  }
  boost::system::error_code ec;
  auto parsed = boost::asio::ip::make_address(address, ec);
  // An IPv6 literal must be bracketed. Without brackets, "::1:7080" would split at the last colon
  // into "::1" and "7080", so it is refused.
  if (ec || (parsed.is_v6() && text.front() != '[')) return std::nullopt;
  auto port_text = text.substr(colon + 1);
  // At most five digits keeps stoi from overflowing; "99999" passes this test and is refused by
  // the next one. "0" is accepted and means a free port.
  if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  auto port = std::stoi(port_text);
  if (port > 65535) return std::nullopt;
  return console_address{address, static_cast<std::uint16_t>(port)};
}

bool console_needs_tls(const std::string& address) {
  boost::system::error_code ec;
  auto parsed = asio::ip::make_address(address, ec);
  return ec || !parsed.is_loopback();
}

// Members are initialised in declaration order, so certificate_sha256_ copies the fingerprint
// before listener_ takes the TLS context out of tls.
operator_console::operator_console(Server& server, std::string key, std::function<void()> request_exit,
                                   std::optional<console_tls> tls)
    : server_(server),
      key_(std::move(key)),
      request_exit_(std::move(request_exit)),
      certificate_sha256_(tls ? std::optional(tls->certificate_sha256) : std::nullopt),
      listener_(server.context(), *this, server.log(),
                {.max_body = limits::max_console_body,
                 .answer_large_body = true,
                 .tls = tls ? std::move(tls->context) : nullptr}),
      routes_(page_routes()) {
  // own_routes are added on top of the page routes; after the constructor the tables are only
  // read.
  routes_.add(own_routes());
  // Needs page_routes to define "/api/server": at throws std::out_of_range otherwise.
  show_certificate_on_server_page();
}

// The listener is stopped here so it stops accepting and no longer calls back into this handler.
operator_console::~operator_console() { listener_.stop(); }

// On failure the listener's error is returned and access_ is not created.
std::error_code operator_console::start(const std::string& address, std::uint16_t port) {
  if (auto ec = listener_.start(address, port)) return ec;
  // Given local_port() rather than port, so with port 0 the access rules know the port actually
  // bound.
  access_ = std::make_unique<console_access>(
      console_access_options{key_, address, listener_.local_port(), console_machine_names(address)});
  return {};
}

// The sink is captured by shared_ptr, so it lives until its one reply is sent.
void operator_console::async_serve(http_request request, std::shared_ptr<http_reply_sink> sink) {
  auto strand = sink->executor();
  asio::co_spawn(strand, answer(std::move(request)), [sink](std::exception_ptr failure, http_reply reply) {
    // Only an exception that escapes answer's own handlers gets here; its text is not passed to
    // the client.
    if (failure) reply = error_reply(500, "the request failed");
    sink->send(std::move(reply));
  });
}

// Order matters. Log-in comes before the access check, since it is how a session starts. Metrics
// pass the access check but not the route tables. Non-POST requests outside /api/ are page assets
// that get only a host check.
asio::awaitable<http_reply> operator_console::answer(http_request request) {
  const auto path = path_of(request.target);
  try {
    if (request.method == "POST" && path == "/api/login") co_return log_in(request);
    if (path == metrics_path) {
      if (auto refused = refusal(request, path)) co_return std::move(*refused);
      co_return metrics_reply(request);
    }
    // For example, GET / or GET /app.js is served as an asset. A POST to a non-API path falls
    // through to the route tables and gets a 404.
    if (request.method != "POST" && !path.starts_with("/api/")) co_return page_asset_reply(path, request.host);
    if (auto refused = refusal(request, path)) co_return std::move(*refused);
    co_return co_await route(request, path);
  } catch (const operator_busy&) {
    // operator_busy is tried before the general std::exception handler, so a busy operator is
    // answered 409 and not 500.
    co_return error_reply(409, "busy");
  } catch (const json::exception& e) {
    // Covers a body that is not JSON or not an object, a missing field read with at, and a field
    // of the wrong type.
    co_return error_reply(400, e.what());
  } catch (const std::exception& e) {
    co_return error_reply(500, e.what());
  }
}

http_reply operator_console::log_in(const http_request& request) {
  // The host check comes before anything is read from the body.
  if (!access_->names_console(request.host)) return error_reply(421, "misdirected request");
  // A page of another site can post a form or a no-cors fetch, but not with
  // this type: it can neither log in nor spend the operator's attempts.
  if (!request.content_type.starts_with("application/json")) {
    return error_reply(415, "the body must be application/json");
  }
  // A body without "key" is tried with an empty key.
  auto outcome = access_->log_in(body_of(request).value("key", ""), request.peer);
  if (outcome.result == login_outcome::throttled) return error_reply(429, "too many failed log-ins");
  if (outcome.result == login_outcome::wrong_key) return error_reply(401, "wrong key");
  // The cookie's form depends on whether the console is served over TLS, which is whenever a
  // certificate fingerprint is held.
  return json_reply(200, json::object(), {{"Set-Cookie", console_access::session_cookie(outcome.token, certificate_sha256_.has_value())}});
}

std::optional<http_reply> operator_console::refusal(const http_request& request, const std::string& path) {
  switch (access_->check(facts_of(request, path))) {
    case access_verdict::misdirected:
      return error_reply(421, "misdirected request");
    case access_verdict::unauthorised:
      return error_reply(401, "the operator key is needed");
    case access_verdict::forbidden:
      return error_reply(403, "X-Velmira: 1 is needed");
    case access_verdict::throttled:
      return error_reply(429, "too many wrong keys");
    // Only allowed yields no reply, and the caller then goes on to the routes.
    case access_verdict::allowed:
      break;
  }
  return std::nullopt;
}

asio::awaitable<http_reply> operator_console::route(const http_request& request, const std::string& path) {
  // Raw routes are keyed "METHOD path", for example "POST /api/logout". They are tried first and
  // take the whole request, bypassing tags and action bodies.
  if (auto raw = routes_.raw.find(request.method + " " + path); raw != routes_.raw.end()) {
    const auto& run = raw->second;
    // The lambda captures by reference; request and run stay alive in the coroutine frame across
    // the co_await.
    co_return co_await server_.operate([&](operator_desk& desk) { return run(desk, request); });
  }
  if (request.method == "GET" || request.method == "HEAD") {
    auto page = routes_.pages.find(path);
    if (page == routes_.pages.end()) co_return error_reply(404, "not found");
    co_return co_await get_page(page->second, request.target);
  }
  // A method other than GET, HEAD or POST on an API path, such as PUT /api/server, is answered 405
  // even when the path exists.
  if (request.method != "POST") co_return error_reply(405, "method not allowed");
  auto action = routes_.actions.find(path);
  if (action == routes_.actions.end()) co_return error_reply(404, "not found");
  co_return co_await act(path, action->second, request);
}

// The reply is written out on the operator's thread too: a district's
// users page is megabytes of text, and the pool's threads serve the clients.
asio::awaitable<http_reply> operator_console::get_page(const console_page& page, const std::string& target) {
  co_return co_await server_.operate([&](operator_desk& desk) {
    // The full target is passed so the page can read its query, for example from and count.
    auto shown = show_page(page, desk, target);
    // The ETag is what a later action sends back as If-Match to show which state it acted on.
    return json_reply(200, shown.state, {{"ETag", shown.tag}});
  });
}

// The tag check, the busy check, the action and the page after it: one job,
// so nothing another operator does can come between them.
asio::awaitable<http_reply> operator_console::act(const std::string& path, const console_action& action,
                                                  const http_request& request) {
  // The body is parsed before the job, so a malformed body is refused 400 without taking a turn on
  // the operator's thread.
  const auto body = body_of(request);
  auto reply = co_await server_.operate([&](operator_desk& desk) {
    auto done = run_action(routes_, action, desk, body, request.if_match, request.target);
    // The If-Match did not match the page's current tag; the client must fetch the page again
    // before acting.
    if (done.stale) return error_reply(412, "stale");
    json question = nullptr;
    // question stays null unless the action asks one; the client posts the action again with the
    // answer.
    if (done.outcome.question) question = {{"caption", question_caption}, {"text", *done.outcome.question}};
    return json_reply(200,
                      {{"messages", done.outcome.messages}, {"question", question}, {"page", std::move(done.page.state)}},
                      {{"ETag", done.page.tag}});
  });
  // From where and when each change was made, for the service's journal.
  if (reply.status == 200 && action.writes_files) report_to_journal("console", request.peer + ": " + path);
  co_return reply;
}

// Read on the connection's strand: every figure is an atomic or the
// listeners' own count, so a scrape never waits for the operator.
http_reply operator_console::metrics_reply(const http_request& request) const {
  // Refused before any figures are gathered.
  if (request.method != "GET" && request.method != "HEAD") return error_reply(405, "method not allowed");
  auto listeners = server_.client_listener_figures();
  // The console's own listener counts are filled in next to the client listeners' figures.
  listeners.console = {listener_.open_connections(), listener_.refused_connections()};
  return {200, std::string(metrics::text_format), metrics::render(metrics::process(), listeners, metrics::up_time()),
          {{"Cache-Control", "no-store"}}};
}

http_reply operator_console::page_asset_reply(const std::string& path, const std::string& host) const {
  // Assets are served without a key, but only when the Host names the console.
  if (!access_->names_console(host)) return error_reply(421, "misdirected request");
  auto asset = find_page_asset(path);
  if (!asset) return error_reply(404, "not found");
  return {200, std::string(asset->content_type), std::string(asset->bytes), page_headers()};
}

console_routes operator_console::own_routes() {
  console_routes routes;
  // The third field is false, so closing is allowed even while the operator is busy. A body
  // without an answer gets the close question. Yes schedules request_exit_, and any other answer
  // does nothing.
  routes.actions["/api/server/close"] = {"/api/server",
                                         [this](operator_desk&, const json& body) {
                                           auto answer = answer_of(body);
                                           if (answer == operator_answer::none) return operator_outcome::asking(close_question);
                                           if (answer == operator_answer::yes) after_reply(request_exit_);
                                           return operator_outcome{};
                                         },
                                         false};
  // Ours: the greeting is built at start-up, so settings that go into it
  // reach clients after a restart; the console offers one.
  routes.actions["/api/server/restart"] = {"/api/server", [this](operator_desk& desk, const json&) {
                                             // Throws when no restart callback was set with
                                             // on_restart, so nothing below runs.
                                             if (!request_restart_) bad_request("this server cannot restart itself");
                                             // Refused when busy, as well as by the action's own
                                             // busy flag.
                                             desk.refuse_while_busy();
                                             after_reply(request_restart_);
                                             return operator_outcome{};
                                           }};
  // Raw, so it needs no tag. It ends the session named by the cookie and sends back an expired
  // cookie.
  routes.raw["POST /api/logout"] = [this](operator_desk&, const http_request& request) {
    access_->log_out(request.cookie);
    return json_reply(200, json::object(), {{"Set-Cookie", console_access::expired_session_cookie(certificate_sha256_.has_value())}});
  };
  return routes;
}

void operator_console::show_certificate_on_server_page() {
  auto& page = routes_.pages.at("/api/server");
  // The page's original state function is moved into the wrapper, which adds the fingerprint, or
  // null when plain. The page's tag function is left as it was.
  page.state = [state = std::move(page.state), this](operator_desk& desk) {
    auto shown = state(desk);
    shown["certificate_sha256"] = certificate_sha256_ ? json(*certificate_sha256_) : json(nullptr);
    return shown;
  };
}

void operator_console::after_reply(std::function<void()> end) {
  // The timer is held by a shared_ptr captured in its own handler, which keeps it alive until it
  // fires.
  auto timer = std::make_shared<asio::steady_timer>(server_.context(), exit_delay);
  timer->async_wait([timer, end = std::move(end)](boost::system::error_code ec) {
    // When the wait is cancelled, for example because the context stopped, ec is set and end is
    // not called.
    if (!ec) end();
  });
}

}  // namespace velmira
