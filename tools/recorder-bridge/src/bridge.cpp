#include "bridge.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <variant>

#include "trellic/recorder/session.hpp"
#include "trellic/recorder/sink.hpp"
#include "trellic/recorder/writer.hpp"
#include "trellic/cli-args/debug_text.hpp"
#include "trellic/cli-args/utf8_arguments.hpp"
#include "trellic/foundation/checked.hpp"
#include "args.hpp"
#include "capture.hpp"
#include "interrupt.hpp"

namespace trellic_recorder_bridge {

namespace {

using trellic_recorder::format::Header;
using trellic_recorder::session::RecordingSession;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

constexpr std::chrono::milliseconds kPeerWait{5000};
// Frames reach the file in writes of about this size while a stream runs.
constexpr std::size_t kRecordingBatchBytes = 1024 * 1024;

int usage_error(const std::string& message, std::ostream& out, std::ostream& err) {
  err << "error: " << message << '\n' << std::flush;
  out << kUsage << std::flush;
  return kUsageError;
}

Header bridge_header(const Args& args, std::int64_t time_base) {
  Header header{.participants = {{.name = "recorder-bridge", .guid = {}}}, .time_base = time_base};
  for (const auto& topic : args.topics) header.topics.push_back({topic.name, topic.type_name});
  return header;
}

std::string one_decimal(std::chrono::nanoseconds elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(elapsed).count());
  return text;
}

// A writer that really ran that far ahead is refused a while, then followed,
// and what its reader jumped over counts as dropped: its refusals are said
// apart, without a hint of forgery. The refusals that stayed came from
// forged or stray submessages, which cost no sample: said, but no failure.
// Every other cause of refusal is said on a line of its own.
void report_refusals(const ReaderRuntime& runtime, const trellic_recorder::session::SessionStats& stats,
                     std::ostream& err) {
  const std::uint64_t refused = runtime.submessages_refused();
  const std::uint64_t followed = std::min(runtime.submessages_refused_then_followed(), refused);
  if (followed > 0) {
    err << "recorder-bridge: " << followed
        << " submessages of writers that ran far ahead were held back, then followed" << std::endl;
  }
  if (const std::uint64_t stayed_refused = refused - followed; stayed_refused > 0) {
    err << "recorder-bridge: " << stayed_refused
        << " submessages refused as far ahead of their writer from an address it never announced"
        << (stats.dropped == 0 ? " (no sample lost)" : "") << std::endl;
  }
  const auto counts = runtime.refusals();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    err << "recorder-bridge: " << counts[i] << ' '
        << trellic_rtps::metrics::refusal_text(static_cast<trellic_rtps::metrics::Refusal>(i)) << std::endl;
  }
}

// The writer as 12 prefix octets and 4 entity octets in hexadecimal.
std::string guid_text(const trellic_rtps::wire_types::Guid& guid) {
  std::string text;
  char octet[3];
  for (const std::uint8_t byte : guid.prefix.bytes) {
    std::snprintf(octet, sizeof octet, "%02x", byte);
    text += octet;
  }
  text += '|';
  for (const std::uint8_t byte : guid.entity_id.to_bytes()) {
    std::snprintf(octet, sizeof octet, "%02x", byte);
    text += octet;
  }
  return text;
}

// What became of the samples refused as from a writer their reader did not
// know: repaired by their writer once it was known, or never (lost, each
// writer named), or from addresses nothing proved their participant's, which
// anyone can send from: said, not counted as lost.
void report_refused_samples(const trellic_rtps::refused_samples::Outstanding& refused, std::ostream& err) {
  constexpr std::string_view kRefused = " samples refused as from a writer their reader did not know ";
  constexpr std::size_t kWritersNamed = 4;
  if (refused.repaired > 0) {
    err << "recorder-bridge: " << refused.repaired << kRefused << "were repaired by their writer later" << std::endl;
  }
  if (refused.unrepaired > 0) {
    err << "recorder-bridge: " << refused.unrepaired << kRefused << "were never repaired, lost:";
    for (std::size_t i = 0; i < refused.writers.size() && i < kWritersNamed; ++i) {
      err << (i == 0 ? " writer " : ", writer ") << guid_text(refused.writers[i].first) << " ("
          << refused.writers[i].second << ")";
    }
    if (refused.writers.size() > kWritersNamed) {
      err << " and " << refused.writers.size() - kWritersNamed << " more writers";
    }
    err << std::endl;
  }
  if (refused.unproven > 0) {
    err << "recorder-bridge: " << refused.unproven << kRefused
        << "came from addresses not proven to be their participant's and were never repaired (not counted as lost)"
        << std::endl;
  }
}

}  // namespace

