#pragma once

// Everything the dashboard's page shows, behind one lock: topics,
// participants, latency summaries, the discovery graph's edges and the
// recording switch, with the JSON views the routes return byte for byte.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/foundation/sync.hpp"

namespace trellic_dashboard::state {

struct TopicInfo {
  std::string name;
  std::string type_name;
  std::uint32_t publishers = 0;
  std::uint32_t subscribers = 0;
  double sample_rate_hz = 0.0;
};

struct ParticipantInfo {
  std::string guid_prefix_hex;  // the graph's node identity
  std::string name;
  std::string vendor_id_hex;
  std::uint32_t domain_id = 0;
};

struct HistogramSnapshot {
  std::string name;
  std::uint64_t count = 0;
  std::uint64_t mean_ns = 0;
  std::uint64_t min_ns = 0;
  std::uint64_t max_ns = 0;
  std::uint64_t p50_ns = 0;
  std::uint64_t p99_ns = 0;
};

struct DiscoveryEdge {
  std::string from_guid;
  std::string to_guid;
  std::string topic;
};

struct RecordingState {
  bool active = false;
  std::optional<std::string> output_path;
  std::uint64_t frames = 0;
};

struct Inner {
  std::vector<TopicInfo> topics;
  std::vector<ParticipantInfo> participants;
  std::vector<HistogramSnapshot> histograms;
  std::vector<DiscoveryEdge> edges;
  RecordingState recording;
};

// Shared by handle between the accept loop, the connection threads and the
// demo ticker. Lists are replaced whole and keep the order they were given.
// Once a holder of the lock fails, every view answers its fallback text and
// every setter drops its value.
class DashboardState {
 public:
  void set_topics(std::vector<TopicInfo> topics);
  void set_participants(std::vector<ParticipantInfo> participants);
  void set_histograms(std::vector<HistogramSnapshot> histograms);
  void set_edges(std::vector<DiscoveryEdge> edges);
  void set_recording(RecordingState recording);

  // Compact JSON, each built under one acquisition of the lock.
  std::string topics_json();
  std::string participants_json();
  std::string histograms_json();
  std::string graph_json();
  std::string recording_json();

  // Parse a posted JSON array, store one record per element and return their
  // number, or the reader's error text or "<what> must be array".
  std::expected<std::size_t, std::string> inject_topics_json(std::string_view body);
  std::expected<std::size_t, std::string> inject_participants_json(std::string_view body);
  std::expected<std::size_t, std::string> inject_histograms_json(std::string_view body);

  // Marks the lock as left by a failed holder (tests reproduce that with it).
  void mark_poisoned() { inner_.poison(); }

 private:
  template <typename Member>
  void replace(Member Inner::*member, Member value);
  // A list view; "[]" when the lock is poisoned.
  template <typename Record, typename WriteItem>
  std::string list_json(std::vector<Record> Inner::*list, WriteItem write_item);

  trellic_foundation::sync::Mutex<Inner> inner_;
};

// Appends text to out as the inside of a JSON string.
void json_escape(std::string& out, std::string_view text);

}  // namespace trellic_dashboard::state
