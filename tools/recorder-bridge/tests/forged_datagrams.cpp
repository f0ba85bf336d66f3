/*
 * Builds whole RTPS datagrams for the bridge tests, each sent in the name of a chosen sender
 * prefix, and gets each encoder's result with value(). The datagram kinds are heartbeats, gaps,
 * data, acknacks, discovery departures, participant announcements, and publication announcements
 * with an added unicast locator. It also finds the UDP ports bound in the current network
 * namespace, and delivers datagrams to them in three ways: over loopback from a chosen source
 * address, to a multicast group from an unbound socket, or as broadcasts from a separate namespace
 * joined to this one only by an addressless veth link. The usual order is to build a datagram,
 * collect ports with bound_udp_ports, then pass both to a sender.
 */
#include "trellic/recorder-bridge/testing/forged_datagrams.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/submessages.hpp"

namespace trellic_recorder_bridge::testing {

namespace {

namespace submessages = trellic_rtps::submessages;

// Vendor id written into the header of every datagram built here.
constexpr trellic_rtps::wire_types::VendorId kVendor{1, 0xF0};

// The sender's header, then the one submessage.
std::vector<std::uint8_t> datagram_of(const GuidPrefix& sender, std::uint8_t id,
                                      const submessages::WrittenBody& written) {
  // The finished message holds the RTPS header for sender followed by exactly the one appended
  // submessage.
  trellic_rtps::message_builder::MessageBuilder builder(65'000, nullptr, kVendor, sender);
  builder.try_append(id, written.flags, written.body);
  return std::move(builder).finish().value().bytes;
}

}  // namespace

// With the final flag set, a reader is told it need not answer this heartbeat with an acknack.
std::vector<std::uint8_t> forged_heartbeat(const GuidPrefix& sender, const EntityId& writer, std::uint32_t count,
                                           SequenceNumber first, SequenceNumber last) {
  const submessages::HeartbeatSubmessage heartbeat{
      .writer_id = writer, .first_sn = first, .last_sn = last, .count = count, .final_flag = true};
  return datagram_of(sender, submessages::kIdHeartbeat, heartbeat.write_body(true));
}

// The gap list has base end and no bits set, so the gap covers first up to end - 1; for example,
// first = 3 and end = 7 marks 3, 4, 5 and 6 as irrelevant.
std::vector<std::uint8_t> forged_gap(const GuidPrefix& sender, const EntityId& writer, SequenceNumber first,
                                     SequenceNumber end) {
  const submessages::GapSubmessage gap{.writer_id = writer, .gap_start = first, .gap_list = {.bitmap_base = end}};
  return datagram_of(sender, submessages::kIdGap, gap.write_body(true));
}

// Goes through encode_data_datagram with its own version 2.5 header instead of datagram_of,
// carrying the same fixed five-byte payload for every sequence number.
std::vector<std::uint8_t> forged_data(const GuidPrefix& sender, const EntityId& writer, SequenceNumber sn) {
  const submessages::DataSubmessage data{
      .writer_id = writer,
      .writer_sn = sn,
      .payload = trellic_rtps::SharedBytes(std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x00, 0xEE})};
  const trellic_rtps::wire_types::RtpsHeader header{.guid_prefix = sender, .version = {2, 5}, .vendor_id = kVendor};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1}).value();
}

// The reader state's base is acknowledged + 1 with an empty bitmap, which acknowledges everything
// up to acknowledged and requests nothing; acknowledged = 10 gives base 11.
std::vector<std::uint8_t> forged_acknack(const GuidPrefix& sender, const EntityId& reader, const EntityId& writer,
                                         SequenceNumber acknowledged, std::uint32_t count) {
  const submessages::AckNackSubmessage acknack{.reader_id = reader,
                                               .writer_id = writer,
                                               .reader_sn_state = {.bitmap_base = acknowledged + 1},
                                               .count = count,
                                               .final_flag = true};
  return datagram_of(sender, submessages::kIdAckNack, acknack.write_body(true));
}

