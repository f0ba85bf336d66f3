// A participant of a second standard RTPS stack for the interoperability
// tests and bench/lifecycle: it publishes numbered samples or checks the
// samples it receives, with the same command line and output as the first
// peer (tools/interop/peer/interop_peer.c). Every wait is bounded; the last
// line it prints says how it ended.
//
//   interop_peer2 [--domain N] [--ready FILE] [--matched FILE] [--type keyed|keyless] [--interval MS]
//                 [--linger MS] [--write-after MS] publish TOPIC COUNT SIZE WAIT_MS [best-effort]
//       waits for a matched reader, writes samples 1..COUNT reliably (or best
//       effort) with SIZE body bytes each, sample seq MS × (seq − 1)
//       milliseconds after the first (default 0: all at once), ends with
//       "acked" once every reader has them (best effort: once written).
//       With --linger MS it waits at most MS after its last write for that
//       (else until WAIT_MS has passed), then leaves: a reader that misses
//       samples then keeps missing them. With --write-after MS it writes the
//       first sample MS after the match, by when a reader that has just
//       announced itself knows the writer too and takes the samples as they
//       come, not only by repair.
//   interop_peer2 [OPTIONS] subscribe TOPIC COUNT WAIT_MS [best-effort]
//       prints "matched" once a writer is matched, "sample SEQ SIZE ok|bad"
//       per sample, and ends after sample COUNT with "received N".
//
// With --prefix HEX (24 hex digits) the participant's GUID prefix is that,
// as discovery-server and container set-ups fix it, so that a participant
// started again is the same one; with --lease MS it announces that lease (and
// announces itself four times within it).
//
// With --lead-in TOPIC, subscribe also reads TOPIC (same type, reliable)
// from a second reader made after the first, and creates the --lead-in-seen
// FILE once a sample of TOPIC has come, as the first peer does.
//
// The types are InteropSample (keyed on seq) and KeylessSample, both
// { uint32 seq; sequence<octet> body; }, with their type support written
// here: CDR little endian, seq, the body's length, the body. The body byte i
// of sample seq is (seq * 31 + i) mod 256.

#include <fastdds/dds/core/policy/QosPolicies.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastdds/rtps/common/InstanceHandle.h>
#include <fastdds/rtps/common/SerializedPayload.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fdds = eprosima::fastdds::dds;

namespace {

using eprosima::fastrtps::rtps::InstanceHandle_t;
using eprosima::fastrtps::rtps::SerializedPayload_t;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kHeaderSize = 4;
// seq and the body's length.
constexpr std::uint32_t kFixedSize = 8;
// The largest body the type support takes: bounds what a received length may ask for.
constexpr std::uint32_t kMaxBody = 64u << 20;
// Samples (and so instances) an endpoint keeps.
constexpr std::int32_t kMaxSamples = 100'000;

std::uint8_t pattern_byte(std::uint32_t seq, std::uint32_t i) { return static_cast<std::uint8_t>(seq * 31u + i); }

struct Sample {
  std::uint32_t seq = 0;
  std::vector<std::uint8_t> body;
};

void put_u32(std::uint8_t* at, std::uint32_t value, bool little_endian) {
  for (int i = 0; i < 4; ++i) at[little_endian ? i : 3 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at, bool little_endian) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{at[little_endian ? i : 3 - i]} << (8 * i);
  return value;
}

// Both types share their layout; only the key differs.
class SampleType : public fdds::TopicDataType {
 public:
  SampleType(const char* name, bool keyed) {
    setName(name);
    m_typeSize = kHeaderSize + kFixedSize;
    m_isGetKeyDefined = keyed;
    auto_fill_type_object(false);
    auto_fill_type_information(false);
  }

  // The payload ends on a multiple of four; the options' low bits say how
  // many padding bytes that took.
  bool serialize(void* data, SerializedPayload_t* payload) override {
    const auto* sample = static_cast<const Sample*>(data);
    const std::uint32_t size = serialized_size(*sample);
    if (payload->max_size < size) payload->reserve(size);
    std::uint8_t* out = payload->data;
    const std::uint32_t padding = size - unpadded_size(*sample);
    out[0] = 0x00;
    out[1] = 0x01;  // CDR, little endian
    out[2] = 0x00;
    out[3] = static_cast<std::uint8_t>(padding);
    put_u32(out + 4, sample->seq, true);
    put_u32(out + 8, static_cast<std::uint32_t>(sample->body.size()), true);
    if (!sample->body.empty()) std::memcpy(out + 12, sample->body.data(), sample->body.size());
    std::memset(out + size - padding, 0, padding);
    payload->length = size;
    payload->encapsulation = CDR_LE;
    return true;
  }

