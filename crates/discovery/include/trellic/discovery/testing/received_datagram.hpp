/*
 * Each helper runs the submessage interpreter over one datagram with two callbacks, one for
 * submessages bound to a local reader and one for those bound to a local writer. Each callback
 * asks the component's addresses check before handing a submessage on. Results are gathered in
 * locals captured by reference, so they hold only what this datagram produced. When the bytes fail
 * to decode, the helper returns before any callback runs.
 */
#pragma once

// Received datagrams handed to the discovery components the way the
// runtime's receive path hands them over: decoded once, walked with the
// submessage interpreter, and each submessage given to the component it
// addresses. Shared by the tests and the fuzzers; a function that takes the
// datagram's bytes fails with the decoder's error when they do not decode.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "trellic/discovery/liveliness/wlp.hpp"
#include "trellic/discovery/security/stack.hpp"
#include "trellic/discovery/sedp/stack.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_discovery::testing {

namespace received {

using trellic_rtps::WireError;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::submessage_interpreter::WriterBound;

// Succeeds with nothing in it: what the callbacks collected lives in their own captures, which the
// caller reads after this returns.
template <typename OnReader, typename OnWriter>
std::expected<void, WireError> walk(std::span<const std::uint8_t> bytes, OnReader on_reader, OnWriter on_writer) {
  const auto datagram = trellic_rtps::datagram::decode_datagram(bytes);
  // A datagram that does not decode reaches no component at all; the caller gets the decoder's
  // error unchanged.
  if (!datagram) return std::unexpected(datagram.error());
  trellic_rtps::submessage_interpreter::interpret(*datagram, std::nullopt, std::move(on_reader), std::move(on_writer));
  return {};
}

// For components with no writer-side handling: submessages bound to a local writer are passed
// over.
inline constexpr auto kNoWriterBound = [](const SubmessageContext&, const WriterBound&) {};

}  // namespace received

// What participant discovery read from the datagram: at most one
// announcement, departure or error.
inline std::expected<std::vector<std::expected<spdp::SpdpMessage, trellic_rtps::WireError>>, trellic_rtps::WireError>
spdp_reads(std::span<const std::uint8_t> bytes) {
  // One reader for the whole datagram: once it returns a message it ends, so later SPDP DATA yield
  // nothing and read holds at most one entry.
  spdp::SpdpReader reader;
  std::vector<std::expected<spdp::SpdpMessage, trellic_rtps::WireError>> read;
  auto walked = received::walk(
      bytes,
      [&](const received::SubmessageContext& context, const received::ReaderBound& input) {
        // input.data() is dereferenced only after addresses has confirmed the submessage is a DATA
        // of the SPDP writer.
        if (!spdp::SpdpReader::addresses(input)) return;
        if (auto message = reader.handle(context, *input.data())) read.push_back(std::move(*message));
      },
      received::kNoWriterBound);
  if (!walked) return std::unexpected(walked.error());
  return read;
}

// Whether a remote participant's pulse was recorded or refreshed.
inline std::expected<bool, trellic_rtps::WireError> wlp_receives(wlp::WlpEndpoint& endpoint,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 received::RuntimeTime now) {
  bool recorded = false;
  auto walked = received::walk(
      bytes,
      [&](const received::SubmessageContext& context, const received::ReaderBound& input) {
        // The && keeps handle_data from seeing submessages it does not address; once any DATA is
        // recorded, recorded stays true for the rest of the datagram.
        if (wlp::WlpEndpoint::addresses(input) && endpoint.handle_data(context, *input.data(), now)) recorded = true;
      },
      received::kNoWriterBound);
  if (!walked) return std::unexpected(walked.error());
  return recorded;
}

inline std::expected<sedp::stack::SedpEvents, trellic_rtps::WireError> sedp_receives(
    sedp::stack::SedpStack& stack, std::span<const std::uint8_t> bytes, received::RuntimeTime now) {
  sedp::stack::SedpEvents events;
  auto walked = received::walk(
      bytes,
      [&](const received::SubmessageContext& context, const received::ReaderBound& input) {
        if (sedp::stack::SedpStack::addresses(input)) stack.handle(context, input, now, events);
      },
      [&](const received::SubmessageContext& context, const received::WriterBound& input) {
        // The writer-bound handle takes no events argument, so only reader-bound submessages add
        // to the returned events.
        if (sedp::stack::SedpStack::addresses(input)) stack.handle(context, input, now);
      });
  if (!walked) return std::unexpected(walked.error());
  return events;
}

inline security::stack::SecurityTraffic security_receives(security::stack::SecurityBuiltinStack& stack,
                                                         const trellic_rtps::datagram::ParsedDatagram& datagram,
                                                         received::RuntimeTime now) {
  using security::stack::SecurityBuiltinStack;
  security::stack::SecurityTraffic traffic;
  // Takes an already parsed datagram, so unlike the other helpers there is no decode error to
  // report.
  trellic_rtps::submessage_interpreter::interpret(
      datagram, std::nullopt,
      [&](const received::SubmessageContext& context, const received::ReaderBound& input) {
        if (SecurityBuiltinStack::addresses(input)) stack.handle(context, input, now, traffic);
      },
      [&](const received::SubmessageContext& context, const received::WriterBound& input) {
        if (SecurityBuiltinStack::addresses(input)) stack.handle(context, input, now);
      });
  return traffic;
}

}  // namespace trellic_discovery::testing
