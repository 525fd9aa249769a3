#pragma once
// The two pre-joined parts of the log-in reply, built from the settings at
// start-up and on a switch to local mode only.
#include <string>
#include <utility>
#include <vector>

#include "core/settings_page.hpp"

namespace velmira {

struct greeting {
  std::string soob_connect1;  // fields 1-7, each followed by "$"
  std::string soob_connect2;  // fields 9-12, each followed by "$"
};

// The greeting's values one by one, each named as the console names its
// setting ("phone", "calendar_on", …), in greeting order.
using greeting_fields = std::vector<std::pair<std::string, std::string>>;

// `calendar_off_flag` is what the calendar field holds while the schedule is
// off: "0" at start-up, empty on a switch to local mode.
greeting_fields greeting_values(const settings_page& page, const std::string& organisation,
                                const std::string& calendar_off_flag);
greeting build_greeting(const greeting_fields& fields);
greeting build_greeting(const settings_page& page, const std::string& organisation,
                        const std::string& calendar_off_flag);

// The names of the fields whose values differ, in greeting order: what
// clients would see only once the greeting is built again.
std::vector<std::string> changed_greeting_fields(const greeting_fields& in_force, const greeting_fields& now);

}  // namespace velmira
