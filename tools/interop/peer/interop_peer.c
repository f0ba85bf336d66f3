// A participant of an independent RTPS stack for the interoperability tests:
// it lists the participants it discovers, publishes numbered samples or
// checks the samples it receives. Every wait is bounded; the last line it
// prints says how it ended.
//
//   interop_peer [--domain N] [--ready FILE] [--matched FILE] [--delay MS] list WAIT_MS [LINGER_MS]
//       prints "participant GUID_HEX" for the first other participant it
//       lists and "listed", and ends LINGER_MS (default 0) later.
//   interop_peer [--domain N] [--ready FILE] [--matched FILE] [--delay MS] publish TOPIC COUNT SIZE WAIT_MS [best-effort]
//       waits for a matched reader, writes samples 1..COUNT reliably (or best
//       effort) with SIZE body bytes each, ends with "acked" once every
//       reader has them (best effort: once written).
//   interop_peer [--domain N] [--ready FILE] [--matched FILE] [--delay MS] subscribe TOPIC COUNT WAIT_MS [best-effort]
//       prints "matched" once a writer is matched, "sample SEQ SIZE ok|bad"
//       per sample (bad when a body byte differs from the pattern), and ends
//       after sample COUNT with "received N" (N = COUNT on success). A COUNT
//       of 0 ends at the first match.
//
// With --lead-in TOPIC, subscribe also reads TOPIC (same type, reliable)
// from a second reader made after the first, and creates the --lead-in-seen
// FILE once a sample of TOPIC has come: a writer that reached the second
// reader knows this participant and, announced before it, the first reader.
// Its samples print nothing.
//
// With --until FILE, subscribe keeps its reader (answering its writers)
// after sample COUNT until FILE exists, within WAIT_MS: a writer that waits
// for its samples to be acknowledged is not left without the last answers.
//
// Before the mode: --type keyed|keyless|wide|appendable|appendable-keyless|
// mutable|mutable-keyless picks the sample type of interop_sample.idl
// (default keyed), --representation 1|2 makes the endpoint offer (writer) or
// accept (reader) only XCDR1 or only XCDR2, --big SEQ:SIZE gives sample SEQ
// SIZE body bytes instead of the SIZE of the mode, --interval MS makes
// publish write sample seq MS × (seq − 1) milliseconds after the first
// (default 0: all at once), --interval-us US the same in microseconds (for
// streams of thousands of samples a second).
//
// The body byte i of sample seq is (seq * 31 + i) mod 256; a wide sample
// carries half = seq / 2 and big = seq * 1000000007 and has no body (SIZE 0).
// The tests on the other side build and check the same pattern. FILE is created once the
// participant exists; with --delay the endpoint follows MS milliseconds
// later, so that it is announced to participants already discovered. The
// --matched FILE is created once the endpoint has matched: samples written to
// it before then are not the peer's to receive.

#define _POSIX_C_SOURCE 200809L

#include <inttypes.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dds/dds.h"
#include "interop_sample.h"

static uint8_t pattern_byte(uint32_t seq, uint32_t i) { return (uint8_t)(seq * 31u + i); }

static int64_t now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static int64_t now_ms(void) { return now_us() / 1000; }

static void sleep_us(int64_t us) {
  struct timespec ts = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000L};
  nanosleep(&ts, NULL);
}

static void sleep_ms(long ms) { sleep_us((int64_t)ms * 1000); }

static void create_file(const char* path) {
  if (path == NULL) return;
  FILE* f = fopen(path, "w");
  if (f != NULL) fclose(f);
}

static const char* matched_file = NULL;
static const char* lead_in_topic = NULL;
static const char* lead_in_seen_file = NULL;
static const char* until_file = NULL;

static bool file_exists(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return false;
  fclose(f);
  return true;
}

// The sample type in use: how to fill sample seq and how to check one.
typedef struct {
  const dds_topic_descriptor_t* descriptor;
  size_t sample_size;
  void (*fill)(void* sample, uint32_t seq, uint32_t size, uint8_t* body);
  // The sample's seq and body size; true when its values follow the pattern.
  bool (*check)(const void* sample, uint32_t* seq, uint32_t* size);
} SampleType;

// InteropSample and KeylessSample share their layout.
static void fill_body_sample(void* sample, uint32_t seq, uint32_t size, uint8_t* body) {
  InteropSample* s = sample;
  s->seq = seq;
  for (uint32_t i = 0; i < size; i++) body[i] = pattern_byte(seq, i);
  s->body._buffer = body;
  s->body._length = size;
  s->body._maximum = size;
  s->body._release = false;
}

static bool check_body_sample(const void* sample, uint32_t* seq, uint32_t* size) {
  const InteropSample* s = sample;
  bool same = true;
  for (uint32_t i = 0; i < s->body._length; i++) same = same && s->body._buffer[i] == pattern_byte(s->seq, i);
  *seq = s->seq;
  *size = s->body._length;
  return same;
}

