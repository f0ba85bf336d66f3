/*
 * Turns the shared dashboard state into the exact JSON bytes of the views, and posted JSON arrays
 * back into records. Every setter goes through replace, which takes the lock once and swaps one
 * whole member of Inner. Every view takes the lock once and writes with ObjectWriter, with
 * write_list and one per-record writer that fixes the member order. The injectors read the body
 * with JsonParser and turn each array element into a record through the field readers. Only a
 * fully read array reaches a setter, so a failed injection leaves the stored list as it was.
 */
#include "state/dashboard_state.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "state/json_parser.hpp"

namespace trellic_dashboard::state {

namespace {

constexpr std::string_view kEmptyGraph = R"({"nodes":[],"edges":[]})";
constexpr std::string_view kFallbackRecording = R"({"active":false,"frames":0})";

// Writes one JSON object member at a time, with the commas between them.
class ObjectWriter {
 public:
  // The brace opens here and closes in the destructor, so out is complete only once the writer
  // leaves scope; callers that use out in the same function put the writer in its own block.
  // Copying is deleted so no second copy can append a second closing brace.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  void text(std::string_view key, std::string_view value) {
    open(key);
    out_ += '"';
    json_escape(out_, value);
    out_ += '"';
  }
  void integer(std::string_view key, std::uint64_t value) {
    open(key);
    out_ += std::to_string(value);
  }
  // Three decimals; a value that is not finite has no JSON number and is
  // written as null.
  void fixed3(std::string_view key, double value) {
    open(key);
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    // The largest finite double has 309 integer digits, so with a sign, the point and three
    // decimals the "%.3f" text always fits in 400 bytes; 2.5 is written as 2.500.
    char text[400];
    std::snprintf(text, sizeof text, "%.3f", value);
    out_ += text;
  }
  // The value goes in unescaped, so the caller must pass text that is already valid JSON, such as
  // a built list or true, false or null.
  void raw(std::string_view key, std::string_view json) {
    open(key);
    out_ += json;
  }

 private:
  // Every member but the first is preceded by a comma: writing a then b gives {"a":…,"b":…}. The
  // key is not escaped, so only fixed literal keys are passed here.
  void open(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  std::string& out_;
  bool first_ = true;
};

template <typename T, typename WriteItem>
void write_list(std::string& out, const std::vector<T>& items, WriteItem write_item) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    // The writer lives for one pass of the loop, so each item's closing brace is in place before
    // the next comma: two items give [{…},{…}].
    ObjectWriter object(out);
    write_item(object, items[i]);
  }
  out += ']';
}

// The call order here is the member order in the view, and the routes return these bytes as they
// are.
void write_topic(ObjectWriter& o, const TopicInfo& t) {
  o.text("name", t.name);
  o.text("type_name", t.type_name);
  o.integer("publishers", t.publishers);
  o.integer("subscribers", t.subscribers);
  o.fixed3("sample_rate_hz", t.sample_rate_hz);
}

void write_participant(ObjectWriter& o, const ParticipantInfo& p) {
  o.text("guid_prefix_hex", p.guid_prefix_hex);
  o.text("name", p.name);
  o.text("vendor_id_hex", p.vendor_id_hex);
  o.integer("domain_id", p.domain_id);
}

void write_histogram(ObjectWriter& o, const HistogramSnapshot& h) {
  o.text("name", h.name);
  o.integer("count", h.count);
  o.integer("mean_ns", h.mean_ns);
  o.integer("min_ns", h.min_ns);
  o.integer("max_ns", h.max_ns);
  o.integer("p50_ns", h.p50_ns);
  o.integer("p99_ns", h.p99_ns);
}

// A graph node is a participant under other key names, with the kind fixed; the guid prefix is
// what the edges' from_guid and to_guid refer to.
void write_node(ObjectWriter& o, const ParticipantInfo& p) {
  o.text("guid", p.guid_prefix_hex);
  o.text("label", p.name);
  o.text("kind", "participant");
}

