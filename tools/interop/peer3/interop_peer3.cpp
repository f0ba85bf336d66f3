// A participant of a third standard RTPS stack for the interoperability
// tests, with the command line and output of the other peers
// (tools/interop/peer2/interop_peer2.cpp). The stack comes as a native
// library with a small C interface (scripts/setup.d/peer3.sh installs it):
// loaded at run time from the path the build was configured with, driven
// with an XML configuration written here for the interop types. Every wait
// is bounded; the last line it prints says how it ended.
//
//   interop_peer3 [--domain N] [--ready FILE] [--matched FILE] [--type keyed|keyless]
//                 publish TOPIC COUNT SIZE WAIT_MS [best-effort]
//       waits for a matched reader, writes samples 1..COUNT reliably (or best
//       effort) with SIZE body bytes each, all at once, and ends with "acked"
//       once every reader has them (best effort: once written).
//   interop_peer3 [OPTIONS] subscribe TOPIC COUNT WAIT_MS [best-effort]
//       prints "matched" once a writer is matched, "sample SEQ SIZE ok|bad"
//       per sample, and ends after sample COUNT with "received N".
//
// The types are InteropSample (keyed on seq) and KeylessSample, both
// { uint32 seq; sequence<octet> body; }. The body byte i of sample seq is
// (seq * 31 + i) mod 256.

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLibrary = TRELLIC_PEER3_LIBRARY;
// The names the configuration gives its participant, writer and reader.
constexpr const char* kParticipant = "InteropParticipants::Peer";
constexpr const char* kOutput = "Publisher::Writer";
constexpr const char* kInput = "Subscriber::Reader";
// What the library's calls return.
constexpr int kOk = 0;
constexpr int kTimeout = 10;

std::uint8_t pattern_byte(std::uint32_t seq, std::uint32_t i) { return static_cast<std::uint8_t>(seq * 31u + i); }

// The library's C interface, as far as the peer uses it.
struct ConnectorOptions {
  int enable_on_data_event;
  int one_based_sequence_indexing;
};

struct Connector {
  void* (*create)(const char* config_name, const char* url, const ConnectorOptions* options);
  void (*destroy)(void* connector);
  void* (*datawriter)(void* connector, const char* output);
  void* (*datareader)(void* connector, const char* input);
  int (*set_json_instance)(void* connector, const char* output, const char* json);
  int (*write)(void* connector, const char* output, const char* params);
  int (*wait_for_acknowledgments)(void* writer, int timeout_ms);
  int (*wait_for_matched_subscription)(void* writer, int timeout_ms, int* change);
  int (*wait_for_matched_publication)(void* reader, int timeout_ms, int* change);
  int (*wait_for_data_on_reader)(void* reader, int timeout_ms);
  int (*take)(void* connector, const char* input);
  int (*return_loan)(void* connector, const char* input);
  int (*sample_count)(void* connector, const char* input, double* count);
  int (*boolean_from_infos)(void* connector, int* value, const char* input, int index, const char* name);
  int (*number_from_sample)(void* connector, double* value, const char* input, int index, const char* field);
  int (*json_member)(void* connector, const char* input, int index, const char* member, char** json);
  void (*free_string)(char* text);
  char* (*last_error)();
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) std::printf("missing %s\n", name);
  return function != nullptr;
}

bool load(Connector& c) {
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("cannot load %s: %s\n", kLibrary, dlerror());
    return false;
  }
  return bind(library, "RTI_Connector_new", c.create) && bind(library, "RTI_Connector_delete", c.destroy) &&
         bind(library, "RTI_Connector_get_datawriter", c.datawriter) &&
         bind(library, "RTI_Connector_get_datareader", c.datareader) &&
         bind(library, "RTI_Connector_set_json_instance", c.set_json_instance) &&
         bind(library, "RTI_Connector_write", c.write) &&
         bind(library, "RTI_Connector_wait_for_acknowledgments", c.wait_for_acknowledgments) &&
         bind(library, "RTI_Connector_wait_for_matched_subscription", c.wait_for_matched_subscription) &&
         bind(library, "RTI_Connector_wait_for_matched_publication", c.wait_for_matched_publication) &&
         bind(library, "RTI_Connector_wait_for_data_on_reader", c.wait_for_data_on_reader) &&
         bind(library, "RTI_Connector_take", c.take) && bind(library, "RTI_Connector_return_loan", c.return_loan) &&
         bind(library, "RTI_Connector_get_sample_count", c.sample_count) &&
         bind(library, "RTI_Connector_get_boolean_from_infos", c.boolean_from_infos) &&
         bind(library, "RTI_Connector_get_number_from_sample", c.number_from_sample) &&
         bind(library, "RTI_Connector_get_json_member", c.json_member) &&
         bind(library, "RTI_Connector_free_string", c.free_string) &&
         bind(library, "RTI_Connector_get_last_error_message", c.last_error);
}