static void fill_wide_sample(void* sample, uint32_t seq, uint32_t size, uint8_t* body) {
  (void)size;
  (void)body;
  WideSample* s = sample;
  s->seq = seq;
  s->half = seq / 2.0;
  s->big = (long long)seq * 1000000007LL;
}

static bool check_wide_sample(const void* sample, uint32_t* seq, uint32_t* size) {
  const WideSample* s = sample;
  *seq = s->seq;
  *size = 0;
  return s->half == s->seq / 2.0 && s->big == (long long)s->seq * 1000000007LL;
}

static const SampleType keyed_type = {&InteropSample_desc, sizeof(InteropSample), fill_body_sample,
                                      check_body_sample};
static const SampleType keyless_type = {&KeylessSample_desc, sizeof(KeylessSample), fill_body_sample,
                                        check_body_sample};
static const SampleType wide_type = {&WideSample_desc, sizeof(WideSample), fill_wide_sample, check_wide_sample};
// The extensible types share the layout of InteropSample in C.
static const SampleType appendable_type = {&AppendableSample_desc, sizeof(AppendableSample), fill_body_sample,
                                           check_body_sample};
static const SampleType appendable_keyless_type = {&AppendableKeylessSample_desc, sizeof(AppendableKeylessSample),
                                                   fill_body_sample, check_body_sample};
static const SampleType mutable_type = {&MutableSample_desc, sizeof(MutableSample), fill_body_sample,
                                        check_body_sample};
static const SampleType mutable_keyless_type = {&MutableKeylessSample_desc, sizeof(MutableKeylessSample),
                                                fill_body_sample, check_body_sample};

static const struct {
  const char* name;
  const SampleType* type;
} named_types[] = {{"keyed", &keyed_type},
                   {"keyless", &keyless_type},
                   {"wide", &wide_type},
                   {"appendable", &appendable_type},
                   {"appendable-keyless", &appendable_keyless_type},
                   {"mutable", &mutable_type},
                   {"mutable-keyless", &mutable_keyless_type}};

static const SampleType* type_named(const char* name) {
  for (size_t k = 0; k < sizeof named_types / sizeof named_types[0]; k++) {
    if (strcmp(named_types[k].name, name) == 0) return named_types[k].type;
  }
  return NULL;
}

// --big: the one sample of another size, none when big_seq is 0.
static uint32_t big_seq = 0;
static uint32_t big_size = 0;

static const SampleType* sample_type = &keyed_type;
// --interval or --interval-us: microseconds between the starts of two
// writes, 0 for none.
static int64_t interval_us = 0;
// 0: the stack's default; else DDS_DATA_REPRESENTATION_XCDR1 or _XCDR2 alone.
static int representation = 0;

static int fail(const char* what, dds_return_t rc) {
  printf("error %s: %s\n", what, dds_strretcode(rc));
  return 1;
}

static int list_participants(dds_entity_t participant, int64_t wait_ms, int64_t linger_ms) {
  dds_guid_t own;
  dds_return_t rc = dds_get_guid(participant, &own);
  if (rc < 0) return fail("guid", rc);
  dds_entity_t reader = dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPARTICIPANT, NULL, NULL);
  if (reader < 0) return fail("builtin reader", reader);
  const int64_t deadline = now_ms() + wait_ms;
  while (now_ms() < deadline) {
    void* samples[16] = {NULL};
    dds_sample_info_t infos[16];
    const dds_return_t n = dds_take(reader, samples, infos, 16, 16);
    if (n < 0) return fail("take", n);
    bool listed = false;
    for (int k = 0; k < n && !listed; k++) {
      const dds_builtintopic_participant_t* p = samples[k];
      if (!infos[k].valid_data || memcmp(p->key.v, own.v, sizeof own.v) == 0) continue;
      printf("participant ");
      for (int b = 0; b < 16; b++) printf("%02x", p->key.v[b]);
      printf("\n");
      listed = true;
    }
    if (n > 0) dds_return_loan(reader, samples, n);
    if (listed) {
      printf("listed\n");
      if (linger_ms > 0) sleep_ms(linger_ms);
      return 0;
    }
    sleep_ms(20);
  }
  printf("not listed\n");
  return 1;
}

static dds_qos_t* endpoint_qos(bool reliable) {
  dds_qos_t* qos = dds_create_qos();
  if (reliable) {
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
  } else {
    dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
  }
  dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
  if (representation != 0) {
    const dds_data_representation_id_t only =
        representation == 1 ? DDS_DATA_REPRESENTATION_XCDR1 : DDS_DATA_REPRESENTATION_XCDR2;
    dds_qset_data_representation(qos, 1, &only);
  }
  return qos;
}

