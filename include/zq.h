/*
 * zq.h - the handle API of the zqwin32 archive library.
 *
 * The library's reader and writer as instances that the caller owns: any
 * number of readers and writers at once, each in storage the caller
 * provides, each with its own I/O (a path, an open file descriptor, a
 * memory buffer or callbacks), its own last-error code and no state shared
 * with any other. The library still allocates nothing and starts no threads.
 *
 * Instances. zq_reader_sizeof() and zq_writer_sizeof() give the bytes an
 * instance needs; zq_reader_init() and zq_writer_init() make an instance in
 * caller memory of at least that size, aligned to ZQ_INSTANCE_ALIGN bytes
 * (what malloc returns on the common 64-bit platforms is enough; on the
 * stack or in static storage use alignas). ZQ_READER_STATIC_SIZE and
 * ZQ_WRITER_STATIC_SIZE are the same sizes known when compiling, for such
 * storage: no version with this major number needs more. The memory needs
 * no clearing and no release: once the instance is closed (zq_reader_close,
 * zq_writer_finish or zq_writer_abort) the memory may be freed or reused.
 * The init functions write only the first few kilobytes of it; the tables
 * and buffers after them are written as they come into use, so of memory
 * fresh from the system an instance costs only the pages its work touches.
 * Two instances never touch each other, so different threads may use
 * different instances at the same time; one instance is used by one thread
 * at a time.
 *
 * Results. Functions that return int give 0 on success or a negative code on
 * failure, -(the code): the library's codes (ZQ_ERR_..., zq_common.h) and the
 * platform's errno values of failed file operations, for example -2 (ENOENT)
 * or -ZQ_ERR_CRC. Where a function documents a count or a flag, that is what
 * it gives on success. Each instance keeps the positive code of its latest
 * failure (zq_reader_error, zq_writer_error; success does not clear it), and
 * zq_strerror turns any code into a sentence. A NULL instance gives
 * -EINVAL. Calls made in the wrong state (reading before an open, adding
 * after finish) give -EBADF.
 *
 * Archives are untrusted: on any input the reader stays inside its buffers,
 * tables and the memory it is given, never loops without end, never
 * delivers more than an entry declares, and reports a code.
 *
 * Windows. The 32-bit and the 64-bit zqwin32.dll both export these
 * functions under their C names, in the platform's default convention
 * (cdecl on 32-bit Windows), at ordinals from 49 on that never change
 * (src/api/export_list.h); a host includes this header and links
 * the import library libzqwin32.dll.a, or finds them with GetProcAddress.
 * The Windows C runtime has no aligned_alloc: _aligned_malloc (released
 * with _aligned_free) gives instance memory aligned to ZQ_INSTANCE_ALIGN on
 * both, where 32-bit malloc aligns to 8 bytes only.
 */
#ifndef ZQ_H
#define ZQ_H

#include <stddef.h>
#include <stdint.h>

#include "zq_common.h" /* ZQ_API, the ZQ_ERR_ codes, the ZQ_OPT_ conversions */
#include "zq_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Codes, messages, version                                                 */
/* ------------------------------------------------------------------------ */

/* The library's codes are those of ZQ_ERROR_LIST (zq_common.h). Some of
 * them only the handle API raises:
 *   ZQ_ERR_NO_ARCHIVE (317): the file holds no archive header at all;
 *   ZQ_ERR_STOPPED (318): the output sink returned nonzero and decoding
 *   stopped;
 *   ZQ_ERR_SALVAGE_LIMIT (330): the status of an entry that the salvage
 *   walk gave unverified (zq_reader_salvage_next). */

/* A sentence for code, positive or negative: the library's codes, the
 * platform's errno values, and "success" for 0. Static storage, never
 * NULL, never overwritten. */
ZQ_API const char *zq_strerror(int code);

/* The library's version, ZQ_VERSION_STRING and ZQ_VERSION_NUMBER of the
 * build that made the library (compare with the macros of the header the
 * host was compiled with). */
ZQ_API const char *zq_version(void);
ZQ_API unsigned zq_version_number(void);

/* ------------------------------------------------------------------------ */
/* Entry names                                                              */
/* ------------------------------------------------------------------------ */

/* The name a path gives an entry, the one rule of the library and of the
 * tools built on it (the sixteen exports' HDR_ZQC, zq_writer_add_path given
 * no name, zq create, the Python package): the path's final component,
 * what follows its last "/" or "\"; when it has neither, what follows its
 * last ":" (a drive or device prefix: "A:file" gives "file"); else the whole
 * path. Case is kept. So "dir/Report.TXT" and "C:\src\Report.TXT" give
 * "Report.TXT", "a/b:c" gives "b:c" (a name the writer refuses by default,
 * below), and "dir/" gives the empty name.
 *
 * zq_entry_name_of writes that name and a NUL to out and returns its length
 * when size is more than the length; out NULL with size 0 asks the length
 * alone. -ERANGE when out is too small (out then holds "" if size is not
 * 0); -EINVAL for a NULL path, or a NULL out with a size. */
