#pragma once

// The interface through which the runtime sends and receives RTPS datagrams,
// with the errors and the received-datagram record that go with it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_transport {

using trellic_rtps::wire_types::Locator;

// The largest UDP payload that fits in one IPv4 datagram.
inline constexpr std::size_t kMaxDatagramSize = 65507;

enum class SendErrorKind : std::uint8_t {
  MessageTooLarge,     // size, max
  UnsupportedLocator,  // not UDPv4, or a port above 65535
  Io,                  // text (static)
};

struct SendError {
  SendErrorKind kind;
  std::size_t size = 0;
  std::size_t max = 0;
  const char* text = nullptr;

  static SendError message_too_large(std::size_t size) {
    return {.kind = SendErrorKind::MessageTooLarge, .size = size, .max = kMaxDatagramSize};
  }
  static SendError unsupported_locator() { return {.kind = SendErrorKind::UnsupportedLocator}; }
  static SendError io(const char* text) { return {.kind = SendErrorKind::Io, .text = text}; }
};

enum class RecvErrorKind : std::uint8_t {
  Timeout,  // nothing arrived within the socket's receive time-out
  Io,
};

struct RecvError {
  RecvErrorKind kind;
  const char* text;  // static
};

struct ReceivedDatagram {
  std::vector<std::uint8_t> bytes;  // exactly the datagram's length
  Locator source;                   // UDPv4, the sender's address and port
};

// A datagram transport. Both operations may be called from several threads at
// once; each send is one datagram and never interleaves with another.
class Transport {
 public:
  virtual ~Transport() = default;

  virtual std::expected<void, SendError> send(const Locator& destination,
                                              std::span<const std::uint8_t> bytes) const = 0;
  // Blocks until a datagram arrives or the receive time-out ends.
  virtual std::expected<ReceivedDatagram, RecvError> recv() const = 0;
};

}  // namespace trellic_transport
