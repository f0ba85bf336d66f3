#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "inject_state.hpp"
#include "pacing.hpp"
#include "recording_file.hpp"
#include "tables.hpp"

namespace trellic_replay {

namespace {

// The problems as one error text.
std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

std::uint64_t nanos_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() > 0 ? static_cast<std::uint64_t>(std::chrono::nanoseconds(elapsed).count()) : 0;
}

}  // namespace

CommandResult cmd_replay(const ReplayOpts& opts, Output& out, WriterRuntime& inject_runtime) {
  auto file = open_recording(opts.file);
  if (!file) return std::unexpected(file.error());
  auto reader = file->reader();
  auto header = parse_header(reader, opts.file);
  if (!header) return std::unexpected(header.error());
  // Released on every way out from here, the writers before the runtime.
  std::optional<InjectState> inject;
  if (opts.inject) {
    inject.emplace(inject_runtime);
    if (auto started = inject->start(opts.inject_domain); !started) return started;
  }

  // Frames are due from the moment the first one went out: the match wait
  // of its writer does not make the frames after it late, which a
  // best-effort subscriber would take as a burst and lose some of.
  auto start = std::chrono::steady_clock::now();
  std::int64_t first = 0;
  std::uint64_t emitted = 0;
  // Frames that injection could not publish, as their topic index lies
  // beyond the header's table: no reader of any recorded topic gets them.
  std::uint64_t nameless = 0;
  // A failed standard output ends the replay early; finish() reports it.
  while (!out.failed()) {
    auto frame = reader.next_frame_view();
    if (!frame) return std::unexpected(frame_error(frame.error(), opts.file));
    if (!*frame) break;
    const auto& view = **frame;
    const auto* topic = entry_at(header->topics, view.topic_idx);
    if (!opts.topic_filter.empty() && !opts.topic_filter.contains(topic != nullptr ? topic->name : std::string())) {
      continue;
    }
    if (inject && topic == nullptr) {
      ++nameless;
      continue;
    }
    if (emitted == 0) first = view.timestamp;

    const std::uint64_t due = due_after_start(first, view.timestamp, opts.time_scale);
    if (const std::uint64_t elapsed = nanos_since(start); due > elapsed) {
      out.flush();  // lines already due are shown before the wait
      sleep_nanos(due - elapsed);
    }
    const std::string_view name = topic != nullptr ? std::string_view(topic->name) : kOutOfRange;
    if (inject) {
      // Every kind goes out as an ordinary sample with its payload.
      if (auto published = inject->publish(name, topic->type_name, view.encapsulation, view.payload); !published) {
        return published;
      }
    } else {
      out << "REPLAY t_delta=" << view.timestamp << " topic=" << name
          << " kind=" << trellic_recorder::format::sample_kind_name(view.sample_kind)
          << " bytes=" << std::uint64_t{view.payload.size()} << '\n';
    }
    if (emitted++ == 0) start = std::chrono::steady_clock::now();
  }
  if (inject) {
    std::vector<std::string> problems;
    if (nameless != 0) problems.push_back(frames_naming_no_topic(nameless, header->topics.size()));
    for (auto& problem : inject->confirm_delivery()) problems.push_back(std::move(problem));
    // A reader that came late is named, whatever the outcome; a subscriber
    // started after the replay is a late joiner by choice, so that alone
    // does not fail the run.
    for (const auto& report : inject->late_readers()) std::fprintf(stderr, "%s\n", report.c_str());
    if (!problems.empty()) return std::unexpected(joined(problems));
  }
  if (auto written = out.finish(); !written) return written;
  std::fprintf(stderr, "replay: %llu frames emitted\n", static_cast<unsigned long long>(emitted));
  return {};
}

}  // namespace trellic_replay