ZQ_API int zq_entry_name_of(const char *path, char *out, size_t size);

/* Whether the handle-API writer takes name by default: 0 when name is a
 * name that any reader can create as one file in the directory it extracts
 * to, on any system; else the negative code the writer refuses it with:
 * -EINVAL for the empty name (or NULL), -ZQ_ERR_NAME_DIRECTORY for "." and
 * "..", -ZQ_ERR_NAME_SEPARATOR for a name with a "/", "\" or ":",
 * -ZQ_ERR_NAME_CONTROL for one with a byte below 0x20 or 0x7F (the first
 * such byte decides), -ENAMETOOLONG for a name that passes these and is
 * longer than 32 bytes. zq extract refuses the same names from an archive.
 * Names that only Windows misreads (device names such as "nul.txt", a
 * trailing "." or " ", the characters < > " | ? *) pass: they are sound
 * file names elsewhere, and zq.exe refuses them when it extracts. */
ZQ_API int zq_entry_name_check(const char *name);

/* ------------------------------------------------------------------------ */
/* I/O                                                                      */
/* ------------------------------------------------------------------------ */

#define ZQ_SEEK_SET 0 /* offset from the start of the file */
#define ZQ_SEEK_CUR 1 /* offset from the current position */

/* An archive's bytes as callbacks, each given the context pointer. A reader
 * needs read and seek; a writer needs write and seek (the headers are filled
 * in afterwards), and calls commit once when the archive is complete. Every
 * result that is negative is an error code, -errno or -ZQ_ERR_...; the
 * library passes it on as it stands.
 *
 * read: up to size bytes at the current position into buffer; the count
 *   read, 0 only at the end of the file. A short count is not an error: the
 *   library asks again.
 * write: all size bytes at the current position; size, or an error (a short
 *   count counts as a failed write, -EIO).
 * seek: moves to offset from whence (ZQ_SEEK_SET or ZQ_SEEK_CUR); the new
 *   position from the start, or an error. Seeking by 0 from ZQ_SEEK_CUR
 *   asks the position. A reader's seek may be NULL: see forward-only
 *   reading below.
 * commit (writer, may be NULL): the archive is complete and is size bytes
 *   long from where the writer started: drop anything beyond, make it
 *   durable, put it in place. 0 or an error.
 * close (may be NULL): the reader or the writer is done with the I/O, after
 *   commit or without it (the writer gave the archive up). Its result is
 *   reported by zq_reader_close; a writer ignores it.
 * The library makes no call on an I/O after close.
 * An open that fails once it has taken the io (zq_reader_open_io finding no
 * archive or failing a read or seek, zq_writer_open_io failing to learn its
 * position) calls close before it returns, its result dropped; an open that
 * refuses the io itself (NULL, or a callback it needs NULL: EINVAL) calls
 * none of its callbacks. Either way the library is done with the io once
 * the open has failed.
 *
 * Forward-only reading. A reader whose io has no seek (NULL; a pipe, a
 * socket, a stream that arrives once) reads the archive in one forward pass
 * from where the io stands, which counts as position 0, and keeps nothing
 * but the last 4096 bytes it read. Whatever comes in file order works as on
 * a file that seeks: the walk (zq_reader_next, zq_reader_next_archive) and
 * zq_reader_read of the entry the walk gave last, before the walk moves on;
 * the walk passes over the data areas of entries not read by reading them.
 * What needs bytes further back than those it keeps fails with -ESPIPE and
 * moves nothing, so the walk goes on as before: zq_reader_read of an entry
 * the walk has gone past, and zq_reader_find, which starts again at the
 * first archive: right after the open it works, later only while the start
 * of the file is among the bytes kept. A host that needs such things keeps
 * the bytes itself, or gives a seek. zq_reader_open_fd on a descriptor that
 * cannot seek reads it so. */
typedef struct zq_io {
  void *context;
  int64_t (*read)(void *context, void *buffer, size_t size);
  int64_t (*write)(void *context, const void *buffer, size_t size);
  int64_t (*seek)(void *context, int64_t offset, int whence);
  int (*commit)(void *context, uint64_t size);
  int (*close)(void *context);
} zq_io;

/* ------------------------------------------------------------------------ */
/* Reader                                                                   */
/* ------------------------------------------------------------------------ */

#define ZQ_INSTANCE_ALIGN 16

/* Bytes that hold a reader and a writer on every platform, with room for
 * the instances to grow within the major version (the library checks its
 * instances against them when it is built), for instances in static
 * storage or on a stack large enough:
 *   static _Alignas(ZQ_INSTANCE_ALIGN) unsigned char memory[ZQ_READER_STATIC_SIZE];
 *   zq_reader *reader = zq_reader_init(memory, sizeof memory); */
