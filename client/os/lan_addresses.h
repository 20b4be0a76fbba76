// The machine's own addresses on its networks, for telling where a page
// bound to all addresses can be reached. Only lan_addresses_posix.cpp knows
// the call (getifaddrs).
#pragma once
#include <string>
#include <vector>

namespace orvanta::desktop {

// The IPv4 addresses of the interfaces that are up, loopback aside.
std::vector<std::string> LanAddresses();

}  // namespace orvanta::desktop
