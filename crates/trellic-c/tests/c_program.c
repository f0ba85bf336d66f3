/*
 * A C11 program that drives two participants through trellic.h alone: a
 * writer on one and a reader on the other move one sample, then every handle
 * is released. Exit status 0 on success; each failure names its step.
 * Starts participants: runs inside a network namespace of its own.
 */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "trellic.h"

static int fail(const char* step) {
  fprintf(stderr, "c_program: %s\n", step);
  return 1;
}

static void pause_ms(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

int main(void) {
  static const char topic[] = "c/program";
  static const uint8_t sample[] = {'f', 'r', 'o', 'm', ' ', 'C'};
  int status = 0;
  TrellicRuntime* publisher = trellic_runtime_create(0);
  TrellicRuntime* subscriber = trellic_runtime_create(0);
  TrellicWriter* writer = NULL;
  TrellicReader* reader = NULL;
  uint8_t* taken = NULL;
  uint64_t length = 0;

  if (publisher == NULL || subscriber == NULL) {
    status = fail("trellic_runtime_create");
    goto release;
  }
  writer = trellic_writer_create(publisher, topic, "Bytes", 1);
  reader = trellic_reader_create(subscriber, topic, "Bytes", 1);
  if (writer == NULL || reader == NULL) {
    status = fail("trellic_writer_create or trellic_reader_create");
    goto release;
  }
  if (trellic_writer_wait_for_matched(writer, 1, 20000) != TRELLIC_OK) {
    status = fail("trellic_writer_wait_for_matched");
    goto release;
  }
  if (trellic_writer_write(writer, sample, sizeof sample) != TRELLIC_OK) {
    status = fail("trellic_writer_write");
    goto release;
  }
  /* Bounded: at most 5 s. */
  for (int attempt = 0; attempt < 500 && taken == NULL; ++attempt) {
    if (trellic_reader_take(reader, &taken, &length) != TRELLIC_OK) {
      status = fail("trellic_reader_take");
      goto release;
    }
    if (taken == NULL) pause_ms(10);
  }
  if (taken == NULL || length != sizeof sample || memcmp(taken, sample, sizeof sample) != 0) {
    status = fail("the sample did not arrive whole");
  }
  free(taken);
  if (trellic_reader_take(NULL, &taken, &length) != TRELLIC_BAD_ARGUMENT) status = fail("a NULL reader is refused");

release:
  trellic_writer_destroy(writer);
  trellic_reader_destroy(reader);
  trellic_runtime_destroy(publisher);
  trellic_runtime_destroy(subscriber);
  return status;
}
