#pragma once
// The part of the user list that one console page shows. A district has
// tens of thousands of users: a page draws, and a reply carries, a window
// of the rows that pass the page's filter, never the whole table.
#include <cstddef>
#include <string>
#include <vector>

#include "users/user_table.hpp"

namespace velmira {

struct user_list_query {
  // Windows-1251 words separated by white space; a row passes when its full
  // name, class, role, login and password together contain every word,
  // letters compared without case. No words: every row passes.
  std::string filter;
  std::size_t from = 0;   // the first passing row in view, counting from 0
  std::size_t count = 0;  // at most this many rows in view
};

struct user_list_window {
  std::size_t matching = 0;       // the rows that pass the filter
  std::vector<std::size_t> rows;  // table indexes of the rows in view, in table order
};

user_list_window window_of(const user_rows& rows, const user_list_query& query);

}  // namespace velmira
