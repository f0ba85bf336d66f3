/*
 * The C-callable interface of a trellic participant: create a runtime on a
 * domain, wait for peers, create writers and readers, write, take, wait for
 * matches, and release every handle. Plain C11; every handle is opaque.
 *
 * Status codes: 0 success, -1 failure, -2 a null argument, -4 time-out,
 * -5 a lock whose holder failed. Functions that create return NULL on
 * failure. No function blocks longer than its time-out, and releasing the
 * last handle of a runtime (runtime, writer or reader) stops its participant
 * before the call returns.
 */
#ifndef TRELLIC_H
#define TRELLIC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TRELLIC_OK 0
#define TRELLIC_FAILED (-1)
#define TRELLIC_BAD_ARGUMENT (-2)
#define TRELLIC_TIMED_OUT (-4)
#define TRELLIC_POISONED (-5)

typedef struct TrellicRuntime TrellicRuntime;
typedef struct TrellicWriter TrellicWriter;
typedef struct TrellicReader TrellicReader;

/* A running participant on the domain with the default configuration and a
 * fresh GUID prefix, or NULL (domain above 232, a socket that cannot be
 * opened, a thread that cannot start), the reason then written on standard
 * error. Without a route for multicast it runs by unicast, finding the
 * participants of its own host only, and says so once on standard error. */
TrellicRuntime* trellic_runtime_create(uint32_t domain_id);

/* 0 once at least min_peers remote participants are known (at once for a
 * minimum of 0 or less), -4 after timeout_ms, -2 for a NULL handle. */
int32_t trellic_runtime_wait_for_peers(const TrellicRuntime* runtime, int32_t min_peers, uint64_t timeout_ms);

/* Releases the handle (NULL is ignored). */
void trellic_runtime_destroy(TrellicRuntime* runtime);

/* A writer on the topic, announced reliable when reliable is not 0, or NULL
 * for a NULL argument, a name that is not UTF-8, or a failed registration. */
TrellicWriter* trellic_writer_create(const TrellicRuntime* runtime, const char* topic_name, const char* type_name,
                                     int32_t reliable);

/* Publishes a copy of the bytes as one sample: 0, -1 when the write fails,
 * -2 for a NULL handle or NULL data with a length above 0. The bytes are
 * framed as XCDR2 little endian (encapsulation 00 07); a reader that accepts
 * only XCDR1 receives them labelled 00 01. */
int32_t trellic_writer_write(const TrellicWriter* writer, const uint8_t* data, size_t length);

/* A writer whose samples the caller has serialized in one data representation
 * (0 XCDR1, 2 XCDR2), the only one it announces; readers that do not accept it
 * are not matched. NULL as for trellic_writer_create, and for any other
 * representation. */
TrellicWriter* trellic_writer_create_with_representation(const TrellicRuntime* runtime, const char* topic_name,
                                                         const char* type_name, int32_t reliable,
                                                         int16_t representation);

/* As trellic_writer_write, with the encapsulation identifier the bytes were
 * serialized under (its two octets as on the wire, read as one big-endian
 * number: 0x0001 CDR little endian, 0x0003 PL_CDR little endian, 0x0007 CDR2
 * little endian, ...); the sample goes out with that header unchanged. */
int32_t trellic_writer_write_encapsulated(const TrellicWriter* writer, uint16_t encapsulation_id,
                                          const uint8_t* data, size_t length);

/* 0 once at least min_matched remote readers are matched and each of their
 * participants has acknowledged the writer's announcement (a sample written
 * then is not dropped by a peer still learning of the writer); while other
 * matched readers have yet to learn of it, waits for them too, up to
 * timeout_ms. A best-effort reader never answers the writer, and its peer
 * may match the writer a moment after acknowledging the announcement: with
 * such readers among them, the wait goes on 200 ms after every matched
 * reader knew the writer (within timeout_ms). It also waits (within
 * timeout_ms) until every participant first heard from less than 2 s before,
 * while it was not known, is known and its readers are matched (some stacks
 * talk before their announcement arrives). -4 when fewer than min_matched
 * know the writer by then, -2 for a NULL handle. */