  // Reads CDR and XCDR2 in either byte order: the layout is the same in both.
  bool deserialize(SerializedPayload_t* payload, void* data) override {
    if (payload->length < kHeaderSize + kFixedSize) return false;
    const std::uint8_t* in = payload->data;
    const bool little_endian = (in[1] & 0x01) != 0;
    auto* sample = static_cast<Sample*>(data);
    sample->seq = get_u32(in + 4, little_endian);
    const std::uint32_t size = get_u32(in + 8, little_endian);
    if (size > kMaxBody || size > payload->length - kHeaderSize - kFixedSize) return false;
    sample->body.assign(in + 12, in + 12 + size);
    return true;
  }

  std::function<std::uint32_t()> getSerializedSizeProvider(void* data) override {
    return [size = serialized_size(*static_cast<const Sample*>(data))] { return size; };
  }

  void* createData() override { return new Sample(); }
  void deleteData(void* data) override { delete static_cast<Sample*>(data); }

  // The key hash of a key that fits in 16 bytes is its big-endian CDR form.
  bool getKey(void* data, InstanceHandle_t* handle, bool /*force_md5*/) override {
    if (!m_isGetKeyDefined) return false;
    std::memset(handle->value, 0, sizeof handle->value);
    put_u32(handle->value, static_cast<const Sample*>(data)->seq, false);
    return true;
  }

