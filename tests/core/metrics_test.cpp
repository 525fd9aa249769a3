#include "core/metrics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.hpp"

namespace velmira::metrics {
namespace {

using namespace std::chrono_literals;

// The text format read as a scraper reads it: every sample must follow
// the HELP and TYPE lines of its family, each given once. Samples by their
// name and labels as written.
struct scraped {
  std::map<std::string, std::string> types;  // family -> type
  std::map<std::string, double> samples;
  std::vector<std::string> order;  // sample keys as they came
};

std::string family_of(const std::string& sample_name, const std::map<std::string, std::string>& types) {
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    if (sample_name.ends_with(s)) {
      auto base = sample_name.substr(0, sample_name.size() - s.size());
      if (types.contains(base) && types.at(base) == "histogram") return base;
    }
  }
  return sample_name;
}

scraped scrape(const std::string& text) {
  scraped out;
  std::set<std::string> helped;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("# HELP ")) {
      auto name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_TRUE(helped.insert(name).second) << "HELP twice: " << line;
      continue;
    }
    if (line.starts_with("# TYPE ")) {
      std::istringstream words(line.substr(7));
      std::string name, type;
      words >> name >> type;
      EXPECT_TRUE(helped.contains(name)) << "TYPE before HELP: " << line;
      EXPECT_TRUE(out.types.emplace(name, type).second) << "TYPE twice: " << line;
      EXPECT_THAT(type, ::testing::AnyOf("counter", "gauge", "histogram")) << line;
      continue;
    }
    auto space = line.rfind(' ');
    EXPECT_NE(space, std::string::npos) << line;
    auto key = line.substr(0, space);
    auto name = key.substr(0, key.find('{'));
    EXPECT_TRUE(out.types.contains(family_of(name, out.types))) << "sample without TYPE: " << line;
    std::size_t used = 0;
    out.samples[key] = std::stod(line.substr(space + 1), &used);
    EXPECT_EQ(used, line.size() - space - 1) << line;
    out.order.push_back(key);
  }
  EXPECT_TRUE(text.ends_with('\n'));
  return out;
}

TEST(Metrics, ACounterHoldsEveryAddOfEveryThread) {
  counter c;
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&c] {
      for (int i = 0; i < 10'000; ++i) c.add();
    });
  }
  for (auto& t : threads) t.join();
  c.add(5);
  EXPECT_EQ(c.value(), 120'005u);
}

struct word_case {
  const char* name;
  const char* word;
  const char* counted_as;
};

class CommandWord : public ::testing::TestWithParam<word_case> {};

TEST_P(CommandWord, CountsUnderItsOwnSeriesOrOther) {
  EXPECT_EQ(command_words.at(registry::command_index(GetParam().word)), GetParam().counted_as);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CommandWord,
    ::testing::Values(word_case{"log in", "conec", "conec"}, word_case{"game", "gamee", "gamee"},
                      word_case{"timetable withdrawal", "pubde", "pubde"}, word_case{"note add", "zameS", "zameS"},
                      word_case{"unknown", "hello", "other"}, word_case{"other in capitals", "CONEC", "other"},
                      word_case{"shorter line", "con", "other"}, word_case{"empty line", "", "other"},
                      word_case{"the label itself", "other", "other"}),
    velmira::testing::by_name);

TEST(Metrics, StatusesOutsideTheListCountAsOther) {
  registry r;
  for (unsigned status : {200u, 200u, 500u, 404u, 302u, 204u}) r.count_http_reply(status);
  auto text = scrape(render(r, {}, 0s)).samples;
  EXPECT_EQ(text.at(R"(velmira_http_requests_total{code="200"})"), 2);
  EXPECT_EQ(text.at(R"(velmira_http_requests_total{code="500"})"), 1);
  EXPECT_EQ(text.at(R"(velmira_http_requests_total{code="404"})"), 1);
  EXPECT_EQ(text.at(R"(velmira_http_requests_total{code="other"})"), 2);
  EXPECT_EQ(text.at(R"(velmira_http_requests_total{code="401"})"), 0);
}

