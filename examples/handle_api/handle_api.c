/* The handle API of zq.h in four small functions: list an archive, extract
 * an entry to a file, extract one to memory, create an archive from files.
 * The README shows them; the test suite runs them:
 *   handle_api DIRECTORY FILE...
 * creates DIRECTORY/demo.zq from the files, lists it, extracts the first
 * entry to DIRECTORY/first.out and reads it into memory. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zq.h"
#ifdef _WIN32
#include <malloc.h>
#endif

/* Instances live in memory the caller owns, aligned to ZQ_INSTANCE_ALIGN.
 * The Windows C runtime has no aligned_alloc; it has _aligned_malloc, whose
 * blocks go back with _aligned_free. */
static void *instance_alloc(size_t size) {
#ifdef _WIN32
  return _aligned_malloc(size, ZQ_INSTANCE_ALIGN);
#else
  return aligned_alloc(ZQ_INSTANCE_ALIGN,
                       (size + ZQ_INSTANCE_ALIGN - 1) / ZQ_INSTANCE_ALIGN * ZQ_INSTANCE_ALIGN);
#endif
}

static void instance_free(void *memory) {
#ifdef _WIN32
  _aligned_free(memory);
#else
  free(memory);
#endif
}

static zq_reader *new_reader(void) {
  return zq_reader_init(instance_alloc(zq_reader_sizeof()), zq_reader_sizeof());
}

int list_archive(const char *path) {
  zq_reader *r = new_reader();
  zq_entry e;
  int rc = zq_reader_open_path(r, path);
  while (rc == 0 && (rc = zq_reader_next(r, &e)) == 1) {
    printf("%10u %10u  %-32s archive %u\n", (unsigned)e.original_size, (unsigned)e.stored_size, e.name,
           (unsigned)e.archive_index);
    rc = 0;
  }
  if (rc < 0) fprintf(stderr, "%s: %s\n", path, zq_strerror(rc));
  zq_reader_close(r);
  instance_free(r);
  return rc < 0 ? rc : 0;
}

static int to_file(void *context, const void *bytes, size_t count) {
  return fwrite(bytes, 1, count, (FILE *)context) == count ? 0 : 1; /* nonzero stops */
}

int extract_to_file(const char *archive, const char *name, const char *out_path) {
  zq_reader *r = new_reader();
  zq_entry e;
  int rc = zq_reader_open_path(r, archive);
  if (rc == 0) rc = zq_reader_find(r, name, &e);
  if (rc == 1) {
    FILE *out = fopen(out_path, "wb");
    rc = out ? zq_reader_read(r, &e, 0, to_file, out) : -ZQ_ERR_STOPPED;
    if (out && fclose(out) != 0 && rc == 0) rc = -ZQ_ERR_STOPPED;
    if (rc != 0) remove(out_path); /* CRC or size wrong: keep nothing */
  } else if (rc == 0) {
    rc = -ZQ_ERR_NOT_FOUND;
  }
  if (rc < 0) fprintf(stderr, "%s: %s: %s\n", archive, name, zq_strerror(rc));
  zq_reader_close(r);
  instance_free(r);
  return rc;
}

struct buffer {
  unsigned char *bytes;
  size_t size;
};

static int to_memory(void *context, const void *bytes, size_t count) {
  struct buffer *b = context;
  memcpy(b->bytes + b->size, bytes, count); /* never more than original_size */
  b->size += count;
  return 0;
}

int extract_to_memory(const char *archive, const char *name, struct buffer *out) {
  zq_reader *r = new_reader();
  zq_entry e;
  int rc = zq_reader_open_path(r, archive);
  if (rc == 0 && (rc = zq_reader_find(r, name, &e)) == 1) {
    out->bytes = malloc((size_t)e.original_size + 1); /* 2^32 - 1 + 1 must not wrap */
    out->size = 0;
    if (out->bytes == NULL) {
      zq_reader_close(r);
      instance_free(r);
      return -ENOMEM;
    }
    rc = zq_reader_read(r, &e, 0, to_memory, out); /* no conversion: exactly original_size */
  } else if (rc == 0) {
    rc = -ZQ_ERR_NOT_FOUND;
  }
  zq_reader_close(r);
  instance_free(r);
  return rc;
}

int create_from_files(const char *archive, char **files, int count) {
  zq_writer *w = zq_writer_init(instance_alloc(zq_writer_sizeof()), zq_writer_sizeof());
  int rc = zq_writer_open_path(w, archive);
  for (int i = 0; rc == 0 && i < count; ++i) {
    rc = zq_writer_add_path(w, NULL, files[i]); /* named after the final component */
    if (rc < 0) fprintf(stderr, "%s: %s\n", files[i], zq_strerror(rc));
  }
  if (rc == 0) {
    rc = zq_writer_finish(w); /* the archive takes its name only now */
  } else {
    zq_writer_abort(w); /* the old archive, if any, stays as it was */
  }
  instance_free(w);
  return rc;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: handle_api DIRECTORY FILE...\n");
    return 2;
  }
  char archive[4096], out[4096], first[33];
  snprintf(archive, sizeof archive, "%s/demo.zq", argv[1]);
  snprintf(out, sizeof out, "%s/first.out", argv[1]);
  if (zq_entry_name_of(argv[2], first, sizeof first) <= 0) { /* the name create gave it */
    fprintf(stderr, "%s: no name of 1 to 32 bytes\n", argv[2]);
    return 1;
  }
  for (char *c = first; *c != '\0'; ++c) *c = (char)tolower((unsigned char)*c); /* as the reader shows it */
  struct buffer memory = {NULL, 0};
  if (create_from_files(archive, argv + 2, argc - 2) != 0 || list_archive(archive) != 0 ||
      extract_to_file(archive, first, out) != 0 || extract_to_memory(archive, first, &memory) != 0) {
    return 1;
  }
  printf("%s: %zu bytes in memory\n", first, memory.size);
  free(memory.bytes);
  return 0;
}