struct Options {
  std::uint32_t domain = 0;
  const char* ready_file = nullptr;
  const char* matched_file = nullptr;
  bool keyed = true;
};

void create_file(const char* path) {
  if (path != nullptr) std::ofstream{path};
}

// The configuration: both types, one participant on the domain with the one
// endpoint the mode needs, on UDP alone (no shared memory), reliable (or best
// effort) with keep-all history, the body unbounded.
std::string configuration(const Options& options, const std::string& topic, bool publish, bool reliable) {
  const std::string type = options.keyed ? "InteropSample" : "KeylessSample";
  const std::string reliability = reliable ? "RELIABLE_RELIABILITY_QOS" : "BEST_EFFORT_RELIABILITY_QOS";
  const std::string endpoint_qos = "<reliability><kind>" + reliability +
                                   "</kind></reliability><history><kind>KEEP_ALL_HISTORY_QOS</kind></history>";
  std::string xml = "<dds><types>";
  for (const auto& [name, key] : {std::pair{"InteropSample", "true"}, std::pair{"KeylessSample", "false"}}) {
    xml += std::string("<struct name=\"") + name + "\" extensibility=\"final\"><member name=\"seq\" type=\"uint32\" key=\"" +
           key + "\"/><member name=\"body\" type=\"uint8\" sequenceMaxLength=\"-1\"/></struct>";
  }
  xml += "</types><domain_library name=\"InteropDomains\"><domain name=\"Domain\" domain_id=\"" +
         std::to_string(options.domain) + "\"><register_type name=\"" + type + "\" type_ref=\"" + type +
         "\"/><topic name=\"" + topic + "\" register_type_ref=\"" + type +
         "\"/></domain></domain_library>"
         // Warnings too: the stack reports traffic it refuses only so, and
         // the tests look for such reports.
         "<qos_library name=\"InteropQos\"><qos_profile name=\"Logging\" "
         "is_default_participant_factory_profile=\"true\"><participant_factory_qos><logging>"
         "<verbosity>WARNING</verbosity></logging></participant_factory_qos></qos_profile></qos_library>"
         "<domain_participant_library name=\"InteropParticipants\">"
         "<domain_participant name=\"Peer\" domain_ref=\"InteropDomains::Domain\"><participant_qos>"
         "<transport_builtin><mask>UDPv4</mask></transport_builtin></participant_qos>";
  if (publish) {
    xml += "<publisher name=\"Publisher\"><data_writer name=\"Writer\" topic_ref=\"" + topic + "\"><datawriter_qos>" +
           endpoint_qos + "</datawriter_qos></data_writer></publisher>";
  } else {
    xml += "<subscriber name=\"Subscriber\"><data_reader name=\"Reader\" topic_ref=\"" + topic + "\"><datareader_qos>" +
           endpoint_qos + "</datareader_qos></data_reader></subscriber>";
  }
  xml += "</domain_participant></domain_participant_library></dds>";
  return xml;
}

// The sample as the library takes it: JSON, the body a list of numbers.
std::string sample_json(std::uint32_t seq, std::uint32_t size) {
  std::string json = "{\"seq\":" + std::to_string(seq) + ",\"body\":[";
  json.reserve(json.size() + std::size_t{size} * 4 + 2);
  for (std::uint32_t i = 0; i < size; ++i) {
    if (i > 0) json += ',';
    json += std::to_string(pattern_byte(seq, i));
  }
  json += "]}";
  return json;
}

// Whether a JSON list of numbers holds exactly the body of sample seq; its
// length goes to size.
bool body_matches(const char* json, std::uint32_t seq, std::uint32_t& size) {
  size = 0;
  bool matches = true;
  const char* at = std::strchr(json, '[');
  if (at == nullptr) return false;
  ++at;
  while (*at != '\0' && *at != ']') {
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    if (end == at) return false;
    if (value != pattern_byte(seq, size)) matches = false;
    ++size;
    at = end;
    while (*at == ',' || *at == ' ') ++at;
  }
  return matches && *at == ']';
}

