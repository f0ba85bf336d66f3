// Our traffic, captured on the wire, read by an independent RTPS dissector:
// every frame we send must decode without a malformed packet and without an
// expert item of warning level or above (the dissector reports most protocol
// errors at that level), and the capture must hold every kind of traffic the
// test means to cover, the announcements of departing endpoints and
// participants included.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "trellic/foundation/endian.hpp"
#include "trellic/trellic-c/handles.hpp"
#include "peer_process.hpp"
#include "traffic_capture.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kControlVendor = 0x0000;

// An ACKNACK whose bitmap claims 300 bits, beyond the 256 a set may hold:
// the dissector must call it malformed, which shows that the check below can
// fail at all.
void send_malformed_control_datagram() {
  std::vector<std::uint8_t> datagram = {'R', 'T', 'P', 'S', 2, 5, 0, 0};
  datagram.resize(20, 0xEE);
  const std::vector<std::uint8_t> body = [] {
    std::vector<std::uint8_t> b(8, 0);  // reader and writer id
    trellic_foundation::endian::append_le<std::int32_t>(b, 0);
    trellic_foundation::endian::append_le<std::uint32_t>(b, 1);
    trellic_foundation::endian::append_le<std::uint32_t>(b, 300);
    b.resize(b.size() + 4, 0);
    return b;
  }();
  datagram.push_back(0x06);
  datagram.push_back(0x01);
  trellic_foundation::endian::append_le<std::uint16_t>(datagram, static_cast<std::uint16_t>(body.size()));
  datagram.insert(datagram.end(), body.begin(), body.end());

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(7777);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
  ::close(fd);
}

struct ReaderRelease {
  void operator()(trellic::TrellicReader* reader) const { trellic_reader_destroy(reader); }
};
using ReaderHandle = std::unique_ptr<trellic::TrellicReader, ReaderRelease>;

// Takes samples until count arrived or the wait ran out; returns how many.
std::size_t take_samples(trellic::TrellicReader* reader, std::size_t count, std::chrono::milliseconds wait) {
  std::size_t taken = 0;
  poll_until(
      [&] {
        std::uint8_t* data = nullptr;
        std::uint64_t length = 0;
        while (taken < count && trellic_reader_take(reader, &data, &length) == 0 && data != nullptr) {
          if (length > 0) std::free(data);
          ++taken;
        }
        return taken == count;
      },
      wait);
  return taken;
}

// The runtime hands runs of equal-sized datagrams to the system in one
// segmented send; the loopback device takes such a run whole, and a capture
// there would show it as one frame. Allowing one segment per frame makes the
// system cut the run before the capture point, as a network card without
// segmentation offload does. The test runs in a namespace of its own.
bool capture_datagrams_one_by_one() { return std::system("ip link set dev lo gso_max_segs 1") == 0; }

TEST(TrafficDissection, DiscoveryUserDataAndReliabilityTrafficDecodesCleanly) {
  if (!dissector_available()) GTEST_SKIP() << kDissectorMissing;
  ASSERT_TRUE(capture_datagrams_one_by_one()) << "could not limit segmentation on lo";
  ScratchDir dir;
  const auto file = dir.path() / "ours.pcapng";
  TrafficCapture capture(file);
  ASSERT_TRUE(capture.running()) << "the capture program did not start";

  {
    std::unique_ptr<trellic::TrellicRuntime> writing(trellic_runtime_create(0));
    std::unique_ptr<trellic::TrellicRuntime> reading(trellic_runtime_create(0));
    ASSERT_TRUE(writing && reading);
    std::unique_ptr<trellic::TrellicWriter> writer(
        trellic_writer_create(writing.get(), "interop/capture", "InteropSample", 1));
    ReaderHandle reader(trellic_reader_create(reading.get(), "interop/capture", "InteropSample", 1));
    ASSERT_TRUE(writer && reader);
    ASSERT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 8000), 0);
    // Small samples travel in one DATA, ones larger than a datagram in
    // DATA_FRAGs; odd sizes are padded.
    const std::uint32_t sizes[] = {100, 101, 5000, 70001};
    for (std::uint32_t seq = 1; seq <= std::size(sizes); ++seq) {
      const auto bytes = sample_bytes(seq, sizes[seq - 1]);
      ASSERT_EQ(trellic_writer_write(writer.get(), bytes.data(), bytes.size()), 0);
    }
    EXPECT_EQ(take_samples(reader.get(), std::size(sizes), 8s), std::size(sizes));
    // A few heartbeat periods, so that heartbeats and their answers are on the wire.
    std::this_thread::sleep_for(300ms);
    send_malformed_control_datagram();
    // The writer leaves while its reader's participant still listens.
    trellic_writer_destroy(writer.release());
  }
  capture.stop();

  std::set<std::string> kinds;
  bool control_flagged = false;
  for (const auto& frame : expect_ours_clean(file)) {
    if (frame.vendor_id == kControlVendor) control_flagged = control_flagged || !clean(frame);
    if (frame.vendor_id != kOurVendor) continue;
    // A submessage the dissector does not know would be a framing error:
    // the bytes of one datagram read as another's.
    for (const auto& name : frame.submessages) EXPECT_FALSE(name.starts_with("Unknown")) << describe(frame);
    kinds.insert(frame.submessages.begin(), frame.submessages.end());
  }
  EXPECT_TRUE(control_flagged) << "the dissector did not flag the malformed control datagram";
  // The departures of the reader, the writer and both participants, sent as
  // the handles go, are among them.
  std::string seen;
  for (const auto& kind : kinds) seen += kind + " ";
  for (const char* kind : {"DATA(p)", "DATA(w)", "DATA(r)", "DATA(m)", "DATA", "DATA_FRAG", "HEARTBEAT", "ACKNACK",
                           "INFO_DST", "DATA(p[UD])", "DATA(w[UD])", "DATA(r[UD])"}) {
    EXPECT_TRUE(kinds.count(kind)) << kind << " is missing from the capture: " << seen;
  }
}

}  // namespace
}  // namespace trellic_interop