#define ZQ_READER_STATIC_SIZE 557056 /* 544 KiB */
#define ZQ_WRITER_STATIC_SIZE 655360 /* 640 KiB */

typedef struct zq_reader zq_reader;

/* An entry as the reader found it. name is as presented (translated from
 * EBCDIC when the archive says so, A-Z lower-cased unless the archive's
 * variant is 18); the numbers are those of its header. archive_offset and
 * header_offset say where its archive header and its entry header stand in
 * the file; archive_index counts the archives of the file from 0. */
typedef struct zq_entry {
  char name[33];
  uint8_t method;         /* 0 stored, 16 twelve-bit LZW, 18 variable-width LZW */
  uint16_t line_length;   /* the longest line, as the writer counted it */
  uint16_t crc;           /* CRC-16/MCRF4XX of the original bytes */
  uint16_t extra_length;  /* bytes of the extra area after the header */
  uint32_t original_size; /* bytes of the entry before compression */
  uint32_t stored_size;   /* bytes of its data area */
  uint32_t archive_index;
  uint64_t archive_offset;
  uint64_t header_offset;
} zq_entry;

/* Where entry's extra area stands in the file: its extra_length bytes
 * follow the entry header at header_offset. The data area follows the
 * extra area. A figure of the entry's fields alone, made without reading
 * the file: a reader checks that the header and its extra area stand whole
 * in the file when it decodes the entry. UINT64_MAX for a NULL entry, or a
 * header_offset so large that no area can follow it. */
ZQ_API uint64_t zq_entry_extra_offset(const zq_entry *entry);

/* An archive header: where it stands and its fields. */
typedef struct zq_archive {
  uint64_t offset;        /* of its signature */
  uint32_t index;         /* archives of the file before it */
  uint16_t entry_count;
  uint8_t format_version; /* 4 */
  uint8_t writer_level;
  uint8_t variant;        /* 18: names keep their case; 19: record entries */
  uint8_t ebcdic_names;
  uint8_t byte_order;     /* nonzero: little-endian numbers */
  uint8_t no_verify;      /* nonzero: CRC and size are not checked */
} zq_archive;

/* Bytes of storage a reader needs. */
ZQ_API size_t zq_reader_sizeof(void);
/* Makes a reader in memory (size bytes at least zq_reader_sizeof(), aligned
 * to ZQ_INSTANCE_ALIGN); NULL when memory is NULL, too small or misaligned.
 * No archive is open. */
ZQ_API zq_reader *zq_reader_init(void *memory, size_t size);

/* Open an archive file. Any archive open before is closed first. The file
 * is scanned from its start for the first archive header (any bytes may
 * stand before it); fails with ZQ_ERR_NO_ARCHIVE when there is none,
 * ZQ_ERR_BAD_VERSION when the first header found is not format 4, or the
 * error of the open, a read or a seek; no archive is open then.
 * zq_reader_open_path: the file of that name, exactly (no extension is
 *   appended), opened read-only; ENAMETOOLONG beyond 4095 bytes.
 * zq_reader_open_fd: an open descriptor (on Windows a C runtime descriptor);
 *   the reader starts at offset 0 and never closes it. One that cannot seek
 *   (a pipe, a socket: lseek gives ESPIPE; on Windows any handle that is
 *   not a disk file) is read forward-only from where it stands.
 * zq_reader_open_memory: size bytes at data, read only within them; the
 *   bytes must stay unchanged until the reader is closed.
 * zq_reader_open_io: the callbacks of io (copied; io->context must live
 *   until the reader is closed), from position 0; read needed, seek NULL for
 *   forward-only reading; an open that fails calls close (see zq_io). */
ZQ_API int zq_reader_open_path(zq_reader *reader, const char *path);
ZQ_API int zq_reader_open_fd(zq_reader *reader, int fd);
ZQ_API int zq_reader_open_memory(zq_reader *reader, const void *data, size_t size);
ZQ_API int zq_reader_open_io(zq_reader *reader, const zq_io *io);

/* Closes the archive: the path form closes its file, the io form calls
 * close. 0, or the error of that close. Closing a reader with nothing open
 * gives 0. */
ZQ_API int zq_reader_close(zq_reader *reader);

/* The next entry of the file, in file order, through every archive of the
 * file (archives without entries are passed over; other bytes may stand
 * between archives). The first call after an open gives the first entry.
 * Returns 1 with *entry filled, 0 when the file holds no further entry, or
 * an error: ZQ_ERR_TRUNCATED when the file ends inside a header (or before
 * an archive's entry_count entries, or inside the data area of an archive's
 * last entry: the call after that entry reports it), or the error of a read
 * or seek; the walk cannot go on past such an error. A scan for a further
 * archive that meets a header of another format version ends the walk (0),
 * as the end of the file does. */