void print_error(const Connector& c, const char* what) {
  char* text = c.last_error();
  std::printf("%s: %s\n", what, text != nullptr ? text : "(no message)");
  if (text != nullptr) c.free_string(text);
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

int publish(const Connector& c, void* connector, const Options& options, std::uint32_t count, std::uint32_t size,
            long wait_ms, bool reliable) {
  void* writer = c.datawriter(connector, kOutput);
  if (writer == nullptr) {
    print_error(c, "writer failed");
    return 1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  int change = 0;
  if (c.wait_for_matched_subscription(writer, milliseconds_until(deadline), &change) != kOk) {
    std::printf("no reader\n");
    return 1;
  }
  std::printf("matched\n");
  create_file(options.matched_file);
  // A best-effort reader that has just been announced may not have matched
  // this writer yet; what it misses before then is not repaired.
  if (!reliable) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (std::uint32_t seq = 1; seq <= count; ++seq) {
    if (c.set_json_instance(connector, kOutput, sample_json(seq, size).c_str()) != kOk ||
        c.write(connector, kOutput, nullptr) != kOk) {
      print_error(c, "write failed");
      return 1;
    }
  }
  const bool acked = c.wait_for_acknowledgments(writer, milliseconds_until(deadline)) == kOk;
  std::printf("%s\n", acked ? "acked" : "not acked");
  return acked ? 0 : 1;
}

int subscribe(const Connector& c, void* connector, const Options& options, std::uint32_t count, long wait_ms) {
  void* reader = c.datareader(connector, kInput);
  if (reader == nullptr) {
    print_error(c, "reader failed");
    return 1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  int change = 0;
  const int matched = c.wait_for_matched_publication(reader, milliseconds_until(deadline), &change);
  if (matched == kOk) {
    std::printf("matched\n");
    create_file(options.matched_file);
  }
  std::uint32_t received = 0;
  bool last_seen = count == 0;
  while (matched == kOk && !last_seen && Clock::now() < deadline) {
    const int waited = c.wait_for_data_on_reader(reader, std::min(milliseconds_until(deadline), 100));
    if (waited == kTimeout) continue;
    if (waited != kOk || c.take(connector, kInput) != kOk) break;
    double samples = 0;
    c.sample_count(connector, kInput, &samples);
    // Samples are numbered from 1 in these calls.
    for (int index = 1; index <= static_cast<int>(samples); ++index) {
      int valid = 0;
      if (c.boolean_from_infos(connector, &valid, kInput, index, "valid_data") != kOk || valid == 0) continue;
      double seq = 0;
      char* body = nullptr;
      if (c.number_from_sample(connector, &seq, kInput, index, "seq") != kOk ||
          c.json_member(connector, kInput, index, "body", &body) != kOk || body == nullptr) {
        print_error(c, "sample unreadable");
        continue;
      }
      std::uint32_t size = 0;
      const bool ok = body_matches(body, static_cast<std::uint32_t>(seq), size);
      c.free_string(body);
      std::printf("sample %u %u %s\n", static_cast<std::uint32_t>(seq), size, ok ? "ok" : "bad");
      ++received;
      if (static_cast<std::uint32_t>(seq) == count) last_seen = true;
    }
    c.return_loan(connector, kInput);
  }
  std::printf("received %u\n", received);
  return matched == kOk && last_seen ? 0 : 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: interop_peer3 [OPTIONS] publish TOPIC COUNT SIZE WAIT_MS [best-effort]\n"
               "       interop_peer3 [OPTIONS] subscribe TOPIC COUNT WAIT_MS [best-effort]\n"
               "OPTIONS: --domain N, --ready FILE, --matched FILE, --type keyed|keyless\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int a = 1;
  for (; a + 1 < argc && std::strncmp(argv[a], "--", 2) == 0; a += 2) {
    const std::string flag = argv[a];
    const std::string value = argv[a + 1];
    if (flag == "--domain") {
      options.domain = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (flag == "--ready") {
      options.ready_file = argv[a + 1];
    } else if (flag == "--matched") {
      options.matched_file = argv[a + 1];
    } else if (flag == "--type" && (value == "keyed" || value == "keyless")) {
      options.keyed = value == "keyed";
    } else {
      return usage();
    }
  }
  if (a >= argc) return usage();
  const std::string mode = argv[a];
  char** args = argv + a + 1;
  const int nargs = argc - a - 1;
  const bool is_publish = mode == "publish" && (nargs == 4 || (nargs == 5 && std::strcmp(args[4], "best-effort") == 0));
  const bool is_subscribe =
      mode == "subscribe" && (nargs == 3 || (nargs == 4 && std::strcmp(args[3], "best-effort") == 0));
  if (!is_publish && !is_subscribe) return usage();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  Connector c{};
  if (!load(c)) return 1;
  const bool reliable = is_publish ? nargs == 4 : nargs == 3;
  const std::string url = "str://\"" + configuration(options, args[0], is_publish, reliable) + "\"";
  const ConnectorOptions connector_options{.enable_on_data_event = 0, .one_based_sequence_indexing = 0};
  void* connector = c.create(kParticipant, url.c_str(), &connector_options);
  if (connector == nullptr) {
    print_error(c, "participant failed");
    return 1;
  }
  create_file(options.ready_file);
  int status = 1;
  if (is_publish) {
    status = publish(c, connector, options, static_cast<std::uint32_t>(std::strtoul(args[1], nullptr, 10)),
                     static_cast<std::uint32_t>(std::strtoul(args[2], nullptr, 10)), std::strtol(args[3], nullptr, 10),
                     reliable);
  } else {
    status = subscribe(c, connector, options, static_cast<std::uint32_t>(std::strtoul(args[1], nullptr, 10)),
                       std::strtol(args[2], nullptr, 10));
  }
  c.destroy(connector);
  return status;
}
