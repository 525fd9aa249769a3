#include "ui/console_access.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/address_list.hpp"
#include "support/case_name.hpp"
#include "support/temp_dir.hpp"

namespace velmira {
namespace {

using namespace std::chrono_literals;
using testing::temp_dir;

bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// --- the key file -----------------------------------------------------------

TEST(ConsoleKeyFile, MissingFileIsCreatedWithRandomHexAndOwnerOnlyMode) {
  temp_dir dir;
  auto key = load_or_create_console_key(dir.path());
  EXPECT_EQ(key.size(), 64u);
  EXPECT_TRUE(is_lower_hex(key)) << key;
  EXPECT_EQ(dir.read("console.key"), key + "\n");

  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "console.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // The next start reads the same key instead of making another.
  EXPECT_EQ(load_or_create_console_key(dir.path()), key);
  EXPECT_EQ(dir.read("console.key"), key + "\n");
}

TEST(ConsoleKeyFile, EachNewKeyIsDifferent) {
  temp_dir first, second;
  EXPECT_NE(load_or_create_console_key(first.path()), load_or_create_console_key(second.path()));
}

struct key_file_case {
  const char* name;
  std::string content;
  std::string key;  // empty: loading must fail
};

class ConsoleKeyFileContent : public ::testing::TestWithParam<key_file_case> {};

TEST_P(ConsoleKeyFileContent, TakesTheFirstLineOrRefuses) {
  temp_dir dir;
  dir.write("console.key", GetParam().content);
  if (GetParam().key.empty()) {
    try {
      load_or_create_console_key(dir.path());
      FAIL() << "accepted " << GetParam().content;
    } catch (const console_key_error& e) {
      std::string text = e.what();
      EXPECT_NE(text.find("16 printable ASCII"), std::string::npos) << text;
    }
  } else {
    EXPECT_EQ(load_or_create_console_key(dir.path()), GetParam().key);
  }
  // The operator's file is never replaced, good or bad.
  EXPECT_EQ(dir.read("console.key"), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleKeyFileContent,
    ::testing::Values(key_file_case{"LineFeedEnded", "operator-key-16c\n", "operator-key-16c"},
                      key_file_case{"CrLfEnded", "operator-key-16c\r\n", "operator-key-16c"},
                      key_file_case{"Unterminated", "operator-key-16c", "operator-key-16c"},
                      key_file_case{"SymbolsAndASecondLine", "!~longer#key{with}symbols\nsecond line\n",
                                    "!~longer#key{with}symbols"},
                      key_file_case{"FifteenCharacters", "operator-key-15\n", ""},
                      key_file_case{"EmptyFile", "", ""},
                      key_file_case{"EmptyFirstLine", "\noperator-key-16c\n", ""},
                      key_file_case{"Spaces", "operator key with spaces\n", ""},
                      key_file_case{"Tab", "operator-key-16c\t\n", ""},
                      key_file_case{"DeleteCharacter", "operator\x7Fkey-16chars\n", ""},
                      key_file_case{"NonAscii", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-operator-key\n", ""}),
    testing::by_name);

TEST(ConsoleKeyFile, UnwritableDataDirectoryIsAnError) {
  temp_dir dir;
  EXPECT_THROW(load_or_create_console_key(dir.path() / "missing"), console_key_error);
}

// --- the building blocks ----------------------------------------------------

struct equal_case {
  const char* name;
  std::string a, b;
  bool equal;
};

class ConstantTimeEqual : public ::testing::TestWithParam<equal_case> {};

TEST_P(ConstantTimeEqual, AgreesWithPlainEquality) {
  EXPECT_EQ(constant_time_equal(GetParam().a, GetParam().b), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantTimeEqual,
    ::testing::Values(equal_case{"Same", "abc", "abc", true}, equal_case{"BothEmpty", "", "", true},
                      equal_case{"LastDiffers", "abc", "abd", false}, equal_case{"FirstDiffers", "abc", "xbc", false},
                      equal_case{"SecondShorter", "abc", "ab", false}, equal_case{"FirstShorter", "ab", "abc", false},
                      equal_case{"FirstRepeatsTheSecond", "abcabc", "abc", false},
                      equal_case{"FirstEmpty", "", "a", false}, equal_case{"SecondEmpty", "a", "", false}),
    testing::by_name);

TEST(CookieValues, FindsTheNamedCookieAmongOthers) {
  EXPECT_EQ(cookie_values("a=1; velmira_session=tok; b=2", "velmira_session"),
            std::vector<std::string>{"tok"});
  EXPECT_EQ(cookie_values("velmira_session=one;velmira_session=\"two\"", "velmira_session"),
            (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(cookie_values("xvelmira_session=tok; velmira_session_x=tok; velmira_session",
                            "velmira_session")
                  .empty());
  EXPECT_TRUE(cookie_values("", "velmira_session").empty());
}

struct host_case {
  const char* name;
  std::string host;
  std::string listen_address;
  std::uint16_t port;
  bool names_console;
  std::vector<std::string> machine_names = {};
};

class HostCheck : public ::testing::TestWithParam<host_case> {};

const std::vector<std::string> school_machine = {"server-7", "192.168.1.5", "fe80::1"};

TEST_P(HostCheck, AcceptsOnlyTheConsoleItself) {
  const auto& c = GetParam();
  EXPECT_EQ(host_names_console(c.host, c.listen_address, c.port, c.machine_names), c.names_console)
      << c.host << " for " << c.listen_address << ":" << c.port;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCheck,
    ::testing::Values(host_case{"ListenAddressAndPort", "192.168.1.5:7080", "192.168.1.5", 7080, true},
                      host_case{"LocalhostWithPort", "localhost:7080", "192.168.1.5", 7080, true},
                      host_case{"LocalhostInOtherCase", "LocalHost:7080", "192.168.1.5", 7080, true},
                      host_case{"LoopbackV4WithPort", "127.0.0.1:7080", "192.168.1.5", 7080, true},
                      host_case{"LoopbackV6WithPort", "[::1]:7080", "192.168.1.5", 7080, true},
                      host_case{"LoopbackV4ListenAddress", "127.0.0.1:7080", "127.0.0.1", 7080, true},
                      host_case{"LoopbackV6ListenAddress", "[::1]:7080", "::1", 7080, true},
                      host_case{"LinkLocalV6ListenAddress", "[fe80::1]:7080", "fe80::1", 7080, true},
                      host_case{"WildcardListenAddress", "0.0.0.0:7080", "0.0.0.0", 7080, true},
                      host_case{"LocalhostWithoutPortOn80", "localhost", "127.0.0.1", 80, true},
                      host_case{"LoopbackV6WithoutPortOn80", "[::1]", "127.0.0.1", 80, true},
                      host_case{"LoopbackWithoutListenAddress", "[::1]:7080", "", 7080, true},
                      // a console on every address, reached from another PC
                      host_case{"WildcardMachineName", "server-7:7443", "0.0.0.0", 7443, true, school_machine},
                      host_case{"WildcardMachineNameInOtherCase", "SERVER-7:7443", "0.0.0.0", 7443, true,
                                school_machine},
                      host_case{"WildcardMachineAddress", "192.168.1.5:7443", "0.0.0.0", 7443, true, school_machine},
                      host_case{"V6WildcardMachineAddress", "[fe80::1]:7443", "::", 7443, true, school_machine},
                      host_case{"WildcardMachineNameWrongPort", "server-7:7444", "0.0.0.0", 7443, false,
                                school_machine},
                      host_case{"WildcardOtherName", "evil.example:7443", "0.0.0.0", 7443, false, school_machine},
                      host_case{"WildcardOtherAddress", "192.168.1.6:7443", "::", 7443, false, school_machine},
                      host_case{"WildcardV6AddressWithoutBrackets", "fe80::1:7443", "::", 7443, false, school_machine},
                      host_case{"MachineNamesOnlyForAWildcard", "server-7:7443", "192.168.1.5", 7443, false,
                                school_machine},
                      // wrong port, or a port left out that is not 80
                      host_case{"WrongPort", "192.168.1.5:7081", "192.168.1.5", 7080, false},
                      host_case{"LocalhostWrongPort", "localhost:7081", "192.168.1.5", 7080, false},
                      host_case{"LocalhostWithoutPortOffPort80", "localhost", "192.168.1.5", 7080, false},
                      // other hosts: a rebound name, another address
                      host_case{"OtherName", "evil.example:7080", "192.168.1.5", 7080, false},
                      host_case{"NameBeginningWithLocalhost", "localhost.evil.example:7080", "127.0.0.1", 7080, false},
                      host_case{"OtherAddress", "192.168.1.6:7080", "192.168.1.5", 7080, false},
                      host_case{"PortOnly", ":7080", "", 7080, false},
                      host_case{"Empty", "", "192.168.1.5", 7080, false},
                      // malformed
                      host_case{"V6WithoutBrackets", "::1:7080", "::1", 7080, false},
                      host_case{"UnclosedBracket", "[::1:7080", "::1", 7080, false},
                      host_case{"TextAfterTheBracket", "[::1]x:7080", "::1", 7080, false},
                      host_case{"EmptyPort", "127.0.0.1:", "127.0.0.1", 7080, false},
                      host_case{"TextAfterThePort", "127.0.0.1:7080x", "127.0.0.1", 7080, false},
                      host_case{"UserinfoAfterThePort", "127.0.0.1:7080@evil", "127.0.0.1", 7080, false},
                      host_case{"PortOverflowingToTheListenPort", "127.0.0.1:72160", "127.0.0.1", 6624, false}),
    testing::by_name);

TEST(ConsoleMachineNames, AreTheMachinesNameAndAddressesForAWildcardOnly) {
  for (const char* wildcard : {"0.0.0.0", "::"}) {
    auto names = console_machine_names(wildcard);
    EXPECT_THAT(names, ::testing::Contains("127.0.0.1")) << wildcard;
    EXPECT_THAT(names, ::testing::Contains(host_name())) << wildcard;
  }
  EXPECT_THAT(console_machine_names("127.0.0.1"), ::testing::IsEmpty());
  EXPECT_THAT(console_machine_names("192.168.1.5"), ::testing::IsEmpty());
}

// --- console_access ---------------------------------------------------------

const std::string operator_key = "operator-key-0123456789";
const std::string console_host = "192.168.1.5:7080";

class ConsoleAccess : public ::testing::Test {
 protected:
  console_access_options options(std::size_t max_addresses = 10000, std::size_t max_sessions = 256) {
    console_access_options o;
    o.key = operator_key;
    o.listen_address = "192.168.1.5";
    o.port = 7080;
    o.clock = [this] { return now_; };
    o.max_tracked_addresses = max_addresses;
    o.max_sessions = max_sessions;
    return o;
  }

  static console_request_facts request(std::string method, std::string path) {
    console_request_facts r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.host = console_host;
    r.peer = "127.0.0.1";
    return r;
  }
  static console_request_facts with_bearer(console_request_facts r, const std::string& key) {
    r.authorization = "Bearer " + key;
    return r;
  }
  static console_request_facts with_session(console_request_facts r, const std::string& token) {
    r.cookie = "velmira_session=" + token;
    return r;
  }

  std::string log_in(console_access& access) {
    auto outcome = access.log_in(operator_key, "127.0.0.1");
    EXPECT_EQ(outcome.result, login_outcome::ok);
    return outcome.token;
  }

  void fail_log_ins(console_access& access, const std::string& peer, int times) {
    for (int i = 0; i < times; ++i) {
      EXPECT_EQ(access.log_in("not-the-key-at-all", peer).result, login_outcome::wrong_key);
    }
  }

  std::chrono::steady_clock::time_point now_{std::chrono::hours{1000}};
};

TEST_F(ConsoleAccess, RefusesAnInvalidKey) {
  auto o = options();
  o.key = "short";
  EXPECT_THROW(console_access{o}, std::invalid_argument);
}

TEST_F(ConsoleAccess, LogInWithTheKeyGivesAFreshSessionToken) {
  console_access access(options());
  auto first = log_in(access);
  auto second = log_in(access);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_TRUE(is_lower_hex(first)) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(access.check(with_session(request("GET", "/api/state"), first)),
            access_verdict::allowed);
  EXPECT_EQ(access.check(with_session(request("GET", "/api/state"), second)),
            access_verdict::allowed);
}

TEST_F(ConsoleAccess, LogInWithAWrongKeyGivesNothing) {
  console_access access(options());
  for (std::string wrong : {std::string(), operator_key.substr(0, operator_key.size() - 1),
                            operator_key + "x", std::string("Operator-key-0123456789"), " " + operator_key}) {
    auto outcome = access.log_in(wrong, "127.0.0.1");
    EXPECT_EQ(outcome.result, login_outcome::wrong_key) << wrong;
    EXPECT_TRUE(outcome.token.empty()) << wrong;
  }
}

TEST_F(ConsoleAccess, SessionCookieIsHttpOnlyStrictForTheWholeSiteAndSecureOverTls) {
  EXPECT_EQ(console_access::session_cookie("abc123", false),
            "velmira_session=abc123; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_EQ(console_access::session_cookie("abc123", true),
            "velmira_session=abc123; HttpOnly; SameSite=Strict; Path=/; Secure");
  EXPECT_EQ(console_access::expired_session_cookie(true),
            "velmira_session=; HttpOnly; SameSite=Strict; Path=/; Secure; Max-Age=0");
}

struct bearer_case {
  const char* name;
  std::string authorization;
  access_verdict verdict;
};

class ConsoleAccessBearer : public ConsoleAccess,
                            public ::testing::WithParamInterface<bearer_case> {};

TEST_P(ConsoleAccessBearer, NeedsTheExactKey) {
  console_access access(options());
  for (std::string method : {"GET", "POST"}) {
    auto r = request(method, "/api/state");
    r.authorization = GetParam().authorization;
    EXPECT_EQ(access.check(r), GetParam().verdict) << method << " " << r.authorization;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleAccessBearer,
    ::testing::Values(bearer_case{"ExactKey", "Bearer " + operator_key, access_verdict::allowed},
                      bearer_case{"LowerCaseScheme", "bearer " + operator_key, access_verdict::allowed},
                      bearer_case{"KeyWithMore", "Bearer " + operator_key + "x", access_verdict::unauthorised},
                      bearer_case{"KeyMissingItsLastCharacter", "Bearer operator-key-012345678",
                                  access_verdict::unauthorised},
                      bearer_case{"KeyInOtherCase", "Bearer OPERATOR-KEY-0123456789", access_verdict::unauthorised},
                      bearer_case{"EmptyKey", "Bearer ", access_verdict::unauthorised},
                      bearer_case{"BasicScheme", "Basic " + operator_key, access_verdict::unauthorised},
                      bearer_case{"NoScheme", operator_key, access_verdict::unauthorised},
                      bearer_case{"NoHeader", "", access_verdict::unauthorised}),
    testing::by_name);

TEST_F(ConsoleAccess, CookieCountsOnlyWhileItsSessionLives) {
  console_access access(options());
  auto token = log_in(access);
  auto other = log_in(access);
  auto get = request("GET", "/api/state");

  EXPECT_EQ(access.check(with_session(get, token)), access_verdict::allowed);
  auto among_others = get;
  among_others.cookie = "theme=dark; velmira_session=" + token + "; lang=ru";
  EXPECT_EQ(access.check(among_others), access_verdict::allowed);

  EXPECT_EQ(access.check(with_session(get, std::string(64, '0'))), access_verdict::unauthorised);
  EXPECT_EQ(access.check(with_session(get, "")), access_verdict::unauthorised);
  auto wrong_name = get;
  wrong_name.cookie = "session=" + token;
  EXPECT_EQ(access.check(wrong_name), access_verdict::unauthorised);

  access.log_out("lang=ru; velmira_session=" + token);
  EXPECT_EQ(access.check(with_session(get, token)), access_verdict::unauthorised);
  // Logging out one browser leaves the others in.
  EXPECT_EQ(access.check(with_session(get, other)), access_verdict::allowed);
}

TEST_F(ConsoleAccess, OldestSessionsEndBeyondTheCap) {
  console_access access(options(10000, 2));
  auto first = log_in(access);
  auto second = log_in(access);
  auto third = log_in(access);
  auto get = request("GET", "/api/state");
  EXPECT_EQ(access.check(with_session(get, first)), access_verdict::unauthorised);
  EXPECT_EQ(access.check(with_session(get, second)), access_verdict::allowed);
  EXPECT_EQ(access.check(with_session(get, third)), access_verdict::allowed);
}

struct cross_site_case {
  const char* name;
  std::string method;
  bool by_cookie;
  std::string x_velmira;
  access_verdict verdict;
};

class ConsoleAccessCrossSite : public ConsoleAccess,
                               public ::testing::WithParamInterface<cross_site_case> {};

TEST_P(ConsoleAccessCrossSite, CookieChangesNeedTheCustomHeader) {
  console_access access(options());
  auto token = log_in(access);
  const auto& c = GetParam();
  auto r = request(c.method, "/api/bells");
  r = c.by_cookie ? with_session(r, token) : with_bearer(r, operator_key);
  r.x_velmira = c.x_velmira;
  EXPECT_EQ(access.check(r), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleAccessCrossSite,
    ::testing::Values(cross_site_case{"CookiePostWithoutHeader", "POST", true, "", access_verdict::forbidden},
                      cross_site_case{"CookiePostWithHeaderZero", "POST", true, "0", access_verdict::forbidden},
                      cross_site_case{"CookiePostWithHeader", "POST", true, "1", access_verdict::allowed},
                      cross_site_case{"CookieDeleteWithoutHeader", "DELETE", true, "", access_verdict::forbidden},
                      cross_site_case{"CookieGet", "GET", true, "", access_verdict::allowed},
                      cross_site_case{"CookieHead", "HEAD", true, "", access_verdict::allowed},
                      cross_site_case{"BearerPost", "POST", false, "", access_verdict::allowed},
                      cross_site_case{"BearerDelete", "DELETE", false, "", access_verdict::allowed}),
    testing::by_name);

TEST_F(ConsoleAccess, LogoutByCookieNeedsTheCustomHeaderToo) {
  console_access access(options());
  auto logout = with_session(request("POST", "/api/logout"), log_in(access));
  EXPECT_EQ(access.check(logout), access_verdict::forbidden);
}

TEST_F(ConsoleAccess, LogInRequestNeedsOnlyTheRightHost) {
  console_access access(options());
  EXPECT_EQ(access.check(request("POST", "/api/login")), access_verdict::allowed);
  EXPECT_EQ(access.check(request("POST", "/api/login?next=1")), access_verdict::allowed);
  EXPECT_EQ(access.check(request("GET", "/api/login")), access_verdict::unauthorised);
  EXPECT_EQ(access.check(request("POST", "/api/login/x")), access_verdict::unauthorised);
  auto elsewhere = request("POST", "/api/login");
  elsewhere.host = "evil.example:7080";
  EXPECT_EQ(access.check(elsewhere), access_verdict::misdirected);
}

TEST_F(ConsoleAccess, HostIsCheckedBeforeAnyCredential) {
  console_access access(options());
  auto token = log_in(access);
  for (std::string host : {std::string("localhost:7080"), std::string("127.0.0.1:7080"),
                           std::string("[::1]:7080"), console_host}) {
    auto r = with_bearer(request("GET", "/api/state"), operator_key);
    r.host = host;
    EXPECT_EQ(access.check(r), access_verdict::allowed) << host;
  }
  for (std::string host : {"", "evil.example:7080", "localhost:7081", "192.168.1.5"}) {
    auto by_key = with_bearer(request("GET", "/api/state"), operator_key);
    by_key.host = host;
    EXPECT_EQ(access.check(by_key), access_verdict::misdirected) << host;
    auto by_cookie = with_session(request("GET", "/api/state"), token);
    by_cookie.host = host;
    EXPECT_EQ(access.check(by_cookie), access_verdict::misdirected) << host;
  }
}

// --- the throttle -----------------------------------------------------------

TEST_F(ConsoleAccess, TenFailuresThrottleTheAddressUntilTheMinuteIsOver) {
  console_access access(options());
  auto start = now_;
  fail_log_ins(access, "10.0.0.7", 5);
  now_ = start + 40s;
  fail_log_ins(access, "10.0.0.7", 5);

  now_ = start + 59s;
  auto refused = access.log_in(operator_key, "10.0.0.7");
  EXPECT_EQ(refused.result, login_outcome::throttled);
  EXPECT_TRUE(refused.token.empty());
  EXPECT_EQ(access.log_in("not-the-key-at-all", "10.0.0.7").result, login_outcome::throttled);
  // Another address is not held back.
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.8").result, login_outcome::ok);

  // The minute runs from the first failure, not the last.
  now_ = start + 60s;
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.7").result, login_outcome::ok);
}

TEST_F(ConsoleAccess, WrongBearerKeysCountLikeFailedLogIns) {
  console_access access(options());
  auto guess = request("GET", "/api/server");
  guess.peer = "10.0.0.7";
  guess.authorization = "Bearer guessed-key-0123456789";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(access.check(guess), access_verdict::unauthorised);
  fail_log_ins(access, "10.0.0.7", 5);

  EXPECT_EQ(access.check(guess), access_verdict::throttled);
  EXPECT_EQ(access.check(with_bearer(guess, operator_key)), access_verdict::throttled);
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.7").result, login_outcome::throttled);
  auto other = with_bearer(request("GET", "/api/server"), operator_key);
  other.peer = "10.0.0.8";
  EXPECT_EQ(access.check(other), access_verdict::allowed);
}

TEST(ThrottleGroup, LoopbackIsOneGroupIpv4AnAddressIpv6ItsSlash64) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "loopback"},
      {"127.0.0.2", "loopback"},
      {"127.255.3.4", "loopback"},
      {"::1", "loopback"},
      {"::ffff:127.0.0.9", "loopback"},
      {"10.0.0.7", "10.0.0.7"},
      {"::ffff:10.0.0.7", "10.0.0.7"},
      {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:bbbb:cccc:dddd:eeee", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
  };
  for (const auto& [peer, group] : cases) EXPECT_EQ(throttle_group(peer), group) << peer;
}

TEST_F(ConsoleAccess, GuessesRotatedOverAGroupsAddressesCountTogether) {
  console_access access(options());
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(access.log_in("not-the-key-at-all", "127.0.0." + std::to_string(2 + i)).result, login_outcome::wrong_key);
  }
  EXPECT_EQ(access.log_in(operator_key, "127.0.0.1").result, login_outcome::throttled);
  EXPECT_EQ(access.log_in(operator_key, "::1").result, login_outcome::throttled);
  fail_log_ins(access, "2001:db8::1", 5);
  fail_log_ins(access, "2001:db8::2", 5);
  EXPECT_EQ(access.log_in(operator_key, "2001:db8::3").result, login_outcome::throttled);
  EXPECT_EQ(access.log_in(operator_key, "2001:db8:0:1::3").result, login_outcome::ok) << "another /64";
}

TEST_F(ConsoleAccess, ASessionGivenBeforeKeepsWorkingWhileItsGroupIsThrottled) {
  console_access access(options());
  auto token = access.log_in(operator_key, "127.0.0.1").token;
  fail_log_ins(access, "127.0.0.1", 10);
  auto with_cookie = request("POST", "/api/server/clear_log");
  with_cookie.cookie = std::string(console_session_cookie_name) + "=" + token;
  with_cookie.x_velmira = "1";
  EXPECT_EQ(access.check(with_cookie), access_verdict::allowed);
  EXPECT_EQ(access.check(with_bearer(request("GET", "/api/server"), operator_key)), access_verdict::throttled);
}

TEST_F(ConsoleAccess, NineFailuresDoNotThrottle) {
  console_access access(options());
  fail_log_ins(access, "10.0.0.7", 9);
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.7").result, login_outcome::ok);
}

TEST_F(ConsoleAccess, FailuresInAnEarlierMinuteAreForgotten) {
  console_access access(options());
  auto start = now_;
  fail_log_ins(access, "10.0.0.7", 9);
  now_ = start + 60s;
  fail_log_ins(access, "10.0.0.7", 9);
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.7").result, login_outcome::ok);
  fail_log_ins(access, "10.0.0.7", 1);
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.7").result, login_outcome::throttled);
}

TEST_F(ConsoleAccess, SuccessesNeitherCountNorForgive) {
  console_access access(options());
  for (int i = 0; i < 20; ++i) log_in(access);
  fail_log_ins(access, "127.0.0.1", 9);
  log_in(access);
  fail_log_ins(access, "127.0.0.1", 1);
  EXPECT_EQ(access.log_in(operator_key, "127.0.0.1").result, login_outcome::throttled);
}

TEST_F(ConsoleAccess, ThrottleForgetsTheOldestAddressBeyondTheCap) {
  console_access access(options(3));
  auto start = now_;
  fail_log_ins(access, "10.0.0.1", 10);
  now_ = start + 1s;
  fail_log_ins(access, "10.0.0.2", 1);
  now_ = start + 2s;
  fail_log_ins(access, "10.0.0.3", 1);
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.1").result, login_outcome::throttled);
  now_ = start + 3s;
  fail_log_ins(access, "10.0.0.4", 10);
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.1").result, login_outcome::ok);
  EXPECT_EQ(access.log_in(operator_key, "10.0.0.4").result, login_outcome::throttled);
}

TEST_F(ConsoleAccess, SharedByManyThreads) {
  console_access access(options());
  constexpr int threads = 4, rounds = 200;
  std::vector<std::vector<std::string>> tokens(threads);
  std::vector<int> refused(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        auto outcome = access.log_in(operator_key, "127.0.0.1");
        auto r = with_session(request("GET", "/api/state"), outcome.token);
        if (access.check(r) != access_verdict::allowed) ++refused[t];
        access.log_in("wrong-key-wrong-key", "10.9.9." + std::to_string(t));
        tokens[t].push_back(outcome.token);
        access.log_out("velmira_session=" + outcome.token);
      }
    });
  }
  for (auto& thread : pool) thread.join();
  std::set<std::string> distinct;
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(refused[t], 0);
    distinct.insert(tokens[t].begin(), tokens[t].end());
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * rounds));
}

}  // namespace
}  // namespace velmira