ZQ_API int zq_reader_next(zq_reader *reader, zq_entry *entry);

/* The archive header of the entry zq_reader_next gave last (before the
 * first entry, of the first archive). 0 with *archive filled, or -EBADF. */
ZQ_API int zq_reader_archive(const zq_reader *reader, zq_archive *archive);

/* The next archive header of the file, for walks that look at archives
 * rather than entries (an archive without entries included): the first
 * call after an open gives the first archive, each later call the archive
 * after the entries of the one before. 1 with *archive filled, 0 when no
 * further archive stands in the file, or an error as zq_reader_next. A
 * later zq_reader_next goes on with the entries of the archive found. */
ZQ_API int zq_reader_next_archive(zq_reader *reader, zq_archive *archive);

/* Looks for the first entry called name (compared byte for byte with the
 * name as presented), anywhere in the file: the walk starts again from the
 * first archive. 1 with *entry filled, 0 when no entry has that name, or an
 * error as zq_reader_next. Afterwards zq_reader_next goes on after the entry
 * found (or at the end). A forward-only reader that cannot go back to the
 * start gives -ESPIPE, and its walk goes on where it stood. */
ZQ_API int zq_reader_find(zq_reader *reader, const char *name, zq_entry *entry);

/* Where the output of zq_reader_read goes: count decoded bytes (1 or more)
 * at bytes, valid during the call only. Return 0 to go on; anything else
 * stops decoding (ZQ_ERR_STOPPED). Called from inside zq_reader_read, which
 * it must not call again on the same reader; it may call zq_reader_progress
 * and zq_reader_error. */
typedef int (*zq_sink)(void *context, const void *bytes, size_t count);

/* Decodes the entry that zq_reader_next or zq_reader_find gave (any entry of
 * the open file, in any order) and hands its bytes to sink in blocks of up
 * to 65536 bytes, with the output conversions of options (ZQ_OPT_EBCDIC_TO_
 * ASCII, ZQ_OPT_LF_TO_CRLF, ZQ_OPT_FIXED_LINES of zq_common.h, OR-ed; other
 * bits are ignored; record entries of variant-19 archives lose their record
 * prefixes). Then checks the CRC of the decoded bytes and the size against
 * the entry header, unless the archive says no_verify.
 * Returns 0 when the entry decoded to its end, both checks hold and its
 * whole data area (stored_size bytes) stands in the file; otherwise, after
 * handing over the bytes decoded before the fault: a fault of the entry's
 * header or data (ZQ_ERR_BAD_METHOD, ZQ_ERR_BAD_CODE, ZQ_ERR_TAG_REFUSED,
 * ZQ_ERR_TAG8, ZQ_ERR_TRUNCATED, the latter also when every byte was
 * delivered but the file ends inside the rest of the data area, say a
 * method-18 stream's padding), ZQ_ERR_SIZE when decoding reached the first
 * byte beyond original_size (never delivered) or the count differs,
 * ZQ_ERR_CRC (a data area cut short gives ZQ_ERR_TRUNCATED before these
 * two), ZQ_ERR_STOPPED, or a read or seek error. -EINVAL, before any byte
 * is handed over, when entry is not an entry of this file: no archive
 * header stands at its archive_offset, or no entry header that reads as the
 * record does stands whole at its header_offset (a record of another file,
 * or of this file before it changed; an offset at or past the end of the
 * file, or beyond INT64_MAX, included). A read or seek that fails on the
 * way there gives its own error; a forward-only reader gives -ESPIPE for an
 * entry behind it. The reader stays usable after any of these: the next
 * entry decodes as it would have. The position of zq_reader_next is not
 * moved. */
ZQ_API int zq_reader_read(zq_reader *reader, const zq_entry *entry, int options, zq_sink sink,
                          void *context);

