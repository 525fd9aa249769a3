/*
 * Turns the settings page into the log-in greeting's named values, joins them into two
 * "$"-terminated parts, and names the values that differ from the greeting in force. Both building
 * and comparing go by position, so the order greeting_values gives is the order clients see.
 */
#include "core/greeting.hpp"

#include "core/fields.hpp"

namespace velmira {

namespace {
// soob_connect1 holds the first seven fields, soob_connect2 the rest.
constexpr std::size_t first_part_size = 7;
}  // namespace

greeting_fields greeting_values(const settings_page& page, const std::string& organisation,
                                const std::string& calendar_off_flag) {
  // The order of these entries decides which part each value lands in: build_greeting splits at
  // the seventh, so reordering moves values between soob_connect1 and soob_connect2.
  return {
      {"client_version", page.client_version},
      {"data_http_port", page.data_http_port},
      {"file_server_port", page.file_server_port},
      {"phone", page.phone},
      {"site", page.site},
      {"email", page.email},
      {"vk", page.vk},
      {"http_login", page.http_login},
      {"http_password", page.http_password},
      {"organisation", CodOrg(organisation)},
      {"calendar_on", page.calendar_on ? "1" : calendar_off_flag},
  };
}

greeting build_greeting(const greeting_fields& fields) {
  greeting g;
  // With these eleven values, indices 0 to 6 (client_version to vk) go to soob_connect1 and the
  // four from http_login on to soob_connect2.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    (i < first_part_size ? g.soob_connect1 : g.soob_connect2) += fields[i].second + "$";
  }
  return g;
}

greeting build_greeting(const settings_page& page, const std::string& organisation,
                        const std::string& calendar_off_flag) {
  return build_greeting(greeting_values(page, organisation, calendar_off_flag));
}

std::vector<std::string> changed_greeting_fields(const greeting_fields& in_force, const greeting_fields& now) {
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < now.size(); ++i) {
    // Matched by position, not name: a value past the end of in_force counts as changed, while
    // values that only in_force has are not reported.
    if (i >= in_force.size() || in_force[i].second != now[i].second) changed.push_back(now[i].first);
  }
  return changed;
}

}  // namespace velmira
