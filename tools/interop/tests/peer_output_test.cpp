// What counts as a peer's complaint about our traffic: the lines each stack
// printed when sent malformed datagrams of ours, beside the lines the peers
// print in every run, which never count.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_process.hpp"

namespace trellic_interop {
namespace {

// Each case puts one stack line between the peer program's own "matched" and "sample 1 64 ok"
// lines, so a case passes only if complaints_in returns exactly that line for a complaint and
// nothing at all otherwise, which also keeps the peer's own lines out.
TEST(PeerOutput, EachStacksReportOfRefusedTrafficIsAComplaintAndNothingElseIs) {
  struct Case {
    const char* name;
    std::string line;
    bool complaint;
  };
  // The second stack colours its output, so the pattern must match through escapes: between
  // "RTPS_MSG_IN" and " Error]" stands ESC "[33;1m", which holds a '[' but no ']'.
  const std::string esc = "\x1b";
  const Case cases[] = {
      {"first stack, refused submessage",
       "1797515923.939425 [0]       recv: malformed packet received from vendor 1.240 state parse:DATA "
       "<52545053 020501f0> smid 0x15 flags 0x5 otnh 10",
       true},
      {"first stack, refused header",
       "1797515923.938732 [0]     recvUC: malformed packet received from vendor 1.240 state header < @0x0 52545053>",
       true},
      {"third stack, refused submessage",
       "WARNING [PARSE MESSAGE] MIGInterpreter_parseSingleMessage:available space 10 < 20", true},
      {"third stack, refused message, as an error", "ERROR [PARSE MESSAGE] MIGInterpreter_parse:bad header", true},
      {"second stack, message receiver error, coloured",
       esc + "[37;1m2026-12-17 14:01:55.170 " + esc + "[33;1m[" + esc + "[37;1mRTPS_MSG_IN" + esc +
           "[33;1m Error] " + esc + "[37mMessage received with bad protocol version",
       true},
      {"second stack, unrelated warning",
       esc + "[37;1m2026-12-17 14:01:55.170 " + esc + "[33;1m[" + esc + "[37;1mUTILS" + esc + "[33;1m Warning] " +
           esc + "[37mCannot get MAC addresses. Failing back to IP based ID",
       false},
      {"third stack, unrelated warning",
       "WARNING [0x0101754C:0x000001C1{Name=Peer,Domain=0}|CREATE DP|ENABLE|LC:Discovery] "
       "DDS_DomainParticipantDiscovery_add_peer:IGNORE | None of the enabled transports can send to peer "
       "builtin.shmem://",
       false},
      {"third stack, greeting", "RTIDDSConnector_newI:Welcome to Connext DDS", false},
      {"a peer's sample", "sample 17 1024 ok", false},
      {"a peer's match", "matched", false},
      {"a peer's end", "received 500", false},
  };
  for (const auto& c : cases) {
    // All cases share one loop, so the trace names the failing case.
    SCOPED_TRACE(c.name);
    const std::string output = "matched\n" + c.line + "\nsample 1 64 ok\n";
    // Comparing whole vectors also fails if a neighbouring line is picked up or the complaint is
    // reported twice.
    EXPECT_EQ(complaints_in(output), c.complaint ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace trellic_interop