// Sent from the writer's own prefix on the SEDP publications entity pair, with sn as its sequence
// number and the writer's GUID as the endpoint-GUID parameter.
std::vector<std::uint8_t> forged_writer_departure(const Guid& writer, SequenceNumber sn) {
  namespace ids = trellic_discovery::builtin_entity_ids;
  namespace departure = trellic_discovery::departure;
  return departure::departure_datagram(writer.prefix, kVendor, std::nullopt, ids::kSedpPublicationsReader,
                                       ids::kSedpPublicationsWriter, sn, departure::kPidEndpointGuid, writer)
      .value();
}

std::vector<std::uint8_t> forged_participant_departure(const GuidPrefix& participant) {
  namespace ids = trellic_discovery::builtin_entity_ids;
  namespace departure = trellic_discovery::departure;
  // The participant itself is named by its prefix joined with the participant entity id.
  const Guid guid{.prefix = participant, .entity_id = trellic_rtps::wire_types::kEntityIdParticipant};
  // A number above any the participant's own announcements reach.
  constexpr SequenceNumber kLate = 1'000'000;
  // Sent on the SPDP entity pair with the fixed late sequence number, so a receiver does not treat
  // it as older than announcements it has already seen.
  return departure::departure_datagram(participant, kVendor, std::nullopt, ids::kSpdpReader, ids::kSpdpWriter, kLate,
                                       departure::kPidParticipantGuid, guid)
      .value();
}

// The announcement is whatever SpdpBeacon serializes for this participant, stamped with sn and
// this file's vendor id.
std::vector<std::uint8_t> forged_participant_announcement(
    const trellic_rtps::participant_data::ParticipantBuiltinTopicData& participant, SequenceNumber sn) {
  return trellic_discovery::spdp::SpdpBeacon(participant, kVendor, sn).serialize().value();
}

std::vector<std::uint8_t> forged_publication(
    const GuidPrefix& sender, SequenceNumber sn,
    const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication,
    const trellic_rtps::wire_types::Locator& unicast) {
  namespace ids = trellic_discovery::builtin_entity_ids;
  // The encoding writes no locators of the endpoint's own: the unicast
  // locator goes in as a parameter (id 0x2F, kind, port, 16 address octets)
  // in front of the closing sentinel (its last four octets).
  constexpr std::uint16_t kPidUnicastLocator = 0x002F;
  // The PL_CDR_LE bytes end with the four-octet sentinel, which must stay last after the insertion
  // below.
  std::vector<std::uint8_t> encoded = publication.to_pl_cdr_le().value();
  // Four octets of parameter header plus 24 of locator: kind at offset 4, port at 8 and the
  // address from 12 to 27.
  std::vector<std::uint8_t> parameter(4 + 24, 0);
  // Writes little-endian to match the encoding's byte order; for example, port 7411 (0x1CF3)
  // becomes F3 1C 00 00 at offsets 8 to 11.
  const auto put_u16 = [&](std::size_t at, std::uint16_t value) {
    parameter[at] = static_cast<std::uint8_t>(value);
    parameter[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  const auto put_u32 = [&](std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) parameter[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put_u16(0, kPidUnicastLocator);
  put_u16(2, 24);
  put_u32(4, static_cast<std::uint32_t>(unicast.kind));
  put_u32(8, unicast.port);
  std::memcpy(parameter.data() + 12, unicast.address.data(), unicast.address.size());
  // Inserting at end() - 4 places the parameter just before the sentinel, so the list still ends
  // with it.
  encoded.insert(encoded.end() - 4, parameter.begin(), parameter.end());

  // Addressed on the SEDP publications entity pair, where publication announcements travel.
  const submessages::DataSubmessage data{.reader_id = ids::kSedpPublicationsReader,
                                         .writer_id = ids::kSedpPublicationsWriter,
                                         .writer_sn = sn,
                                         .payload = trellic_rtps::SharedBytes(std::move(encoded))};
  const trellic_rtps::wire_types::RtpsHeader header{.guid_prefix = sender, .version = {2, 5}, .vendor_id = kVendor};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1}).value();
}

// Each row of the table gives the local endpoint as hex ADDRESS:PORT in its second column, so a
// field like 0100007F:1CF3 yields port 7411. The table lists every UDP socket in the process's
// network namespace, and the set keeps a port only once when several sockets share it.
std::set<std::uint16_t> bound_udp_ports() {
  std::set<std::uint16_t> ports;
  std::ifstream table("/proc/self/net/udp");
  std::string line;
  std::getline(table, line);  // column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string local;
    fields >> slot >> local;
    const auto colon = local.find(':');
    // A row with no colon in that column contributes no port.
    if (colon == std::string::npos) continue;
    ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
  }
  return ports;
}

