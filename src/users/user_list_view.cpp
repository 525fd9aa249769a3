#include "users/user_list_view.hpp"

#include <algorithm>
#include <array>

namespace velmira {

namespace {

// Windows-1251 lower case for the letters a filter is typed in: Latin,
// Cyrillic А–Я and Ё.
const std::array<char, 256>& lower_case() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> lower{};
    for (int b = 0; b < 256; ++b) lower[b] = static_cast<char>(b);
    for (int b = 'A'; b <= 'Z'; ++b) lower[b] = static_cast<char>(b + 32);
    for (int b = 0xC0; b <= 0xDF; ++b) lower[b] = static_cast<char>(b + 32);
    lower[0xA8] = static_cast<char>(0xB8);
    return lower;
  }();
  return table;
}

std::string lowered(std::string text) {
  const auto& lower = lower_case();
  for (auto& c : text) c = lower[static_cast<unsigned char>(c)];
  return text;
}

// The columns' separator is no text either.
bool is_space(char c) { return c == '\x01' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::vector<std::string> words_of(const std::string& filter) {
  std::vector<std::string> words;
  std::string word;
  for (char c : filter + ' ') {
    if (!is_space(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(lowered(std::move(word)));
      word.clear();
    }
  }
  return words;
}

// The columns a filter searches, joined by a byte no word holds, so a word
// never matches across two columns.
std::string searched_text(const TMassLogIn& row) {
  std::string text = row[user_column::full_name];
  for (auto column : {user_column::class_name, user_column::role, user_column::login, user_column::password}) {
    text += '\x01';
    text += row[column];
  }
  return lowered(std::move(text));
}

bool passes(const TMassLogIn& row, const std::vector<std::string>& words) {
  if (words.empty()) return true;
  const auto text = searched_text(row);
  return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

}  // namespace

user_list_window window_of(const user_rows& rows, const user_list_query& query) {
  const auto words = words_of(query.filter);
  user_list_window window;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!passes(rows[i], words)) continue;
    if (window.matching >= query.from && window.rows.size() < query.count) window.rows.push_back(i);
    ++window.matching;
  }
  return window;
}

}  // namespace velmira
