// A participant process for the two-process discovery test: creates a
// runtime and a writer on topic "probe/NAME", waits for a peer and for the
// peer's writer "probe/PEER" in its SEDP cache, and reports what it saw. Then
// it leaves a file NAME in DIR and waits for the file PEER there, so neither
// process ends before the other has seen it. Every wait is bounded.
//
//   peer_probe DOMAIN NAME PEER WAIT_MS DIR

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "trellic/trellic-c/handles.hpp"
namespace {

// Polls the runtime's SEDP cache for a publication of topic from another
// participant, for at most wait.
bool wait_for_remote_publication(trellic_dcps::runtime::DcpsRuntime& runtime, const std::string& topic,
                                 std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    for (const auto& publication : runtime.discovered_publications()) {
      if (publication.endpoint_guid.prefix != runtime.guid_prefix() && publication.topic_name == topic) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: peer_probe DOMAIN NAME PEER WAIT_MS DIR\n");
    return 2;
  }
  const auto domain = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const std::string name = argv[2];
  const std::string peer = argv[3];
  const std::chrono::milliseconds wait(std::strtoull(argv[4], nullptr, 10));
  const std::filesystem::path dir = argv[5];

  std::unique_ptr<trellic::TrellicRuntime> runtime(trellic_runtime_create(domain));
  if (!runtime) {
    std::printf("runtime_create failed\n");
    return 1;
  }
  const std::string topic = "probe/" + name;
  std::unique_ptr<trellic::TrellicWriter> writer(trellic_writer_create(runtime.get(), topic.c_str(), "Probe", 1));
  if (!writer) {
    std::printf("writer_create failed\n");
    return 1;
  }

  const std::int32_t peers = trellic_runtime_wait_for_peers(runtime.get(), 1, static_cast<std::uint64_t>(wait.count()));
  std::printf("wait_for_peers: %d\n", peers);
  std::fflush(stdout);
  if (peers != 0) return 1;

  const std::string peer_topic = "probe/" + peer;
  if (!wait_for_remote_publication(*runtime->runtime, peer_topic, wait)) {
    std::printf("no peer writer\n");
    return 1;
  }
  std::printf("peer writer: %s\n", peer_topic.c_str());
  std::fflush(stdout);

  std::ofstream(dir / name).put('\n');
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!std::filesystem::exists(dir / peer)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::printf("peer never finished\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Writer handles go before the runtime handle.
  writer.reset();
  runtime.reset();
  return 0;
}
