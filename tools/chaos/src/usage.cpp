/*
 * Holds the program's usage text and the helper that reports a usage error. The error goes to
 * standard error, the usage text to standard output, and the helper returns status 2.
 */
#include "usage.hpp"

#include <cstdio>
#include <string>

namespace trellic_chaos {

// The help test counts exactly 30 lines here. It also expects a line to end with " \" exactly on
// the continued lines, so any added, removed or re-wrapped line must be matched there.
const std::string_view kUsage =
    "trellic-chaos \u2014 Chaos-Engineering CLI\n"
    "\n"
    "USAGE:\n"
    "  trellic-chaos proxy --listen ADDR:PORT --forward ADDR:PORT \\\n"
    "            [--loss FRAC] [--burst N] [--duplicate FRAC] \\\n"
    "            [--reorder FRAC] [--jitter MS or LO:HI] \\\n"
    "            [--seed N] [--duration N(ms|s)]\n"
    "\n"
    "  trellic-chaos tc-apply --interface eth0 \\\n"
    "            [--loss FRAC] [--delay 10ms] [--jitter 5ms] \\\n"
    "            [--duplicate FRAC] [--reorder FRAC] [--correlation PCT]\n"
    "\n"
    "  trellic-chaos tc-clear --interface eth0\n"
    "\n"
    "  trellic-chaos partition --group-a 10.0.0.1,10.0.0.2 \\\n"
    "                      --group-b 10.0.0.10 [--duration 30s]\n"
    "  trellic-chaos partition-clear\n"
    "\n"
    "  trellic-chaos endpoint-flap --interface eth0 \\\n"
    "                          [--interval 5s] [--total 60s] [--start-down]\n"
    "\n"
    "EXAMPLES:\n"
    "  # 10% Loss + Burst-2 + 5-15ms Jitter, 60s\n"
    "  trellic-chaos proxy --listen 0.0.0.0:7400 --forward 192.0.2.10:7400 \\\n"
    "            --loss 0.1 --burst 2 --jitter 5ms:15ms --duration 60s\n"
    "\n"
    "  # Linux Network-Chaos auf eth0\n"
    "  sudo trellic-chaos tc-apply --interface eth0 --loss 0.05 --delay 50ms --jitter 10ms\n"
    "  sudo trellic-chaos tc-clear --interface eth0\n"
    "\n";

int usage_error(std::string_view message) {
  // The message is copied into a std::string because a string_view need not be terminated for %s.
  std::fprintf(stderr, "error: %s\n", std::string(message).c_str());
  // fwrite with the explicit size writes the view as it is, without relying on a terminator.
  std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
  return 2;
}

}  // namespace trellic_chaos
