/* static_instances ARCHIVE: a writer and a reader in static storage sized
 * by ZQ_WRITER_STATIC_SIZE and ZQ_READER_STATIC_SIZE, with no heap. Writes
 * ARCHIVE with two entries, reads them back and compares; prints "ok".
 * Built by the consumer tests against an installed copy, so the sizes of
 * the header are checked against the library that is loaded. */
#include <stdio.h>
#include <string.h>

#include "zq.h"

/* zq.h stands on its own: the sixteen exports' header is not pulled in. */
#ifdef ZQWIN32_H
#error "zq.h includes zqwin32.h"
#endif

static _Alignas(ZQ_INSTANCE_ALIGN) unsigned char writer_memory[ZQ_WRITER_STATIC_SIZE];
static _Alignas(ZQ_INSTANCE_ALIGN) unsigned char reader_memory[ZQ_READER_STATIC_SIZE];

struct collected {
  unsigned char bytes[4096];
  size_t size;
};

static int collect(void *context, const void *data, size_t size) {
  struct collected *c = context;
  if (size > sizeof c->bytes - c->size) return 1;
  memcpy(c->bytes + c->size, data, size);
  c->size += size;
  return 0;
}

static int fail(const char *what, int status) {
  fprintf(stderr, "%s: %s\n", what, zq_strerror(status));
  return 1;
}

int main(int argc, char **argv) {
  static const char *const names[2] = {"first.txt", "second.bin"};
  unsigned char second[3000];
  const void *data[2] = {"static storage\n", second};
  const size_t sizes[2] = {15, sizeof second};
  if (argc != 2) {
    fprintf(stderr, "usage: static_instances ARCHIVE\n");
    return 2;
  }
  for (size_t i = 0; i < sizeof second; i++) second[i] = (unsigned char)(i * 7 % 251);
  if (zq_writer_sizeof() > ZQ_WRITER_STATIC_SIZE || zq_reader_sizeof() > ZQ_READER_STATIC_SIZE) {
    fprintf(stderr, "the library's instances (%zu, %zu) exceed the header's static sizes\n",
            zq_writer_sizeof(), zq_reader_sizeof());
    return 1;
  }

  zq_writer *w = zq_writer_init(writer_memory, sizeof writer_memory);
  if (w == NULL) return fail("zq_writer_init", -22);
  int status = zq_writer_open_path(w, argv[1]);
  for (int i = 0; status >= 0 && i < 2; i++) status = zq_writer_add_memory(w, names[i], data[i], sizes[i]);
  if (status >= 0) status = zq_writer_finish(w);
  if (status < 0) return fail("writing", status);

  zq_reader *r = zq_reader_init(reader_memory, sizeof reader_memory);
  if (r == NULL) return fail("zq_reader_init", -22);
  if ((status = zq_reader_open_path(r, argv[1])) < 0) return fail(argv[1], status);
  for (int i = 0; i < 2; i++) {
    zq_entry e;
    struct collected c = {.size = 0};
    status = zq_reader_find(r, names[i], &e);
    if (status != 1) return fail(names[i], status == 0 ? -ZQ_ERR_NOT_FOUND : status);
    if ((status = zq_reader_read(r, &e, 0, collect, &c)) < 0) return fail(names[i], status);
    if (c.size != sizes[i] || memcmp(c.bytes, data[i], c.size) != 0) {
      fprintf(stderr, "%s: read back %zu bytes that differ from the %zu written\n", names[i], c.size, sizes[i]);
      return 1;
    }
  }
  if ((status = zq_reader_close(r)) < 0) return fail("closing", status);
  puts("ok");
  return 0;
}