static int publish(dds_entity_t participant, dds_entity_t topic, uint32_t count, uint32_t size, int64_t wait_ms,
                   bool reliable) {
  dds_qos_t* qos = endpoint_qos(reliable);
  dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
  dds_delete_qos(qos);
  if (writer < 0) return fail("writer", writer);
  const int64_t deadline = now_ms() + wait_ms;
  dds_publication_matched_status_t matched = {0};
  while (matched.current_count == 0) {
    if (now_ms() >= deadline) {
      printf("no reader\n");
      return 1;
    }
    sleep_ms(20);
    dds_get_publication_matched_status(writer, &matched);
  }
  printf("matched\n");
  create_file(matched_file);
  // A best-effort reader that has just been announced may not have matched
  // this writer yet; what it misses before then is not repaired.
  if (!reliable) sleep_ms(200);
  void* sample = calloc(1, sample_type->sample_size);
  const uint32_t largest = big_size > size ? big_size : size;
  uint8_t* body = malloc(largest > 0 ? largest : 1);
  if (body == NULL) return fail("body", DDS_RETCODE_OUT_OF_RESOURCES);
  const int64_t first_write = now_us();
  for (uint32_t seq = 1; seq <= count; seq++) {
    // Due times count from the first write, so a late write does not delay the later ones.
    const int64_t wait = first_write + interval_us * (int64_t)(seq - 1) - now_us();
    if (wait > 0) sleep_us(wait);
    sample_type->fill(sample, seq, seq == big_seq ? big_size : size, body);
    const dds_return_t rc = dds_write(writer, sample);
    if (rc < 0) return fail("write", rc);
  }
  free(body);
  free(sample);
  const int64_t left = deadline - now_ms();
  const dds_return_t acked = dds_wait_for_acks(writer, DDS_MSECS(left > 0 ? left : 0));
  printf("%s\n", acked == DDS_RETCODE_OK ? "acked" : "not acked");
  return acked == DDS_RETCODE_OK ? 0 : 1;
}

// The --lead-in reader, 0 without one.
static dds_entity_t create_lead_in_reader(dds_entity_t participant) {
  if (lead_in_topic == NULL) return 0;
  const dds_entity_t topic = dds_create_topic(participant, sample_type->descriptor, lead_in_topic, NULL, NULL);
  if (topic < 0) return topic;
  dds_qos_t* qos = endpoint_qos(true);
  const dds_entity_t reader = dds_create_reader(participant, topic, qos, NULL);
  dds_delete_qos(qos);
  return reader;
}

// Takes what the lead-in reader holds; true when a sample was among it.
static bool took_lead_in(dds_entity_t reader) {
  void* samples[16] = {NULL};
  dds_sample_info_t infos[16];
  const dds_return_t n = dds_take(reader, samples, infos, 16, 16);
  bool valid = false;
  for (int k = 0; k < n; k++) valid = valid || infos[k].valid_data;
  if (n > 0) dds_return_loan(reader, samples, n);
  return valid;
}

static int subscribe(dds_entity_t participant, dds_entity_t topic, uint32_t count, int64_t wait_ms, bool reliable) {
  dds_qos_t* qos = endpoint_qos(reliable);
  dds_entity_t reader = dds_create_reader(participant, topic, qos, NULL);
  dds_delete_qos(qos);
  if (reader < 0) return fail("reader", reader);
  const dds_entity_t lead_in = create_lead_in_reader(participant);
  if (lead_in < 0) return fail("lead-in reader", lead_in);
  bool lead_in_seen = false;
  const int64_t deadline = now_ms() + wait_ms;
  uint32_t received = 0;
  bool matched = false;
  bool last_seen = count == 0;
  while ((!last_seen || !matched || (until_file != NULL && !file_exists(until_file))) && now_ms() < deadline) {
    if (!matched) {
      dds_subscription_matched_status_t status = {0};
      dds_get_subscription_matched_status(reader, &status);
      matched = status.current_count > 0;
      if (matched) {
        printf("matched\n");
        create_file(matched_file);
      }
    }
    if (lead_in > 0 && took_lead_in(lead_in) && !lead_in_seen) {
      lead_in_seen = true;
      create_file(lead_in_seen_file);
    }
    void* samples[16] = {NULL};
    dds_sample_info_t infos[16];
    const dds_return_t n = dds_take(reader, samples, infos, 16, 16);
    if (n < 0) return fail("take", n);
    for (int k = 0; k < n; k++) {
      if (!infos[k].valid_data) continue;
      uint32_t seq = 0;
      uint32_t size = 0;
      const bool same = sample_type->check(samples[k], &seq, &size);
      printf("sample %" PRIu32 " %" PRIu32 " %s\n", seq, size, same ? "ok" : "bad");
      received++;
      last_seen = last_seen || seq >= count;
    }
    if (n > 0) dds_return_loan(reader, samples, n);
    if (n == 0) sleep_ms(5);
  }
  printf("received %" PRIu32 "\n", received);
  return matched && received == count ? 0 : 1;
}

