/*
 * Checks that build_greeting joins fields of a settings_page into two "$"-terminated strings.
 * soob_connect1 holds the client version, the data HTTP port, the file-server port, phone, site,
 * email and vk. soob_connect2 holds the HTTP login and password, a field for the organisation name
 * and a calendar flag. The fixture fills every field, including the main TCP port and the admin
 * login, which no expected string contains. Parameterised cases vary the calendar flag against the
 * third argument. Others compare greeting_values before and after one edit, to see which field
 * names changed_greeting_fields reports.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/greeting.hpp"
#include "core/settings_page.hpp"
#include "core/text_codec.hpp"
#include "support/case_name.hpp"

namespace velmira {
namespace {

class Greeting : public ::testing::Test {
 protected:
  // Every field gets a distinct non-empty value, so a field that is dropped, duplicated or out of
  // place breaks the expected string. The phone's non-ASCII text goes through from_utf8 here and
  // in the expectation, so both sides hold the same bytes.
  Greeting() {
    page.client_version = "2.0.4";
    page.main_tcp_port = "5000";  // never part of the greeting
    page.data_http_port = "8080";
    page.file_server_port = "8081";
    page.phone = from_utf8("8 (800) 100-20-30 доб. 5");
    page.site = "school.example";
    page.email = "office@school.example";
    page.vk = "vk.com/school";
    page.http_login = "web";
    page.http_password = "secret";
    page.admin_login = "admin";
  }
  settings_page page;
};

TEST_F(Greeting, FirstPartCarriesVersionPortsAndContactsEachTerminated) {
  // With seven fields in the order version, data port, file port, phone, site, email, vk, the TCP
  // port 5000 never appears.
  auto g = build_greeting(page, "", "0");
  EXPECT_EQ(g.soob_connect1, "2.0.4$8080$8081$" + from_utf8("8 (800) 100-20-30 доб. 5") +
                                 "$school.example$office@school.example$vk.com/school$");
}

TEST_F(Greeting, EmptyFieldsKeepTheirTerminators) {
  settings_page empty;
  auto g = build_greeting(empty, "", "");
  // Seven "$" for the first part and four for the second: with every value empty, each "$" is one
  // field's terminator, so the field count is visible in the string.
  EXPECT_EQ(g.soob_connect1, "$$$$$$$");
  EXPECT_EQ(g.soob_connect2, "$$$$");
}

// calendar_on is set on the page, off_flag is passed as build_greeting's third argument, and field
// is the expected last field of soob_connect2.
struct calendar_case {
  const char* name;
  bool calendar_on;
  std::string off_flag;
  std::string field;
};

class GreetingCalendarFlag : public Greeting, public ::testing::WithParamInterface<calendar_case> {};

TEST_P(GreetingCalendarFlag, SecondPartEndsWithTheCalendarFlag) {
  page.calendar_on = GetParam().calendar_on;
  // The organisation goes in as from_utf8 text, and the expected third field is the fixed string
  // shown for it.
  auto g = build_greeting(page, from_utf8("Школа"), GetParam().off_flag);
  EXPECT_EQ(g.soob_connect2, "web$secret$D8EAEEEBE0$" + GetParam().field + "$");
}

// Read across the cases: a calendar that is on gives "1" whatever the off flag is, while one that
// is off gives the off flag itself, "0" or "".
INSTANTIATE_TEST_SUITE_P(Cases, GreetingCalendarFlag,
                         ::testing::Values(calendar_case{"OnAtStartUp", true, "0", "1"},
                                           calendar_case{"OnAfterLocalMode", true, "", "1"},
                                           // At start-up the flag of a schedule that is off is "0";
                                           // after a switch back to local mode it is empty.
                                           calendar_case{"OffAtStartUp", false, "0", "0"},
                                           calendar_case{"OffAfterLocalMode", false, "", ""}),
                         testing::by_name);

TEST_F(Greeting, EmptyOrganisationGivesAnEmptyField) {
  auto g = build_greeting(page, "", "0");
  // Third field empty; the last field is "0", as in the calendar-off case with off flag "0".
  EXPECT_EQ(g.soob_connect2, "web$secret$$0$");
}

struct change_case {
  const char* name;
  std::function<void(settings_page&)> change;
  std::vector<std::string> changed;
};

class GreetingChanges : public Greeting, public ::testing::WithParamInterface<change_case> {};

TEST_P(GreetingChanges, NameTheFieldsClientsWouldSeeDifferently) {
  // Both snapshots use the same organisation and flag, so only the edit to page can make them
  // differ.
  const auto in_force = greeting_values(page, "", "0");
  GetParam().change(page);
  // The names are compared as an ordered vector, so PhoneAndPassword expects phone before
  // http_password.
  EXPECT_EQ(changed_greeting_fields(in_force, greeting_values(page, "", "0")), GetParam().changed);
}

// Edits to fields outside the greeting, the TCP port and the admin login, must give an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, GreetingChanges,
    ::testing::Values(
        change_case{"Nothing", [](settings_page&) {}, {}},
        change_case{"TcpPortIsNotInTheGreeting", [](settings_page& p) { p.main_tcp_port = "6000"; }, {}},
        change_case{"AdminLoginIsNotInTheGreeting", [](settings_page& p) { p.admin_login = "other"; }, {}},
        change_case{"DataPort", [](settings_page& p) { p.data_http_port = "9090"; }, {"data_http_port"}},
        change_case{"PhoneAndPassword",
                    [](settings_page& p) {
                      p.phone = "112";
                      p.http_password = "new";
                    },
                    {"phone", "http_password"}},
        change_case{"Calendar", [](settings_page& p) { p.calendar_on = true; }, {"calendar_on"}}),
    testing::by_name);

}  // namespace
}  // namespace velmira