int run(std::span<const std::string> arguments, ReaderRuntime& runtime, Clock& clock, std::ostream& out,
        std::ostream& err) {
  if (auto text = trellic_cli_args::require_utf8_arguments(arguments); !text) {
    return usage_error(text.error(), out, err);
  }
  auto parsed = parse_args(arguments);
  if (!parsed) return usage_error(parsed.error(), out, err);
  if (std::holds_alternative<HelpRequested>(*parsed)) {
    out << kUsage << std::flush;
    return kSuccess;
  }
  const Args& args = std::get<Args>(*parsed);
  const std::string quoted_out = trellic_cli_args::debug_quoted(args.out);
  out << "trellic-recorder-bridge: domain=" << args.domain << " topics=" << args.topics.size() << " \u2192 "
      << quoted_out << std::endl;

  auto sink = trellic_recorder::sink::FileSink::create(args.out);
  if (!sink) {
    err << "create " << quoted_out << ": " << sink.error().message << std::endl;
    return kFailure;
  }
  // Nothing reaches the file before the first sample.
  RecordingSession session(trellic_recorder::writer::RecordWriter(std::move(*sink), kRecordingBatchBytes),
                           bridge_header(args, clock.realtime_nanos()));

  // The number of the stop signal that came, 0 until one does: the action
  // stores it when the capture loop runs it for a signal the handler
  // recorded, and the loop takes it out again, so that one stored during the
  // drain is a further signal. It lives as long as the stored action.
  auto stop_signal = std::make_shared<std::atomic<int>>(0);
  ctrl_c_install([stop_signal](int signal_number) { stop_signal->store(signal_number, std::memory_order_relaxed); });

  if (!runtime.start(args.domain)) {
    err << "trellic_runtime_create failed" << std::endl;
    return kFailure;
  }
  runtime.wait_for_peers(1, kPeerWait);
  for (const auto& topic : args.topics) {
    if (!runtime.add_reader(topic.name, topic.type_name)) {
      err << "reader_create failed for " << topic.name << std::endl;
      runtime.stop();
      return kFailure;
    }
  }

  out << "recording... (Ctrl-C zum stoppen)" << std::endl;
  const auto start = clock.monotonic_now();
  CaptureLoop capture(runtime, args.topics, session, clock, out, err);
  capture.run(*stop_signal, args.duration, start);

  runtime.stop();
  auto stats = capture.counters();
  // Samples a writer offered and the readers refused, never repaired by the
  // stop: not recorded, so dropped.
  const auto refused = runtime.refused_samples();
  stats.dropped = trellic_foundation::checked::saturating_add(stats.dropped, refused.unrepaired);
  out << "recorder-bridge done: samples=" << stats.recorded << " dropped=" << stats.dropped
      << " bytes=" << stats.bytes << " elapsed=" << one_decimal(clock.monotonic_now() - start) << "s" << std::endl;
  report_refusals(runtime, stats, err);
  report_refused_samples(refused, err);
  capture.report_session_losses(err);
  // Every drop here is a sample the recording could not take (a drain cut
  // short included): the file is incomplete, which must not look like a
  // normal end.
  if (stats.dropped > 0) {
    err << "recorder-bridge: " << stats.dropped << " samples dropped, the recording is incomplete" << std::endl;
    return kFailure;
  }
  if (capture.write_failed()) {
    err << "recorder-bridge: the recording could not be written" << std::endl;
    return kFailure;
  }
  return kSuccess;
}

}  // namespace trellic_recorder_bridge