static int usage(void) {
  fprintf(stderr,
          "usage: interop_peer [OPTIONS] list WAIT_MS [LINGER_MS]\n"
          "       interop_peer [OPTIONS] publish TOPIC COUNT SIZE WAIT_MS [best-effort]\n"
          "       interop_peer [OPTIONS] subscribe TOPIC COUNT WAIT_MS [best-effort]\n"
          "OPTIONS: --domain N, --ready FILE, --matched FILE, --delay MS,\n"
          "         --type keyed|keyless|wide|appendable|appendable-keyless|mutable|mutable-keyless,\n"
          "         --representation 1|2, --big SEQ:SIZE, --interval MS, --interval-us US,\n"
          "         --lead-in TOPIC, --lead-in-seen FILE, --until FILE\n");
  return 2;
}

int main(int argc, char** argv) {
  dds_domainid_t domain = 0;
  const char* ready_file = NULL;
  long delay_ms = 0;
  int a = 1;
  for (; a + 1 < argc && strncmp(argv[a], "--", 2) == 0; a += 2) {
    if (strcmp(argv[a], "--domain") == 0) {
      domain = (dds_domainid_t)strtoul(argv[a + 1], NULL, 10);
    } else if (strcmp(argv[a], "--ready") == 0) {
      ready_file = argv[a + 1];
    } else if (strcmp(argv[a], "--matched") == 0) {
      matched_file = argv[a + 1];
    } else if (strcmp(argv[a], "--lead-in") == 0) {
      lead_in_topic = argv[a + 1];
    } else if (strcmp(argv[a], "--until") == 0) {
      until_file = argv[a + 1];
    } else if (strcmp(argv[a], "--lead-in-seen") == 0) {
      lead_in_seen_file = argv[a + 1];
    } else if (strcmp(argv[a], "--delay") == 0) {
      delay_ms = strtol(argv[a + 1], NULL, 10);
    } else if (strcmp(argv[a], "--type") == 0 && type_named(argv[a + 1]) != NULL) {
      sample_type = type_named(argv[a + 1]);
    } else if (strcmp(argv[a], "--interval") == 0 || strcmp(argv[a], "--interval-us") == 0) {
      const long interval = strtol(argv[a + 1], NULL, 10);
      if (interval < 0) return usage();
      interval_us = strcmp(argv[a], "--interval") == 0 ? (int64_t)interval * 1000 : interval;
    } else if (strcmp(argv[a], "--big") == 0) {
      if (sscanf(argv[a + 1], "%" SCNu32 ":%" SCNu32, &big_seq, &big_size) != 2) return usage();
    } else if (strcmp(argv[a], "--representation") == 0 &&
               (strcmp(argv[a + 1], "1") == 0 || strcmp(argv[a + 1], "2") == 0)) {
      representation = argv[a + 1][0] - '0';
    } else {
      return usage();
    }
  }
  if (a >= argc) return usage();
  const char* mode = argv[a];
  char** args = argv + a + 1;
  const int nargs = argc - a - 1;
  setvbuf(stdout, NULL, _IOLBF, 0);

  dds_entity_t participant = dds_create_participant(domain, NULL, NULL);
  if (participant < 0) return fail("participant", participant);
  create_file(ready_file);
  if (delay_ms > 0) sleep_ms(delay_ms);
  int status = 2;
  if (strcmp(mode, "list") == 0 && (nargs == 1 || nargs == 2)) {
    status = list_participants(participant, strtoll(args[0], NULL, 10), nargs == 2 ? strtoll(args[1], NULL, 10) : 0);
  } else if (strcmp(mode, "publish") == 0 && (nargs == 4 || (nargs == 5 && strcmp(args[4], "best-effort") == 0))) {
    dds_entity_t topic = dds_create_topic(participant, sample_type->descriptor, args[0], NULL, NULL);
    status = topic < 0 ? fail("topic", topic)
                       : publish(participant, topic, (uint32_t)strtoul(args[1], NULL, 10),
                                 (uint32_t)strtoul(args[2], NULL, 10), strtoll(args[3], NULL, 10), nargs == 4);
  } else if (strcmp(mode, "subscribe") == 0 && (nargs == 3 || (nargs == 4 && strcmp(args[3], "best-effort") == 0))) {
    dds_entity_t topic = dds_create_topic(participant, sample_type->descriptor, args[0], NULL, NULL);
    status = topic < 0 ? fail("topic", topic)
                       : subscribe(participant, topic, (uint32_t)strtoul(args[1], NULL, 10), strtoll(args[2], NULL, 10),
                                   nargs == 3);
  } else {
    status = usage();
  }
  dds_delete(participant);
  return status;
}