/* Pull reading: the entry's bytes asked for into the caller's buffer, a
 * piece at a time, instead of handed to a sink.
 *
 * zq_reader_open_entry opens the entry (as zq_reader_read takes it, with
 * the same options) for zq_reader_read_some. 0, or before any byte is read:
 * -EINVAL when entry is NULL or not an entry of this file (as for
 * zq_reader_read), ZQ_ERR_BAD_METHOD, ZQ_ERR_TAG_REFUSED or ZQ_ERR_TAG8 for
 * an entry that cannot be decoded, -EBADF with no archive open, or a read or
 * seek error. Any entry open for pulling before is closed first.
 *
 * zq_reader_read_some puts up to size of the entry's next bytes (with the
 * conversions) at buffer and gives their count, 1 or more, fewer than size
 * only when the entry has no more; 0 once the entry has ended and its CRC
 * and size checks hold (unless the archive says no_verify); or an error,
 * after every byte decoded before the fault was handed out: the codes
 * zq_reader_read gives (ZQ_ERR_STOPPED aside), for the same bytes, -EINVAL
 * for a NULL buffer or a size of 0, -EBADF when no entry is open for
 * pulling. Once it gave 0 or an error, every further call gives the same.
 * At most 1 GiB is handed out per call. The decoder waits inside the
 * reader between calls: nothing is allocated, and a buffer of 64 KiB reads
 * as fast as the sink of zq_reader_read.
 *
 * The entry stays open until another call on the reader moves its file or
 * uses its decoder: zq_reader_open_*, zq_reader_close, zq_reader_next,
 * zq_reader_next_archive, zq_reader_find, zq_reader_read,
 * zq_reader_open_entry, zq_reader_salvage_next or a zq_writer_copy_entry*
 * call given the reader; zq_reader_read_some then gives -EBADF. Each of
 * them ends it whatever it returns, even when it is refused for its
 * arguments or its state (a copy given the reader and a NULL writer, say).
 * zq_reader_progress gives the share of the stored bytes read so far,
 * zq_reader_archive and zq_reader_error leave the entry open. */
ZQ_API int zq_reader_open_entry(zq_reader *reader, const zq_entry *entry, int options);
ZQ_API ptrdiff_t zq_reader_read_some(zq_reader *reader, void *buffer, size_t size);

/* While zq_reader_read runs (also from inside the sink), the share of the
 * entry's stored bytes taken from the archive so far, 0 to 1 (1 for an
 * entry without stored bytes); afterwards the share the last read reached;
 * 0 before any. */
ZQ_API double zq_reader_progress(const zq_reader *reader);

/* The positive code of the reader's latest failure, 0 before any. */
ZQ_API int zq_reader_error(const zq_reader *reader);

/* ------------------------------------------------------------------------ */
/* Salvage                                                                  */
/* ------------------------------------------------------------------------ */

/* A walk for damaged files, apart from zq_reader_next's (each keeps its own
 * place). It follows the chain of entry headers as zq_reader_next does, but
 * where a header cannot be true (an entry name_length above 32, a method
 * other than 0, 16 or 18, a stored entry whose two sizes differ, an empty
 * entry whose CRC is not 0xFFFF, or the bytes of neither kind of header
 * where the walk expects one) it scans forward, offset by offset, for the
 * next archive header (the signature with format version 4) or the next
 * plausible entry header, and goes on from there. A plausible entry header,
 * as the scan wants it: a name of 1 to 32 bytes with no control byte, NUL or
 * 0xFF in it and 0xFF in every byte after it, method 0 with stored_size
 * equal to original_size, 16, or 18 with a first data byte (max_bits) from 9
 * to 15, line_length no more than original_size, and CRC 0xFFFF when it is
 * empty.
 *
 * It verifies each entry it gives (decodes it to nowhere and checks it as
 * zq_reader_read does, the CRC and the size even in an archive that says
 * no_verify; a data area that the file cuts short is ZQ_ERR_TRUNCATED, as
 * zq_reader_read gives it) and uses what it learns to choose where to go
 * on: after an entry that verified, at its next-header position when a
 * header stands there, else by a scan from where its decoding ended (a
 * stored_size larger than the stream; so too after a stream that decoded
 * and checked but whose data area the file cuts); after an entry that did
 * not verify, at its next-header position when a header stands there, else
 * by a scan from the second byte of its header (its sizes may be wrong,
 * and a plausible header may hide a true one inside it). Each item it
 * gives lies further into the file than the one before, so the walk ends on
 * every input, after at most one item per byte of the file.
 *
 * Its work is bounded too: the verifications of entries that did not verify
 * may read, all together, 8 times the file's size plus 16 MiB of stored
 * bytes. A file crafted with plausible headers one after the other, each
 * claiming the rest of the file, would otherwise cost time in the square of
 * its size; a damaged archive has its bytes read about once. Once the limit
 * is reached, an entry whose verification would read on is given with status
 * ZQ_ERR_SALVAGE_LIMIT and the bytes decoded until then, unverified, and the
 * walk goes on as after any entry that did not verify. Entries that verify
 * count nothing against the limit.
 *
 * Entries found by a scan are the entries of a damaged file: a CRC-16 lets
 * one damaged entry in 65536 pass. Those stand marked ZQ_FOUND_SCAN, and so
 * do the entries after them, which no archive header counts. */

/* The archive_offset of an entry that stands before any archive header the
 * walk found: it is read as the writer's archives are (little-endian, ASCII
 * names, variant 17, writer level 17), and zq_reader_read reads it so once
 * the salvage walk has given such an entry since the open (before that, an
 * archive_offset of ZQ_ASSUMED_ARCHIVE is -EINVAL as any other offset where
 * no archive header stands). */
#define ZQ_ASSUMED_ARCHIVE UINT64_MAX

