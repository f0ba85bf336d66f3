// The recorder bridge's peak resident memory (VmHWM) and processor time
// under a flood of endpoint announcements: PARTICIPANTS forged participants
// (default 1,024) on another host (a network namespace behind a veth link),
// each announced from an address of its own, each then announcing 256
// publications of about 4 KiB (1 MiB of announcements a participant), on a
// topic the bridge does not record. The bridge keeps announcements to its
// budgets (1 MiB a participant, 64 MiB in all); this shows what it holds
// for them. Starts a participant, so run it in a namespace of its own:
//   scripts/netns-run build/release/bench/sedp-flood/sedp_flood_bench [PARTICIPANTS]
// Prints the figures after the flood and after 5 s more.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/sedp_flood.hpp"

namespace {

using namespace std::chrono_literals;
namespace forge = trellic_recorder_bridge::testing;

constexpr int kDomain = 7;

void print(const char* when, const forge::BackgroundProgram& bridge) {
  std::printf("%-22s VmHWM %7.1f MB  processor time %6.1f s\n", when,
              static_cast<double>(bridge.peak_resident_bytes()) / 1e6,
              static_cast<double>(bridge.cpu_time().count()) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t participants = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : forge::FloodingHost::kParticipants;
  const auto host = forge::FloodingHost::make();
  if (!host) {
    std::fprintf(stderr, "sedp_flood_bench: no second network namespace can be made (run it in scripts/netns-run)\n");
    return 1;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("sedp-flood-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  int status = 0;
  {
    forge::BackgroundProgram bridge({TRELLIC_RECORDER_BRIDGE, "--out", (dir / "flood.trlcrec").string(), "--domain",
                                     std::to_string(kDomain), "--topic", "bench/recorded:Recorded"},
                                    (dir / "bridge.err").string());
    const auto port = bridge.wait_for_line("recording... (Ctrl-C zum stoppen)", 20s)
                          ? forge::metatraffic_port_on(kDomain)
                          : std::nullopt;
    if (!port) {
      std::fprintf(stderr, "sedp_flood_bench: the bridge did not start\n");
      status = 1;
    } else {
      print("before the flood", bridge);
      const auto start = std::chrono::steady_clock::now();
      const std::size_t sent = host->send(*port, {.participants = participants,
                                                  .publications_each = 256,
                                                  .topic = "bench/flooded",
                                                  .type = "Flooded",
                                                  .user_data_bytes = 4'000,
                                                  .bytes_per_second = 200'000'000});
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%zu participants x 256 publications of 4 KiB: %zu datagrams in %.1f s\n", participants, sent,
                  seconds);
      print("after the flood", bridge);
      std::this_thread::sleep_for(5s);
      print("5 s later", bridge);
    }
    bridge.send(SIGINT);
    if (!bridge.wait(30s)) status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
