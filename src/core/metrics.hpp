#pragma once
// The process's counters for monitoring, and their text for a scraper.
//
// Request paths only add to counters: a relaxed atomic increment on a
// shard of the counter's own, on a cache line of its own, chosen by the
// calling thread, so that the pool's threads never fight over one line.
// Reading sums the shards; a scrape may see an increment a moment late.
// The label values of every family are fixed, so no client can make a
// series: a command word the server does not know counts as "other".
//
// Thread-safety: everything may be used from any thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmira::metrics {

// Added to from many threads; read rarely.
class counter {
 public:
  void add(std::uint64_t n = 1) { shards_[own_shard()].value.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const;

 private:
  static constexpr std::size_t shard_count = 8;
  struct alignas(64) shard {
    std::atomic<std::uint64_t> value{0};
  };
  static std::size_t own_shard();
  std::array<shard, shard_count> shards_{};
};

// Durations in fixed buckets, observed by one thread at a time (the
// operator's); read from any.
class duration_histogram {
 public:
  // The buckets' upper bounds, in seconds; the last bucket is +Inf.
  static constexpr std::array<double, 12> bounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                    0.01,   0.025,   0.05,   0.1,   1.0,    10.0};
  void observe(std::chrono::nanoseconds wait);

  struct snapshot {
    std::array<std::uint64_t, bounds.size() + 1> per_bucket{};  // not cumulative; the last is +Inf
    std::uint64_t sum_nanoseconds = 0;
  };
  snapshot read() const;

 private:
  std::array<std::atomic<std::uint64_t>, bounds.size() + 1> per_bucket_{};
  std::atomic<std::uint64_t> sum_nanoseconds_{0};
};

// The command words of the client protocol, each a series of its own; the
// last entry stands for every other word.
inline constexpr std::array<std::string_view, 14> command_words = {
    "conec", "gamee", "zameV", "newsV", "newsD", "zameD", "newsR",
    "zameR", "newsS", "zameS", "setti", "publl", "pubde", "other"};
// The statuses of the file service's replies counted each on its own; the
// series after them counts every other status as "other".
inline constexpr std::array<unsigned, 7> http_statuses = {200, 400, 401, 403, 404, 413, 500};

struct registry {
  std::array<counter, command_words.size()> client_requests;
  std::array<counter, http_statuses.size() + 1> http_replies;
  counter file_writes;
  counter event_log_lines_dropped;
  duration_histogram operator_queue;

  void count_client_request(std::string_view command_word) { client_requests[command_index(command_word)].add(); }
  void count_http_reply(unsigned status) { http_replies[http_code_index(status)].add(); }

  static std::size_t command_index(std::string_view word);
  static std::size_t http_code_index(unsigned status);
};

// The one registry of this process.
registry& process();

// What a scrape reads from the listeners themselves at that moment.
struct listener_figures {
  std::uint64_t open = 0;
  std::uint64_t refused = 0;  // at the connection cap, since the start
};
struct listener_set {
  listener_figures tcp;
  listener_figures http;
  listener_figures console;
};

// The content type of render()'s text.
inline constexpr std::string_view text_format = "text/plain; version=0.0.4; charset=utf-8";

// Every family in the text format a scraper reads: HELP and TYPE lines,
// then the series.
std::string render(const registry& figures, const listener_set& listeners, std::chrono::nanoseconds up);

// How long this process has run.
std::chrono::nanoseconds up_time();

}  // namespace velmira::metrics