/* What an item of the salvage walk is. */
#define ZQ_SALVAGE_ENTRY 1   /* an entry header, and its entry */
#define ZQ_SALVAGE_ARCHIVE 2 /* an archive header (format version 4) */
#define ZQ_SALVAGE_SKIPPED 3 /* bytes passed over: part of no item given */

/* How an entry was found. */
#define ZQ_FOUND_WALK 1 /* by the chain of headers from an archive header, within its entry_count */
#define ZQ_FOUND_SCAN 2 /* by a scan, or after one, or past its archive's entry_count */

/* Flags of an entry. */
#define ZQ_SALVAGE_TRUNCATED 1u /* its data area runs past the end of the file */

typedef struct zq_salvage_item {
  int kind;        /* ZQ_SALVAGE_ENTRY, _ARCHIVE or _SKIPPED */
  int found_by;    /* entries: ZQ_FOUND_WALK or ZQ_FOUND_SCAN; otherwise 0 */
  int status;      /* entries: 0 when it verified, else the positive code of its first fault */
  unsigned flags;  /* entries: ZQ_SALVAGE_TRUNCATED */
  uint64_t offset; /* of the entry header, the archive header, the first byte passed over */
  uint64_t size;   /* bytes of the file it covers: an entry's header, extra and data
                      areas up to the end of the file; 15 for an archive; bytes passed over */
  uint64_t decoded; /* entries: the bytes its decoding gave before it ended */
  zq_archive archive; /* entries: the archive they are read with (offset ZQ_ASSUMED_ARCHIVE for
                         the assumed one); archives: the header found; index counts from 0 */
} zq_salvage_item;

/* With on nonzero, the opens of this reader (zq_reader_open_path and the
 * others, from the next one on) also take a file that holds no archive
 * header at all, or whose first is of another format version, which they
 * refuse otherwise: it opens with zq_reader_next giving 0 at once, for the
 * salvage walk to look at. 0 turns it off again. Returns 0. */
ZQ_API int zq_reader_salvage_mode(zq_reader *reader, int on);

/* The next item of the salvage walk: the first call after an open looks at
 * offset 0. Returns 1 with *item filled (and, for an entry, *entry as
 * zq_reader_next fills it, ready for zq_reader_read, which decodes it
 * whatever its status: the bytes before a fault come out; it skips the
 * checks where the archive says no_verify, as ever), 0 at the end of
 * the file, or the error of a failed read or seek, after which the walk
 * cannot go on. The items come in file order: between two items, and
 * before the end, a ZQ_SALVAGE_SKIPPED item gives every run of bytes that
 * no item covers (the bytes after a truncated entry's header count as its
 * own). -EINVAL for a NULL entry or item, -EBADF with nothing open. */
ZQ_API int zq_reader_salvage_next(zq_reader *reader, zq_entry *entry, zq_salvage_item *item);

/* ------------------------------------------------------------------------ */
/* Writer                                                                   */
/* ------------------------------------------------------------------------ */

typedef struct zq_writer zq_writer;

/* Bytes of storage a writer needs. */
ZQ_API size_t zq_writer_sizeof(void);
/* Makes a writer in memory as zq_reader_init does; no archive is open. */
ZQ_API zq_writer *zq_writer_init(void *memory, size_t size);

/* Begin an archive. Any archive begun before and not finished is given up
 * first. The archive header says format 4, writer level 17, variant 17,
 * ASCII names, little-endian, verify.
 * zq_writer_open_path: the archive takes the name path, exactly (no
 *   extension is appended), once zq_writer_finish succeeds; until then it
 *   is built in a temporary file in path's directory, named "ZQTMP", a
 *   letter and the calling thread's identifier modulo 100000 in five digits
 *   (ZQTMPa04711), created exclusively and locked while the writer lives;
 *   a leftover that no live writer locks is removed and its name reused,
 *   and when all 26 letters are taken the open fails with EEXIST. Before
 *   that, temporary archives of that form in the directory that no live
 *   writer locks and that nothing has written to for an hour are removed:
 *   hosts of the older interface write such names without a lock, and only
 *   an hour without a write tells their files from what a killed writer
 *   left. path keeps its old content, its permission bits and its group
 *   passing to the new archive; a symbolic link at path is written through
 *   to its target. ENAMETOOLONG beyond 4095 bytes.
 * zq_writer_open_fd: an open descriptor that can seek and was opened for
 *   reading and writing; the archive is written from its current position
 *   on, the descriptor is truncated after the archive at finish and never
 *   closed.
 * zq_writer_open_io: the callbacks of io (copied; io->context must live
 *   until finish or abort), from its current position (seek by 0 from
 *   ZQ_SEEK_CUR); when that query fails, its error, with close called as
 *   a failed reader open calls it. */
