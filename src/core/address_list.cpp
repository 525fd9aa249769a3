/*
 * Lists the machine's interface addresses as text through getifaddrs and inet_ntop, and reads its
 * host name with gethostname.
 */
#include "core/address_list.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

namespace velmira {

std::vector<std::string> local_addresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  // A failure of getifaddrs gives an empty list.
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    int family = i->ifa_addr->sa_family;
    // Families other than IPv4 and IPv6 give nullptr and are skipped.
    const void* raw = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr)
                      : family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr)
                                           : nullptr;
    if (raw != nullptr && inet_ntop(family, raw, text, sizeof text) != nullptr) {
      addresses.emplace_back(text);
    }
  }
  freeifaddrs(list);
  return addresses;
}

std::string host_name() {
  std::array<char, 256> name{};
  // One byte is held back and the buffer starts zeroed, so a truncated name stays terminated.
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

}  // namespace velmira