TEST(Metrics, EveryFamilyIsThereWithItsType) {
  registry r;
  auto text = scrape(render(r, {}, 0s));
  EXPECT_EQ(text.types, (std::map<std::string, std::string>{
                            {"velmira_client_requests_total", "counter"},
                            {"velmira_http_requests_total", "counter"},
                            {"velmira_open_connections", "gauge"},
                            {"velmira_refused_connections_total", "counter"},
                            {"velmira_operator_queue_seconds", "histogram"},
                            {"velmira_file_writes_total", "counter"},
                            {"velmira_event_log_lines_dropped_total", "counter"},
                            {"velmira_up_seconds", "gauge"},
                        }));
  // Every command word has its series from the start, at zero.
  for (auto word : command_words) {
    EXPECT_EQ(text.samples.at("velmira_client_requests_total{command=\"" + std::string(word) + "\"}"), 0) << word;
  }
}

TEST(Metrics, TheListenersFiguresAndTheUpTimeAreRenderedAsGiven) {
  registry r;
  r.file_writes.add(3);
  r.event_log_lines_dropped.add(2);
  auto s = scrape(render(r, {.tcp = {4, 1}, .http = {7, 0}, .console = {1, 9}}, 2500ms)).samples;
  EXPECT_EQ(s.at(R"(velmira_open_connections{listener="tcp"})"), 4);
  EXPECT_EQ(s.at(R"(velmira_open_connections{listener="http"})"), 7);
  EXPECT_EQ(s.at(R"(velmira_open_connections{listener="console"})"), 1);
  EXPECT_EQ(s.at(R"(velmira_refused_connections_total{listener="tcp"})"), 1);
  EXPECT_EQ(s.at(R"(velmira_refused_connections_total{listener="console"})"), 9);
  EXPECT_EQ(s.at("velmira_file_writes_total"), 3);
  EXPECT_EQ(s.at("velmira_event_log_lines_dropped_total"), 2);
  EXPECT_EQ(s.at("velmira_up_seconds"), 2.5);
}

TEST(Metrics, TheQueueHistogramIsCumulativeUpToInfWithSumAndCount) {
  registry r;
  // 1 ms falls in the bucket whose bound it equals: a bound is "at most".
  for (std::chrono::nanoseconds wait : {50us, 1000us, 1001us, 3000us, 20'000'000us}) r.operator_queue.observe(wait);
  auto s = scrape(render(r, {}, 0s));

  std::vector<std::pair<std::string, double>> buckets;
  for (const auto& key : s.order) {
    if (key.starts_with("velmira_operator_queue_seconds_bucket{le=\"")) {
      buckets.emplace_back(key.substr(42, key.size() - 44), s.samples.at(key));
    }
  }
  ASSERT_EQ(buckets.size(), duration_histogram::bounds.size() + 1);
  EXPECT_EQ(buckets.back().first, "+Inf");
  for (std::size_t i = 1; i < buckets.size(); ++i) {
    EXPECT_GE(buckets[i].second, buckets[i - 1].second) << buckets[i].first;
    if (i + 1 < buckets.size()) {
      EXPECT_LT(std::stod(buckets[i - 1].first), std::stod(buckets[i].first));
    }
  }
  std::map<std::string, double> by_bound(buckets.begin(), buckets.end());
  EXPECT_EQ(by_bound.at("0.0001"), 1);
  EXPECT_EQ(by_bound.at("0.0005"), 1);
  EXPECT_EQ(by_bound.at("0.001"), 2);
  EXPECT_EQ(by_bound.at("0.0025"), 3);
  EXPECT_EQ(by_bound.at("0.005"), 4);
  EXPECT_EQ(by_bound.at("10"), 4);
  EXPECT_EQ(by_bound.at("+Inf"), 5);
  EXPECT_EQ(s.samples.at("velmira_operator_queue_seconds_count"), 5);
  EXPECT_DOUBLE_EQ(s.samples.at("velmira_operator_queue_seconds_sum"), 20.005051);
}

}  // namespace
}  // namespace velmira::metrics