ZQ_API int zq_writer_open_path(zq_writer *writer, const char *path);
ZQ_API int zq_writer_open_fd(zq_writer *writer, int fd);
ZQ_API int zq_writer_open_io(zq_writer *writer, const zq_io *io);

/* A source of entry bytes that can be read again from its start: read as
 * zq_io's read (the count, 0 at the end, or an error), rewind back to the
 * first byte (0 or an error). */
typedef struct zq_source {
  void *context;
  int64_t (*read)(void *context, void *buffer, size_t size);
  int (*rewind)(void *context);
} zq_source;

/* Calls from inside callbacks. The callbacks of a writer's io, of the
 * source being added and of the io of a reader being copied from run inside
 * a call of that writer. From them a host may call zq_writer_error and
 * zq_writer_last_entry on that writer, and anything on other instances;
 * the writer's other functions must not be called, and answer so:
 *   from a source's read or rewind, a call that adds an entry, opens,
 *     finishes or aborts does its work, and the entry being added is then
 *     left out with -EINVAL (-EBADF once the call closed the writer); a
 *     copy (zq_writer_copy_entry and its kin) gives -EINVAL and does
 *     nothing;
 *   from an io callback (the writer's own, or a copy's reader's), every
 *     one of them is refused with -EINVAL (zq_writer_abort records EINVAL
 *     as the latest failure) and does nothing, and the call that ran the
 *     callback goes on as if it had not been made. */

/* Flags of a writer, OR-ed, for zq_writer_set_flags.
 * ZQ_WRITER_ANY_NAME: entries take any name of 1 to 32 bytes, stored
 *   exactly, for hosts that must write names as they are ("..", "a/b", a
 *   name differing from another only in case). Archives with such names
 *   are refused, entry by entry, by zq extract. */
#define ZQ_WRITER_ANY_NAME 1u

/* Sets the writer's flags (0 for none, the state after zq_writer_init);
 * they hold for every archive the writer builds until set again, and may
 * change between entries. 0, or -EINVAL for unknown bits. */
ZQ_API int zq_writer_set_flags(zq_writer *writer, unsigned flags);

/* Add one entry called name, stored as given: 1 to 32 bytes (ENAMETOOLONG,
 * EINVAL for an empty name). Unless the writer's flags say
 * ZQ_WRITER_ANY_NAME, the name must also pass zq_entry_name_check (its
 * code otherwise) and must differ, ignoring case (A to Z), from the names
 * of the entries added before to this archive (ZQ_ERR_NAME_TAKEN): a reader
 * lower-cases this writer's names, so the two would be one name to it. The
 * writer keeps those names in its own storage, for the first 6144 entries
 * of an archive and, when names are long, fewer (a name takes its length
 * plus one byte of 40960); a later name is compared with all the names
 * kept, and not kept itself. The bytes are compressed with method 18; when
 * that makes them larger, the writer reads the source again from its start
 * and stores them unchanged (method 0), leaving nothing of the longer
 * attempt behind; so too when the attempt would run past the archive's
 * last offset, so that an entry that fits stored is never refused for the
 * length of its compressed form. An entry holds at most 2^32 - 1 bytes and an archive at
 * most 65535 entries and 2^32 - 1 bytes (EFBIG). On any failure the entry
 * is left out, the entries added before stay, and the writer can go on.
 * The entry's bytes come from:
 * zq_writer_add_memory: size bytes at data.
 * zq_writer_add_path: the file at path (name NULL: the name that path
 *   gives, by the rule of zq_entry_name_of).
 * zq_writer_add_fd: an open descriptor that can seek, from offset 0; not
 *   closed.
 * zq_writer_add_source: the callbacks of source, read from where it stands,
 *   rewound only after an expansion.
 * The header written for the entry can be read back with
 * zq_writer_last_entry. */
ZQ_API int zq_writer_add_memory(zq_writer *writer, const char *name, const void *data, size_t size);
ZQ_API int zq_writer_add_path(zq_writer *writer, const char *name, const char *path);
ZQ_API int zq_writer_add_fd(zq_writer *writer, const char *name, int fd);
ZQ_API int zq_writer_add_source(zq_writer *writer, const char *name, const zq_source *source);

