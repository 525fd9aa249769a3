#include "users/user_list_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_codec.hpp"

namespace velmira {
namespace {

TMassLogIn user(std::string name_utf8, std::string class_utf8, std::string login, std::string password = "pw") {
  return {"1", from_utf8(name_utf8), from_utf8(class_utf8), from_utf8("Ученик"), login, password, "1", "0", "0"};
}

const user_rows district = {
    user("Иванов Пётр", "5А", "ivanov"),  user("Петрова Анна", "5Б", "petrova"), user("Сидоров Иван", "6А", "sidorov"),
    user("Ёлкина Ольга", "5А", "yolkina"), user("Smith John", "7В", "SMITH"),    user("Иванова Мария", "7В", "ivanova"),
};

std::vector<std::size_t> view(const std::string& filter_utf8, std::size_t from, std::size_t count,
                              std::size_t* matching = nullptr) {
  auto window = window_of(district, {from_utf8(filter_utf8), from, count});
  if (matching) *matching = window.matching;
  return window.rows;
}

TEST(UserListWindow, FilterWordsAllMatchWithoutCase) {
  struct probe {
    const char* filter;
    std::vector<std::size_t> rows;
  } probes[] = {
      {"", {0, 1, 2, 3, 4, 5}},
      {"иванов", {0, 5}},
      {"ИВАНОВ 7в", {5}},          // Cyrillic capitals, every word must match
      {"ёлкина", {3}},            // Ё and ё
      {"smith", {4}},             // Latin, and the login's case
      {"  5а\t", {0, 3}},         // white space around the word
      {"иван", {0, 2, 5}},        // name or login, anywhere in the text
      {"5а6а", {}},               // no match across columns or rows
      {"никто", {}},
  };
  for (const auto& p : probes) EXPECT_EQ(view(p.filter, 0, 100), p.rows) << p.filter;
}

TEST(UserListWindow, TheWindowCountsAmongPassingRows) {
  std::size_t matching = 0;
  EXPECT_EQ(view("", 2, 3, &matching), (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_EQ(matching, 6u);
  EXPECT_EQ(view("иван", 1, 5, &matching), (std::vector<std::size_t>{2, 5}));
  EXPECT_EQ(matching, 3u);
  EXPECT_TRUE(view("", 6, 10, &matching).empty());  // past the end: nothing in view, still counted
  EXPECT_EQ(matching, 6u);
  EXPECT_TRUE(view("", 0, 0).empty());
}

}  // namespace
}  // namespace velmira
