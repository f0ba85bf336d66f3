#pragma once

// The test's network namespace made a host with two interfaces: loopback and
// d0 (10.9.0.1/24), one end of a veth pair whose other end, d1, is up beside
// it without an address (nothing sent by d0 leaves the namespace). Its routes
// are the test's to set: the multicast route, the default route, and a table
// of their own for the processes of one other user (policy routing by uid).

#include <string>
#include <vector>

namespace trellic_interop {

inline constexpr const char* kSecondAddress = "10.9.0.1";
inline constexpr const char* kSecondInterface = "d0";

// The other user's processes look routes up in this table first.
inline constexpr const char* kOtherUserTable = "100";
inline constexpr int kOtherUser = 4242;

// Runs `ip` with arguments; false when it fails.
bool run_ip(std::vector<std::string> arguments);

// Adds d0 and its address once, in a namespace the test made for itself
// (never in the namespace of the host's first process); false when that is
// not where it runs or the interface cannot be made.
bool add_second_interface();

// The launcher (see with_launcher) that runs a program as kOtherUser:
// setpriv, by its full path.
std::vector<std::string> as_other_user();

// Whether the programs can run as kOtherUser here: not where the namespace
// maps only the caller's uid, nor where that user cannot reach them.
bool other_user_can_run(const std::vector<std::string>& programs);

}  // namespace trellic_interop
