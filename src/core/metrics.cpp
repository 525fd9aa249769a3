/*
 * Implements the sharded counters and the duration histogram declared in the metrics header, and
 * turns the registry and the listeners' figures into the text a scraper reads. family_writer
 * writes each family's HELP and TYPE lines and remembers the family's name for the series that
 * follow. Helpers write the three listener series and the cumulative histogram buckets.
 */
#include "core/metrics.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace velmira::metrics {

namespace {

const auto process_start = std::chrono::steady_clock::now();

std::atomic<std::size_t> next_shard{0};

// The shortest text that reads back as the same number, without an
// exponent: "10", "0.0001".
std::string number_text(double value) {
  // Fixed notation of a very large double runs to hundreds of digits. If the text still does not
  // fit, to_chars reports an error and std::to_string is used instead.
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

class family_writer {
 public:
  explicit family_writer(std::string& out) : out_(out) {}

  family_writer& family(std::string_view name, std::string_view type, std::string_view help) {
    name_ = name;
    out_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    return *this;
  }

  // One series of the current family; `suffix` follows its name (_bucket…).
  family_writer& series(std::string_view labels, const std::string& value, std::string_view suffix = "") {
    out_.append(name_).append(suffix);
    if (!labels.empty()) out_.append("{").append(labels).append("}");
    out_.append(" ").append(value).append("\n");
    return *this;
  }

  family_writer& series(std::string_view labels, std::uint64_t value, std::string_view suffix = "") {
    return series(labels, std::to_string(value), suffix);
  }

 private:
  std::string& out_;
  // This is a view, so the name passed to family() must outlive the series written after it;
  // render passes only literals.
  std::string_view name_;
};

std::string label(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + std::string(value) + "\"";
}

// The pointer to member picks which figure, open or refused, each of the three listener series
// reports.
void per_listener(family_writer& w, const listener_set& listeners, std::uint64_t listener_figures::*figure) {
  w.series(label("listener", "tcp"), listeners.tcp.*figure)
      .series(label("listener", "http"), listeners.http.*figure)
      .series(label("listener", "console"), listeners.console.*figure);
}

void histogram(family_writer& w, const duration_histogram::snapshot& h) {
  // The stored buckets hold one count each, but the format wants running totals. Per-bucket counts
  // 2, 0, 3 give le 0.0001 2, le 0.00025 2 and le 0.0005 5; +Inf adds the last bucket, and _count
  // equals +Inf.
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < duration_histogram::bounds.size(); ++i) {
    cumulative += h.per_bucket[i];
    w.series(label("le", number_text(duration_histogram::bounds[i])), cumulative, "_bucket");
  }
  cumulative += h.per_bucket.back();
  w.series(label("le", "+Inf"), cumulative, "_bucket")
      .series("", number_text(static_cast<double>(h.sum_nanoseconds) / 1e9), "_sum")
      .series("", cumulative, "_count");
}

}  // namespace

std::size_t counter::own_shard() {
  // Computed once per thread, on that thread's first add: threads get shards 0, 1, 2 in the order
  // they first count, and the ninth thread shares shard 0 with the first.
  thread_local const std::size_t shard = next_shard.fetch_add(1, std::memory_order_relaxed) % shard_count;
  return shard;
}

std::uint64_t counter::value() const {
  std::uint64_t sum = 0;
  for (const auto& s : shards_) sum += s.value.load(std::memory_order_relaxed);
  return sum;
}

void duration_histogram::observe(std::chrono::nanoseconds wait) {
  const double seconds = std::chrono::duration<double>(wait).count();
  // lower_bound picks the first bound not below the value. A wait exactly on a bound counts in
  // that bucket, 0.003 s lands under 0.005, and anything over 10 s gets index 12, the +Inf bucket.
  const auto bucket = static_cast<std::size_t>(std::ranges::lower_bound(bounds, seconds) - bounds.begin());
  per_bucket_[bucket].fetch_add(1, std::memory_order_relaxed);
  // A negative wait adds nothing to the sum but is still counted, in the first bucket.
  sum_nanoseconds_.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(wait.count(), 0)),
                             std::memory_order_relaxed);
}

duration_histogram::snapshot duration_histogram::read() const {
  snapshot s;
  // Each atomic is loaded on its own, so a snapshot taken during observe() may show a bucket
  // without its sum, or the reverse.
  for (std::size_t i = 0; i < per_bucket_.size(); ++i) s.per_bucket[i] = per_bucket_[i].load(std::memory_order_relaxed);
  s.sum_nanoseconds = sum_nanoseconds_.load(std::memory_order_relaxed);
  return s;
}

std::size_t registry::command_index(std::string_view word) {
  // The search leaves out the last entry, so an unknown word maps to index 13, "other". A client
  // that sends the word "other" itself lands there too.
  const auto known = std::ranges::find(command_words.begin(), command_words.end() - 1, word);
  return static_cast<std::size_t>(known - command_words.begin());
}

std::size_t registry::http_code_index(unsigned status) {
  // An unlisted status yields the array's size, 7, which is the extra counter of http_replies.
  return static_cast<std::size_t>(std::ranges::find(http_statuses, status) - http_statuses.begin());
}

registry& process() {
  static registry r;
  return r;
}

std::chrono::nanoseconds up_time() { return std::chrono::steady_clock::now() - process_start; }

std::string render(const registry& figures, const listener_set& listeners, std::chrono::nanoseconds up) {
  std::string out;
  family_writer w(out);
  w.family("velmira_client_requests_total", "counter",
           "Request lines of the client protocol by command word; words the server does not know count as "
           "\"other\".");
  // command_words already ends with "other" but http_statuses does not, so the status family adds
  // its "other" series separately below.
  for (std::size_t i = 0; i < command_words.size(); ++i) {
    w.series(label("command", command_words[i]), figures.client_requests[i].value());
  }
  w.family("velmira_http_requests_total", "counter",
           "Replies of the HTTP file service by status; statuses not listed count as \"other\".");
  for (std::size_t i = 0; i < http_statuses.size(); ++i) {
    w.series(label("code", std::to_string(http_statuses[i])), figures.http_replies[i].value());
  }
  w.series(label("code", "other"), figures.http_replies.back().value());
  w.family("velmira_open_connections", "gauge", "Connections open now, by listener.");
  per_listener(w, listeners, &listener_figures::open);
  w.family("velmira_refused_connections_total", "counter",
           "Connections closed at once because the listener held its most.");
  per_listener(w, listeners, &listener_figures::refused);
  w.family("velmira_operator_queue_seconds", "histogram",
           "Wait between handing a job to the operator's thread and the thread starting it.");
  histogram(w, figures.operator_queue.read());
  w.family("velmira_file_writes_total", "counter", "Atomic rewrites of data files.");
  w.series("", figures.file_writes.value());
  w.family("velmira_event_log_lines_dropped_total", "counter",
           "Event log lines the standard output echo dropped because its reader fell behind.");
  w.series("", figures.event_log_lines_dropped.value());
  w.family("velmira_up_seconds", "gauge", "Seconds since the process started.");
  w.series("", number_text(std::chrono::duration<double>(up).count()));
  return out;
}

}  // namespace velmira::metrics