void write_edge(ObjectWriter& o, const DiscoveryEdge& e) {
  o.text("from_guid", e.from_guid);
  o.text("to_guid", e.to_guid);
  o.text("topic", e.topic);
}

// Field readers of the injectors: the first member of a key decides, and a
// value of the wrong kind gives the default.
std::string text_field(const Val& object, std::string_view key) {
  const Val* value = object.member(key);
  const auto* text = value != nullptr ? value->as<Val::Str>() : nullptr;
  return text != nullptr ? text->text : std::string();
}

double rate_field(const Val& object, std::string_view key) {
  const Val* value = object.member(key);
  const auto* number = value != nullptr ? value->as<Val::Num>() : nullptr;
  if (number == nullptr || number->text.empty()) return 0.0;
  // strtod reads overflow as infinity and underflow as zero; the number's
  // bytes hold no letters that would select its hex or inf forms.
  char* end = nullptr;
  // The number's whole text must be consumed: "2.5" gives 2.5, "1-2" stops at the minus sign and
  // gives 0.0, and "1e999" overflows to infinity, which fixed3 later writes as null.
  const double parsed = std::strtod(number->text.c_str(), &end);
  return end == number->text.c_str() + number->text.size() ? parsed : 0.0;
}

// The braces fill TopicInfo in declaration order, so a missing member or a member of the wrong
// kind leaves an empty string or a zero.
TopicInfo topic_from(const Val& v) {
  return {text_field(v, "name"), text_field(v, "type_name"), v.get_u32("publishers").value_or(0),
          v.get_u32("subscribers").value_or(0), rate_field(v, "sample_rate_hz")};
}

ParticipantInfo participant_from(const Val& v) {
  return {text_field(v, "guid_prefix_hex"), text_field(v, "name"), text_field(v, "vendor_id_hex"),
          v.get_u32("domain_id").value_or(0)};
}

// A count written as "1.0", "-1" or "1e3" fails the unsigned-decimal check and is stored as 0.
HistogramSnapshot histogram_from(const Val& v) {
  return {text_field(v, "name"),           v.get_u64("count").value_or(0),  v.get_u64("mean_ns").value_or(0),
          v.get_u64("min_ns").value_or(0), v.get_u64("max_ns").value_or(0), v.get_u64("p50_ns").value_or(0),
          v.get_u64("p99_ns").value_or(0)};
}

// The records of a posted array, one per element, or the error text.
template <typename Record, typename Convert>
std::expected<std::vector<Record>, std::string> records_from(std::string_view body, std::string_view not_array,
                                                             Convert convert) {
  std::size_t start = 0;
  // Skips the same four bytes that the JSON reader treats as white space.
  while (start < body.size() && (body[start] == ' ' || body[start] == '\t' || body[start] == '\n' || body[start] == '\r')) {
    ++start;
  }
  // Text after the parsed value is never read, so "[] trailing" succeeds and stores an empty list.
  JsonParser parser(body, start);
  auto value = parser.parse_value();
  if (!value) return std::unexpected(std::move(value.error()));
  const auto* array = value->as<Val::Arr>();
  if (array == nullptr) return std::unexpected(std::string(not_array));
  std::vector<Record> records;
  records.reserve(array->items.size());
  // An element that is not an object has no members, so [1] stores one record with empty text and
  // zero numbers.
  for (const Val& item : array->items) records.push_back(convert(item));
  return records;
}

template <typename Record>
std::expected<std::size_t, std::string> store(std::expected<std::vector<Record>, std::string> records,
                                              auto&& setter) {
  if (!records) return std::unexpected(std::move(records.error()));
  // The count is taken before the records are moved into the setter, since the moved-from vector
  // has no defined size.
  const std::size_t count = records->size();
  setter(std::move(*records));
  return count;
}

}  // namespace