// Binds only the source address with port 0, so the kernel chooses the source port.
SocketFrom::SocketFrom(const char* from) {
  sockaddr_in source{};
  source.sin_family = AF_INET;
  // When the address does not parse, no socket is made.
  if (::inet_pton(AF_INET, from, &source.sin_addr) != 1) return;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // When the bind fails, the socket is closed again and fd_ is set to -1.
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

SocketFrom::~SocketFrom() {
  if (fd_ >= 0) ::close(fd_);
}

void SocketFrom::send(const std::set<std::uint16_t>& ports, std::span<const std::uint8_t> datagram) const {
  for (const std::uint16_t port : ports) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

// Returns false only when the source address could not be bound. The socket closes when the
// function returns.
bool send_from(const char* from, const std::set<std::uint16_t>& ports, std::span<const std::uint8_t> datagram) {
  const SocketFrom socket(from);
  if (!socket.bound()) return false;
  socket.send(ports, datagram);
  return true;
}

// The socket is never bound, so the kernel picks its source address and port at the first send.
bool send_multicast_unbound(const std::set<std::uint16_t>& ports, std::span<const std::uint8_t> datagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  bool sent = true;
  for (const std::uint16_t port : ports) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(0xEFFF0001);  // 239.255.0.1
    // The sendto call comes first in the expression, so every port is still tried after a failure;
    // sent stays false once any send fails or is short.
    sent = ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(datagram.size()) &&
           sent;
  }
  ::close(fd);
  return sent;
}

namespace {

// The names of the link's two ends: this namespace's, the second host's.
constexpr char kNearEnd[] = "trlc-door-a";
constexpr char kFarEnd[] = "trlc-door-b";

// std::system returns a wait status, so this is true only when the shell ran and exited with 0.
bool run_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

// unshare(CLONE_NEWNET) moves only the calling thread, so a throwaway thread takes the move and
// the caller stays in its own namespace. The namespace descriptor is opened while that thread is
// still inside it.
std::unique_ptr<AddresslessHost> AddresslessHost::make() {
  // A thread of its own enters the new namespace and makes its socket there;
  // the namespace stays as long as the descriptor and the socket do.
  int netns = -1;
  int socket = -1;
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    netns = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }).join();
  if (netns < 0 || socket < 0) {
    if (netns >= 0) ::close(netns);
    if (socket >= 0) ::close(socket);
    return nullptr;
  }
  // From here on, the host owns both descriptors, so the early return below closes them through
  // the destructor.
  std::unique_ptr<AddresslessHost> host(new AddresslessHost(netns, socket));
  // This names the new namespace through the process's own descriptor table, a path that both ip
  // and nsenter accept.
  const std::string far_netns = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(netns);
  const int on = 1;
  // The veth pair is created here with its far end moved into the new namespace, and both ends are
  // brought up with no address on either. SO_BROADCAST allows sending to 255.255.255.255.
  // SO_BINDTODEVICE sends through the far end, since that namespace has no routes. sizeof kFarEnd
  // counts the terminating NUL.
  if (!run_shell(std::string("ip link add ") + kNearEnd + " type veth peer name " + kFarEnd + " netns " + far_netns) ||
      !run_shell(std::string("ip link set ") + kNearEnd + " up") ||
      !run_shell("nsenter --net=" + far_netns + " ip link set " + kFarEnd + " up") ||
      ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, kFarEnd, sizeof kFarEnd) != 0) {
    return nullptr;
  }
  return host;
}

AddresslessHost::~AddresslessHost() {
  // The link goes with the namespace of its far end.
  ::close(socket_);
  ::close(netns_);
}

// Each broadcast leaves through the far end and arrives at the near end in this namespace. As in
// send_multicast_unbound, every port is tried and the result is false if any send fails or is
// short.
bool AddresslessHost::broadcast(const std::set<std::uint16_t>& ports, std::span<const std::uint8_t> datagram) const {
  bool sent = true;
  for (const std::uint16_t port : ports) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    sent = ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(datagram.size()) &&
           sent;
  }
  return sent;
}

}  // namespace trellic_recorder_bridge::testing