 private:
  static std::uint32_t unpadded_size(const Sample& sample) {
    return kHeaderSize + kFixedSize + static_cast<std::uint32_t>(sample.body.size());
  }
  static std::uint32_t serialized_size(const Sample& sample) { return (unpadded_size(sample) + 3) / 4 * 4; }
};

void create_file(const char* path) {
  if (path != nullptr) std::ofstream{path};
}

struct Options {
  std::uint32_t domain = 0;
  const char* ready_file = nullptr;
  const char* matched_file = nullptr;
  const char* lead_in_topic = nullptr;
  const char* lead_in_seen_file = nullptr;
  bool keyed = true;
  std::chrono::milliseconds interval{0};  // between the starts of two writes
  std::optional<std::chrono::milliseconds> linger;  // longest wait for acknowledgements after the last write
  std::chrono::milliseconds write_after{0};          // from the match to the first write
  std::optional<eprosima::fastrtps::rtps::GuidPrefix_t> prefix;
  std::optional<std::chrono::milliseconds> lease;
};

// 24 hex digits, the prefix's octets in order; none for anything else.
std::optional<eprosima::fastrtps::rtps::GuidPrefix_t> parse_prefix(const std::string& hex) {
  if (hex.size() != 24 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  eprosima::fastrtps::rtps::GuidPrefix_t prefix;
  for (std::size_t i = 0; i < 12; ++i) {
    prefix.value[i] = static_cast<eprosima::fastrtps::rtps::octet>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return prefix;
}

eprosima::fastrtps::Duration_t duration_of(std::chrono::milliseconds ms) {
  return eprosima::fastrtps::Duration_t(static_cast<double>(ms.count()) / 1000.0);
}

// Announced as reliable (or best effort) with keep-all history. Every keyed
// sample is an instance of its own (of one sample), so instances are limited
// only as samples are; samples of any size grow their buffers as they come.
template <typename Qos>
void set_endpoint_qos(Qos& qos, bool reliable, bool keyed) {
  qos.reliability().kind = reliable ? fdds::RELIABLE_RELIABILITY_QOS : fdds::BEST_EFFORT_RELIABILITY_QOS;
  qos.reliability().max_blocking_time = eprosima::fastrtps::Duration_t(10, 0);
  qos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
  qos.resource_limits().max_samples = kMaxSamples;
  qos.resource_limits().max_instances = keyed ? kMaxSamples : 1;
  qos.resource_limits().max_samples_per_instance = keyed ? 1 : kMaxSamples;
  qos.endpoint().history_memory_policy = eprosima::fastrtps::rtps::DYNAMIC_REUSABLE_MEMORY_MODE;
}

bool past(Clock::time_point deadline) { return Clock::now() >= deadline; }

int publish(fdds::DomainParticipant* participant, fdds::Topic* topic, const Options& options, std::uint32_t count,
            std::uint32_t size, long wait_ms, bool reliable) {
  fdds::Publisher* publisher = participant->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
  fdds::DataWriterQos qos = fdds::DATAWRITER_QOS_DEFAULT;
  set_endpoint_qos(qos, reliable, options.keyed);
  fdds::DataWriter* writer = publisher ? publisher->create_datawriter(topic, qos) : nullptr;
  if (writer == nullptr) {
    std::printf("writer failed\n");
    return 1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  fdds::PublicationMatchedStatus matched;
  while (writer->get_publication_matched_status(matched), matched.current_count == 0) {
    if (past(deadline)) {
      std::printf("no reader\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("matched\n");
  create_file(options.matched_file);
  // A best-effort reader that has just been announced may not have matched
  // this writer yet; what it misses before then is not repaired.
  if (!reliable) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::this_thread::sleep_for(options.write_after);
  Sample sample;
  const auto first_write = Clock::now();
  for (std::uint32_t seq = 1; seq <= count; ++seq) {
    // Due times count from the first write, so a late write does not delay the later ones.
    std::this_thread::sleep_until(first_write + options.interval * (seq - 1));
    sample.seq = seq;
    sample.body.resize(size);
    for (std::uint32_t i = 0; i < size; ++i) sample.body[i] = pattern_byte(seq, i);
    if (!writer->write(&sample)) {
      std::printf("write failed\n");
      return 1;
    }
  }
  const auto ack_deadline = options.linger ? std::min(deadline, Clock::now() + *options.linger) : deadline;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ack_deadline - Clock::now()).count();
  const eprosima::fastrtps::Duration_t wait(static_cast<double>(left > 0 ? left : 0) / 1000.0);
  const bool acked = writer->wait_for_acknowledgments(wait) == eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK;
  std::printf("%s\n", acked ? "acked" : "not acked");
  return acked ? 0 : 1;
}

int subscribe(fdds::DomainParticipant* participant, fdds::Topic* topic, const Options& options, std::uint32_t count,
              long wait_ms, bool reliable) {
  fdds::Subscriber* subscriber = participant->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
  fdds::DataReaderQos qos = fdds::DATAREADER_QOS_DEFAULT;
  set_endpoint_qos(qos, reliable, options.keyed);
  fdds::DataReader* reader = subscriber ? subscriber->create_datareader(topic, qos) : nullptr;
  if (reader == nullptr) {
    std::printf("reader failed\n");
    return 1;
  }
  fdds::DataReader* lead_in = nullptr;
  if (options.lead_in_topic != nullptr) {
    fdds::Topic* lead_in_topic =
        participant->create_topic(options.lead_in_topic, topic->get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    fdds::DataReaderQos lead_in_qos = fdds::DATAREADER_QOS_DEFAULT;
    set_endpoint_qos(lead_in_qos, true, options.keyed);
    lead_in = lead_in_topic ? subscriber->create_datareader(lead_in_topic, lead_in_qos) : nullptr;
    if (lead_in == nullptr) {
      std::printf("lead-in reader failed\n");
      return 1;
    }
  }
  bool lead_in_seen = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  std::uint32_t received = 0;
  bool matched = false;
  bool last_seen = count == 0;
  Sample sample;
  fdds::SampleInfo info;
  while ((!last_seen || !matched) && !past(deadline)) {
    if (!matched) {
      fdds::SubscriptionMatchedStatus status;
      reader->get_subscription_matched_status(status);
      matched = status.current_count > 0;
      if (matched) {
        std::printf("matched\n");
        create_file(options.matched_file);
      }
    }
    while (lead_in != nullptr &&
           lead_in->take_next_sample(&sample, &info) == eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK) {
      if (info.valid_data && !lead_in_seen) {
        lead_in_seen = true;
        create_file(options.lead_in_seen_file);
      }
    }
    bool took = false;
    while (reader->take_next_sample(&sample, &info) == eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK) {
      took = true;
      if (!info.valid_data) continue;
      bool same = true;
      for (std::uint32_t i = 0; i < sample.body.size(); ++i) same = same && sample.body[i] == pattern_byte(sample.seq, i);
      std::printf("sample %u %zu %s\n", sample.seq, sample.body.size(), same ? "ok" : "bad");
      ++received;
      last_seen = last_seen || sample.seq >= count;
    }
    if (!took) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("received %u\n", received);
  return matched && received == count ? 0 : 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: interop_peer2 [OPTIONS] publish TOPIC COUNT SIZE WAIT_MS [best-effort]\n"
               "       interop_peer2 [OPTIONS] subscribe TOPIC COUNT WAIT_MS [best-effort]\n"
               "OPTIONS: --domain N, --ready FILE, --matched FILE, --type keyed|keyless, --interval MS,\n"
               "         --linger MS, --write-after MS, --lead-in TOPIC, --lead-in-seen FILE, --prefix HEX,\n"
               "         --lease MS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int a = 1;
  for (; a + 1 < argc && std::strncmp(argv[a], "--", 2) == 0; a += 2) {
    const std::string flag = argv[a];
    const std::string value = argv[a + 1];
    const bool decimal = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (flag == "--domain") {
      options.domain = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (flag == "--ready") {
      options.ready_file = argv[a + 1];
    } else if (flag == "--matched") {
      options.matched_file = argv[a + 1];
    } else if (flag == "--lead-in") {
      options.lead_in_topic = argv[a + 1];
    } else if (flag == "--lead-in-seen") {
      options.lead_in_seen_file = argv[a + 1];
    } else if (flag == "--type" && (value == "keyed" || value == "keyless")) {
      options.keyed = value == "keyed";
    } else if (flag == "--interval" && decimal) {
      options.interval = std::chrono::milliseconds(std::strtol(value.c_str(), nullptr, 10));
    } else if (flag == "--linger" && decimal) {
      options.linger = std::chrono::milliseconds(std::strtol(value.c_str(), nullptr, 10));
    } else if (flag == "--write-after" && decimal) {
      options.write_after = std::chrono::milliseconds(std::strtol(value.c_str(), nullptr, 10));
    } else if (flag == "--prefix" && parse_prefix(value)) {
      options.prefix = parse_prefix(value);
    } else if (flag == "--lease" && decimal) {
      options.lease = std::chrono::milliseconds(std::strtol(value.c_str(), nullptr, 10));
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

  auto* factory = fdds::DomainParticipantFactory::get_instance();
  fdds::DomainParticipantQos participant_qos = fdds::PARTICIPANT_QOS_DEFAULT;
  if (options.prefix) participant_qos.wire_protocol().prefix = *options.prefix;
  if (options.lease) {
    auto& discovery = participant_qos.wire_protocol().builtin.discovery_config;
    discovery.leaseDuration = duration_of(*options.lease);
    discovery.leaseDuration_announcementperiod = duration_of(*options.lease / 4);
  }
  fdds::DomainParticipant* participant = factory->create_participant(options.domain, participant_qos);
  if (participant == nullptr) {
    std::printf("participant failed\n");
    return 1;
  }
  create_file(options.ready_file);
  fdds::TypeSupport type(options.keyed ? new SampleType("InteropSample", true) : new SampleType("KeylessSample", false));
  type.register_type(participant);
  fdds::Topic* topic = participant->create_topic(args[0], type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
  int status = 1;
  if (topic == nullptr) {
    std::printf("topic failed\n");
  } else if (is_publish) {
    status = publish(participant, topic, options, static_cast<std::uint32_t>(std::strtoul(args[1], nullptr, 10)),
                     static_cast<std::uint32_t>(std::strtoul(args[2], nullptr, 10)), std::strtol(args[3], nullptr, 10),
                     nargs == 4);
  } else {
    status = subscribe(participant, topic, options, static_cast<std::uint32_t>(std::strtoul(args[1], nullptr, 10)),
                       std::strtol(args[2], nullptr, 10), nargs == 3);
  }
  participant->delete_contained_entities();
  factory->delete_participant(participant);
  return status;
}