void json_escape(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast keeps bytes from 0x80 up out of this branch where char is signed, so multi-byte
        // UTF-8 passes through untouched.
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
}

template <typename Member>
void DashboardState::replace(Member Inner::*member, Member value) {
  // The lock's result is false once the lock is poisoned, and the value passed in is then
  // discarded.
  auto guard = inner_.lock();
  if (!guard) return;  // poisoned: the old value stays
  (**guard).*member = std::move(value);
}

// Each setter replaces its whole list, so posting a shorter list drops the older records and does
// not merge with them.
void DashboardState::set_topics(std::vector<TopicInfo> topics) { replace(&Inner::topics, std::move(topics)); }
void DashboardState::set_participants(std::vector<ParticipantInfo> participants) {
  replace(&Inner::participants, std::move(participants));
}
void DashboardState::set_histograms(std::vector<HistogramSnapshot> histograms) {
  replace(&Inner::histograms, std::move(histograms));
}
void DashboardState::set_edges(std::vector<DiscoveryEdge> edges) { replace(&Inner::edges, std::move(edges)); }
void DashboardState::set_recording(RecordingState recording) {
  replace(&Inner::recording, std::move(recording));
}

template <typename Record, typename WriteItem>
std::string DashboardState::list_json(std::vector<Record> Inner::*list, WriteItem write_item) {
  // The lock stays held while the whole list is written, so a concurrent set_* cannot change the
  // list partway through the text.
  auto guard = inner_.lock();
  if (!guard) return "[]";
  std::string out;
  write_list(out, (**guard).*list, write_item);
  return out;
}

std::string DashboardState::topics_json() { return list_json(&Inner::topics, write_topic); }
std::string DashboardState::participants_json() { return list_json(&Inner::participants, write_participant); }
std::string DashboardState::histograms_json() { return list_json(&Inner::histograms, write_histogram); }

// Nodes and edges are written under one acquisition, so both come from the same state. Edges are
// written as stored, without being matched against the node guids.
std::string DashboardState::graph_json() {
  auto guard = inner_.lock();
  if (!guard) return std::string(kEmptyGraph);
  std::string nodes;
  write_list(nodes, (*guard)->participants, write_node);
  std::string edges;
  write_list(edges, (*guard)->edges, write_edge);
  std::string out;
  {
    // The inner block closes the object's brace before out is returned.
    ObjectWriter graph(out);
    graph.raw("nodes", nodes);
    graph.raw("edges", edges);
  }
  return out;
}

std::string DashboardState::recording_json() {
  auto guard = inner_.lock();
  if (!guard) return std::string(kFallbackRecording);
  const RecordingState& recording = (*guard)->recording;
  std::string out;
  {
    ObjectWriter object(out);
    // A missing output path is written as JSON null, so the default state gives
    // {"active":false,"output_path":null,"frames":0}.
    object.raw("active", recording.active ? "true" : "false");
    if (recording.output_path) {
      object.text("output_path", *recording.output_path);
    } else {
      object.raw("output_path", "null");
    }
    object.integer("frames", recording.frames);
  }
  return out;
}

// The setter runs only when the whole body reads as an array; a read error or a non-array value
// returns its text and stores nothing.
std::expected<std::size_t, std::string> DashboardState::inject_topics_json(std::string_view body) {
  return store(records_from<TopicInfo>(body, "topics must be array", topic_from),
               [this](auto records) { set_topics(std::move(records)); });
}

std::expected<std::size_t, std::string> DashboardState::inject_participants_json(std::string_view body) {
  return store(records_from<ParticipantInfo>(body, "participants must be array", participant_from),
               [this](auto records) { set_participants(std::move(records)); });
}

std::expected<std::size_t, std::string> DashboardState::inject_histograms_json(std::string_view body) {
  return store(records_from<HistogramSnapshot>(body, "histograms must be array", histogram_from),
               [this](auto records) { set_histograms(std::move(records)); });
}

}  // namespace trellic_dashboard::state