int32_t trellic_writer_wait_for_matched(const TrellicWriter* writer, int32_t min_matched, uint64_t timeout_ms);

/* The number of samples written that a matched reliable reader has not yet
 * acknowledged (0 once every one of them has all of them; best-effort readers
 * are not counted), -2 for a NULL handle, -1 on an internal failure. */
int64_t trellic_writer_unacknowledged(const TrellicWriter* writer);

/* The samples this writer gave up for matched reliable readers that had not
 * acknowledged them, once per sample and reader: a reader that stopped
 * acknowledging past the writer's bounds, or whose participant's lease ended.
 * Such a reader is told (it skips them as lost). What was given up for a
 * reader that has come back since is counted with it among the late readers
 * instead. -2 for a NULL handle, -1 on an internal failure. */
int64_t trellic_writer_samples_given_up(const TrellicWriter* writer);

/* A reliable remote reader that the writer matched after samples went out:
 * the GUID prefix of its participant, and how many samples were written
 * before it matched, which it never gets. returned is 1 for a reader that was
 * matched before and lost (its participant's lease ended), then matched
 * again: samples_missed then counts those written while it was away, from the
 * first it had not acknowledged; 0 for a reader new to the writer. */
typedef struct TrellicLateReader {
  uint8_t participant[12];
  uint8_t returned;
  uint64_t samples_missed;
} TrellicLateReader;

/* Fills readers with up to capacity of the writer's matched late readers and
 * returns how many it has (which may be more than capacity); -2 for a NULL
 * writer, or NULL readers with a capacity above 0, -1 on an internal
 * failure. */
int64_t trellic_writer_late_readers(const TrellicWriter* writer, TrellicLateReader* readers, size_t capacity);

/* Releases the handle (NULL is ignored); the writer stays registered in its
 * runtime until the runtime goes. */
void trellic_writer_destroy(TrellicWriter* writer);

/* A reliable reader that also takes what best-effort writers publish (as a
 * recorder does): pass it as trellic_reader_create's reliable argument. */
#define TRELLIC_RELIABLE_AND_BEST_EFFORT 2

/* A reader on the topic, announced reliable when reliable is not 0, or NULL
 * as for writers. A reliable reader matches reliable writers only, unless
 * reliable is TRELLIC_RELIABLE_AND_BEST_EFFORT. Readers and writers match
 * remote endpoints of keyed and of keyless topics alike. */
TrellicReader* trellic_reader_create(const TrellicRuntime* runtime, const char* topic_name, const char* type_name,
                                     int32_t reliable);

/* Never blocks. 0 with the next sample's payload in a buffer from malloc that
 * the caller releases with free; 0 with a non-NULL pointer and length 0 for
 * an empty sample (nothing to release); 0 with NULL and 0 when no sample
 * waits. -2 for a NULL argument (nothing written), -5 when the handle's lock
 * is poisoned, -1 with NULL and 0 on an internal failure. */
int32_t trellic_reader_take(TrellicReader* reader, uint8_t** data, uint64_t* length);

/* As trellic_reader_take, and with a sample the identifier of its
 * encapsulation header (its two octets as on the wire, read as one big-endian
 * number, e.g. 0x0007 for CDR2 little endian) in *encapsulation_id, which is
 * left alone otherwise. -2 also for a NULL encapsulation_id. */
int32_t trellic_reader_take_encapsulated(TrellicReader* reader, uint8_t** data, uint64_t* length,
                                         uint16_t* encapsulation_id);

/* The reader takes nothing more in, and keeps what it took in: it leaves its
 * runtime (peers learn it at once, and nothing it has not acknowledged is
 * acknowledged any more) and the handle gives up its share of the runtime,
 * which stops the participant when it was the last share. Every sample it
 * received stays to be taken: takes hand those over, then find nothing. The
 * handle is still released with trellic_reader_destroy. NULL is ignored, and
 * so is a second call; not to be called during a take on the same handle. */
void trellic_reader_close(TrellicReader* reader);

/* Clears the reader's listener (waiting for a call in flight) and releases
 * the handle (NULL is ignored). */
void trellic_reader_destroy(TrellicReader* reader);

#ifdef __cplusplus
}
#endif

#endif /* TRELLIC_H */