/* Copy one entry of an open reader into the writer as it is stored: its
 * data area is taken over byte for byte, neither decoded into the archive
 * nor compressed again, under the name as its header stores it (case kept,
 * EBCDIC given in ASCII) and with its numbers in the writer's byte order.
 * entry is a record that reader's walk (zq_reader_next, zq_reader_find)
 * gave; -EINVAL when the reader's file holds no such entry (as
 * zq_reader_read). reader and writer must not share a file.
 * The name is judged as an added entry's is: unless the writer's flags say
 * ZQ_WRITER_ANY_NAME, one that zq_entry_name_check refuses gives its code,
 * and one an earlier entry of the archive has, ignoring case,
 * ZQ_ERR_NAME_TAKEN; a copied name counts as an earlier entry's for the
 * entries after it.
 * By default the entry is decoded on the way, to nowhere, and its CRC and
 * size are checked: ZQ_ERR_CRC, ZQ_ERR_SIZE or a decoding fault of
 * zq_reader_read leave the entry out; the bytes copied are those that were
 * checked. flags ZQ_COPY_NO_VERIFY copies without decoding (for entries
 * known good, such as those a writer has just made). Other flag bits:
 * -EINVAL.
 * Entries whose meaning depends on the archive they stand in:
 *   a record entry (a variant-19 archive's entry with a record descriptor)
 *     is refused, ZQ_ERR_COPY_RECORDS: the writer's archive has no record
 *     layer, so its record prefixes would read as data;
 *   an EBCDIC name with a byte that has no ASCII counterpart is refused,
 *     ZQ_ERR_COPY_NAME (zq_writer_copy_entry_as copies the entry under a
 *     new name); other EBCDIC names are stored in ASCII;
 *   the extra area of an archive of writer level 17 or more (tagged
 *     records) is carried unchanged, as the writer's archive reads it the
 *     same; an area of level 16 or less, which readers skip unread but the
 *     writer's level 17 would read as tags, is left out;
 *   an entry of a no_verify archive is checked as any other (its CRC and
 *     size were never trusted, and the writer's archive says verify), and
 *     refused with ZQ_COPY_NO_VERIFY: ZQ_ERR_COPY_UNCHECKED;
 *   a name that kept its case in a variant-18 archive is presented
 *     lower-cased by readers of the writer's archive (variant 17), so two
 *     names that differ in case only then read the same.
 * Entries no reader decodes (an unknown method, a refused tag) are refused
 * with the codes zq_reader_read gives. The entry counts against the
 * writer's limits (EFBIG). On any failure the entry is left out and the
 * writer's archive is as before the call; the writer goes on, and the
 * code is the writer's (zq_writer_error) and, for a fault of the reader's
 * side, the reader's too. The reader's walk position does not move. */
#define ZQ_COPY_NO_VERIFY 1
ZQ_API int zq_writer_copy_entry(zq_writer *writer, zq_reader *reader, const zq_entry *entry, int flags);
/* The same under another name (1 to 32 bytes, stored as given:
 * ENAMETOOLONG, EINVAL for an empty name, judged as above); name NULL: the
 * entry's own. The rest of the entry, its header's numbers among it, is
 * copied unchanged. Given a name, the call judges that name alone: an
 * entry whose own name cannot be carried (an EBCDIC byte without an ASCII
 * counterpart, ZQ_ERR_COPY_NAME; a stored name that starts with a NUL,
 * which reads as empty, EINVAL) is copied under the new one. */
ZQ_API int zq_writer_copy_entry_as(zq_writer *writer, zq_reader *reader, const zq_entry *entry, const char *name,
                                   int flags);
/* Copies count entries of reader, in the order given, each as
 * zq_writer_copy_entry copies it, and all of them or none: on any failure
 * the writer's archive is as before the call, and *failed (when failed is
 * not NULL) is the index of the entry that failed, or count when the
 * failure came with the last write. When no entry is at fault, *failed is
 * SIZE_MAX, an index no array holds: after a success, and after a call
 * refused before it looks at any entry (-EINVAL for bad arguments, -EBADF
 * for a writer or a reader with nothing open, or the error of putting out
 * bytes the writer held before the call). So *failed < count names the
 * entry. The entries' bytes go out together, in far fewer writes than one
 * copy at a time takes. count 0: 0. */
ZQ_API int zq_writer_copy_entries(zq_writer *writer, zq_reader *reader, const zq_entry *entries, size_t count,
                                  int flags, size_t *failed);

/* The header of the entry added last (archive_index 0, archive_offset 0,
 * header_offset where it starts); 0, or -EBADF before the first. */
ZQ_API int zq_writer_last_entry(const zq_writer *writer, zq_entry *entry);

/* Completes the archive: writes the archive header with the entry count,
 * drops anything after the last entry, and commits (path form: flushes the
 * temporary file to stable storage and renames it over path in one step).
 * On failure the archive is given up as zq_writer_abort does and path keeps
 * its old content. The writer is closed either way. */
ZQ_API int zq_writer_finish(zq_writer *writer);

/* Gives the archive up: the path form removes its temporary file, the io
 * form's close is called without commit. Nothing open: nothing done. */
ZQ_API void zq_writer_abort(zq_writer *writer);

/* The positive code of the writer's latest failure, 0 before any. An entry
 * added that grew under compression and was stored unchanged instead
 * leaves ZQ_ERR_EXPANDED there, though its add succeeded. */
ZQ_API int zq_writer_error(const zq_writer *writer);

#ifdef __cplusplus
}
#endif

#endif /* ZQ_H */
