/*
 * zqwin32.h - the public interface of the zqwin32 archive library.
 *
 * zqwin32 writes archives (entries compressed with method 18, a variable-width
 * LZW, or stored) and reads them (methods 0, 16 and 18, CRC-16 checks, EBCDIC
 * names and data, CR/LF and fixed-length line conversions, record-oriented
 * entries, both byte orders, several archives in one file).
 *
 * The sixteen exports keep their state in static storage. There are no
 * handles: one writer session and one reader session for the whole process,
 * with one last-error code and one reduction figure between them (each
 * export that sets them sets them for both). The two sessions have storage
 * of their own otherwise, so a host may interleave them, writing one archive
 * while it reads another; earlier versions shared more of it and needed the
 * two run one after the other. A host calls the exports from one thread at a
 * time. The library allocates nothing, starts no threads and runs no code at
 * load or unload. New code can use the handle API of zq.h instead: any number
 * of readers and writers in storage the caller owns, each with its own I/O
 * and last-error code, safe to use from several threads at once.
 *
 * Results. Every export that returns an int status returns 0 on success and
 * -1 on failure, leaving the reason in the last-error code (WZQERR): one of
 * the ZQ_ERR_ codes (zq_common.h) or the platform's errno of the file
 * operation that failed. Success never clears the last-error code.
 * GET_FN_ZQD and NETX_ZQD return a pointer instead; DO_ZQC's result carries
 * no status. A file operation that a signal interrupts is made again, so
 * EINTR is never the last-error code.
 *
 * Paths are zero-terminated byte strings of at most 99 characters. "\", "/"
 * and ":" all separate directories, on every platform. The extension ".zq" is
 * appended to an archive path that contains no "." anywhere (a dot in a
 * directory name counts). A path that does not fit in 99 characters once the
 * extension is appended is refused with ENAMETOOLONG before anything is
 * opened.
 */
#ifndef ZQWIN32_H
#define ZQWIN32_H

#include <stddef.h>
#include <stdint.h>

#include "zq_common.h" /* ZQ_API, the ZQ_ERR_ codes, the ZQ_OPT_ conversions */

/* Calling convention of the exports and of OutputCallback: __stdcall on
 * 32-bit Windows, the platform's default elsewhere.
 *
 * The 32-bit Windows DLL, zqwin32.dll, exports each function under its
 * upper-case name at ordinals 1 to 16 and under its second, decorated name
 * at ordinals 17 to 32 (the "@N" is the byte count of the arguments); both
 * names and both ordinals of a function lead to the same code:
 *
 *   ordinal  name          second name       ordinal
 *    1       DO_ZQC        _do_zqc@8         19
 *    2       DO_ZQD        _do_zqd@4         20
 *    3       END_ZQC       _end_zqc@0        21
 *    4       END_ZQD       _end_zqd@0        22
 *    5       FLS_ZQC       _fls_zqc@0        23
 *    6       FLS_ZQD       _fls_zqd@0        24
 *    7       GET_FN_ZQD    _get_fn_zqd@0     25
 *    8       HDR_ZQC       _hdr_zqc@4        26
 *    9       HDR_ZQD       _hdr_zqd@8        27
 *   10       INIT_ZQC      _init_zqc@4       28
 *   11       INIT_ZQD      _init_zqd@4       29
 *   12       NETX_ZQD      _next_fn_zqd@0    30
 *   13       NEXT_HDR_ZQD  _next_hdr_zqd@0   31
 *   14       RESTART_ZQC   _restart_zqc@0    32
 *   15       WZQERR        _WZqErr@0         17
 *   16       WREDUCAO      _WReducao@0       18
 *
 * The 64-bit Windows DLL (same name) has the same functions at the same
 * ordinals, in the one calling convention of 64-bit Windows, which has no
 * decoration: its second names at 17 to 32 are undecorated (no leading "_",
 * no "@N"). The 32-bit second names are exported too, each 16 ordinals
 * after the undecorated one, so that a host ported from 32-bit code finds
 * every name and every ordinal it used there; all three names and all three
 * ordinals of a function lead to the same code:
 *
 *   ordinal  name          second name    ordinal  32-bit name      ordinal
 *    1       DO_ZQC        do_zqc         19       _do_zqc@8        35
 *    2       DO_ZQD        do_zqd         20       _do_zqd@4        36
 *    3       END_ZQC       end_zqc        21       _end_zqc@0       37
 *    4       END_ZQD       end_zqd        22       _end_zqd@0       38
 *    5       FLS_ZQC       fls_zqc        23       _fls_zqc@0       39
 *    6       FLS_ZQD       fls_zqd        24       _fls_zqd@0       40
 *    7       GET_FN_ZQD    get_fn_zqd     25       _get_fn_zqd@0    41
 *    8       HDR_ZQC       hdr_zqc        26       _hdr_zqc@4       42
 *    9       HDR_ZQD       hdr_zqd        27       _hdr_zqd@8       43
 *   10       INIT_ZQC      init_zqc       28       _init_zqc@4      44
 *   11       INIT_ZQD      init_zqd       29       _init_zqd@4      45
 *   12       NETX_ZQD      next_fn_zqd    30       _next_fn_zqd@0   46
 *   13       NEXT_HDR_ZQD  next_hdr_zqd   31       _next_hdr_zqd@0  47
 *   14       RESTART_ZQC   restart_zqc    32       _restart_zqc@0   48
 *   15       WZQERR        WZqErr         17       _WZqErr@0        33
 *   16       WREDUCAO      WReducao       18       _WReducao@0      34
 *
 * The 32-bit DLL leaves ordinals 33 to 48 empty. Both DLLs then export the
 * functions of the handle API (zq.h) under their C names, at the same
 * ordinals from 49 on, which never change (src/api/export_list.h); nothing
 * else is exported.
 *
 * Hosts find them with GetProcAddress, or include this header and link the
 * import library libzqwin32.dll.a, which binds the declarations below to
 * the upper-case names (and those of zq.h to theirs). Each DLL imports only
 * KERNEL32.dll and the C runtime (msvcrt.dll) and runs no code of its own
 * at load or unload. Its files are Windows handles, which translate no
 * byte, opened sharing reading, writing and deletion with other programs; a
 * leftover temporary archive is told from a live one by an open that shares
 * nothing (FILE_FLAG_DELETE_ON_CLOSE), which a live writer's handles
 * refuse; the temporary archive is created with CREATE_NEW and given the
 * archive's name with MoveFileEx (replacing the old archive, write-through)
 * after FlushFileBuffers. The last-error code of a failed file operation is
 * the errno that the C runtime gives the Windows error code (2 missing
 * file, 13 refused access, 24 too many open files, 28 disk full, 17
 * existing name), except that ERROR_HANDLE_DISK_FULL, which the runtime
 * leaves to EINVAL, is 28 too. The temporary name takes the digits of
 * GetCurrentThreadId. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZQ_CALL __stdcall
#else
#define ZQ_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Types                                                                    */
/* ------------------------------------------------------------------------ */

/* The entry record. GET_FN_ZQD and NETX_ZQD return its address; it is library
 * storage that later calls overwrite (every entry header read, and the
 * record layer, which rewrites line_length per record while a
 * record-oriented entry is decoded). Copy what you want to keep.
 * Natural C alignment; offsets 0, 36, 40, 44, 46, 48, 50; size 52. */
typedef struct EntryInfo {
  char name[33];          /* NUL-terminated, 0 to 32 characters, as presented:
                             translated from EBCDIC when the archive says so,
                             lower-cased (A-Z only) unless the variant is 18 */
  uint32_t original_size; /* bytes of the entry before compression */
  uint32_t stored_size;   /* bytes of its data area */
  uint8_t method;         /* 0 stored, 16 twelve-bit LZW, 18 variable-width LZW */
  uint16_t line_length;   /* longest line (writer) / record length (reader) */
  uint16_t crc;           /* CRC-16/MCRF4XX of the original bytes */
  uint16_t extra_length;  /* bytes of the extra area after the header */
} EntryInfo;

#if defined(__cplusplus)
static_assert(offsetof(EntryInfo, original_size) == 36 && offsetof(EntryInfo, stored_size) == 40 &&
                  offsetof(EntryInfo, method) == 44 && offsetof(EntryInfo, line_length) == 46 &&
                  offsetof(EntryInfo, crc) == 48 && offsetof(EntryInfo, extra_length) == 50 &&
                  sizeof(EntryInfo) == 52,
              "EntryInfo layout");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(offsetof(EntryInfo, original_size) == 36 && offsetof(EntryInfo, stored_size) == 40 &&
                   offsetof(EntryInfo, method) == 44 && offsetof(EntryInfo, line_length) == 46 &&
                   offsetof(EntryInfo, crc) == 48 && offsetof(EntryInfo, extra_length) == 50 &&
                   sizeof(EntryInfo) == 52,
               "EntryInfo layout");
#endif

/* The host's byte sink for DO_ZQD: called once per delivered byte with the
 * byte in the low 8 bits (the upper bits carry nothing). Its result is
 * ignored. It runs inside DO_ZQD on the caller's thread and may call only
 * WZQERR and WREDUCAO.
 *
 * On 32-bit Windows it is declared __stdcall, but the DLL also accepts a
 * __cdecl function cast to this type, as hosts in the field pass: it saves
 * the stack pointer around every call, so whether the callback removes its
 * argument from the stack or leaves it there makes no difference. */
typedef int(ZQ_CALL *OutputCallback)(int byte);

/* HDR_ZQD's options are the ZQ_OPT_ conversions of zq_common.h; only the
 * low 8 bits of the options argument are read and only those three bits of
 * them mean anything. */

/* ------------------------------------------------------------------------ */
/* Writer session                                                           */
/* ------------------------------------------------------------------------ */

/* Call order: INIT_ZQC; for each entry HDR_ZQC, DO_ZQC per chunk, FLS_ZQC
 * (after -1 with ZQ_ERR_EXPANDED: RESTART_ZQC, all the bytes again,
 * FLS_ZQC); END_ZQC. Reader exports may be called in between.
 *
 * The archive is built in a temporary archive beside the target and takes
 * the target's name only when END_ZQC succeeds. It holds one archive header
 * (format 4, writer_level 17, variant 17, ASCII names, little-endian, verify)
 * and the committed entries, each a 48-byte header, no extra area, and its
 * data: a method-18 stream (variable-width LZW, widths 9 to 15, widened
 * lazily, cleared when full), or the bytes unchanged (method 0). Each
 * entry's header carries its size, its CRC-16 and its longest line: the
 * longest run of bytes between LF bytes (the run after the last LF counts,
 * across chunks), cut to 16 bits. The reduction figure after FLS_ZQC is
 * (1 - stored_size / original_size) x 100, both sizes unsigned, or 100 for
 * an entry without bytes.
 *
 * Every writer export fails with EBADF and touches no file while no writer
 * session is open (before INIT_ZQC, after END_ZQC, after an INIT_ZQC that
 * failed). A call out of order inside a session (DO_ZQC or FLS_ZQC with no
 * entry begun, RESTART_ZQC other than right after ZQ_ERR_EXPANDED) fails
 * with EINVAL and changes nothing, and so does a NULL path or a NULL data
 * pointer with a positive length. Failures set the last-error code to the
 * errno of the file operation or to the code named below. */

/* INIT_ZQC: starts the writer session for archive_path (".zq" rule and
 * length limit as above; ENAMETOOLONG). A session that an earlier INIT_ZQC
 * opened and no END_ZQC ended is given up first: its temporary archive is
 * closed and removed.
 *
 * The file the commit replaces is archive_path itself, or, when
 * archive_path is a symbolic link (POSIX), the final target of its chain of
 * links, which need not exist yet: the archive is written through the link,
 * which is kept. A chain without end fails with ELOOP, a target that does
 * not fit 4095 bytes with its temporary name with ENAMETOOLONG. On Windows
 * the path is taken as it is.
 *
 * The temporary archive is created in the directory part of that file's
 * path (up to its last "\" or "/", else its last ":", else the current
 * directory) as "ZQTMP", a letter, and the calling thread's identifier
 * modulo 100000 in five digits: ZQTMPa04711 for thread 4711. The create is
 * exclusive: it never truncates an existing file or follows a link. The
 * writer marks its temporary archive as live from its create to the end of
 * the commit (POSIX: an exclusive flock; Windows: a handle of its own open
 * on it), and the system drops the mark when the process dies. A name that
 * is taken (or whose existence cannot be tested) is taken over when a
 * regular file stands there that no live writer marks, the leftover of a
 * writer that died: it is removed and its name used. A name a live writer
 * marks, one that is no regular file, one that cannot be removed, and one
 * whose create reports EEXIST move on to the next letter, up to "z"; when
 * all 26 are taken INIT_ZQC fails with EEXIST. Any other create failure
 * gives its errno. On a file system without locks the temporary archive is
 * written unmarked and no leftover there is ever removed.
 *
 * Before it makes its own, INIT_ZQC sweeps that directory of the leftovers
 * of writers that died: every name of the temporary form ("ZQTMP", a letter
 * a to z, five digits) that is a regular file, that no live writer marks,
 * and that nothing has written to for an hour (its modification time is an
 * hour old or more) is removed. The hour is for writers that make names of
 * this form and take no mark, older hosts above all: the mark cannot tell
 * theirs from leftovers, their writes can, and an hour without one is far
 * beyond any pause of a live writer between two chunks, while what a killed
 * create leaves is gone by the next day's runs at the latest. Links,
 * directories, marked files, newer files and every other name stay; what
 * cannot be removed stays too, and the sweep never makes INIT_ZQC fail.
 * zq_writer_open_path sweeps the same way.
 *
 * When the file to be replaced exists, the temporary archive is given its
 * permission bits (rwx for owner, group and others), and its group where the
 * system allows the caller that, before any byte is written (POSIX; on
 * Windows a new file takes its directory's security). A failure there gives
 * its errno. On failure no session is open and no temporary archive is
 * left. Returns 0 with the archive header's 15 bytes reserved and no entry. */
ZQ_API int ZQ_CALL INIT_ZQC(const char *archive_path);

/* HDR_ZQC: begins an entry named after entry_path's final component, by
 * the one rule of zq_entry_name_of (zq.h): what follows its last "\" or
 * "/", else its last ":", else the whole path; case kept. Any name the rule
 * gives is stored, "..", the empty name and a name an earlier entry has
 * included. Fails with ENAMETOOLONG, before anything is written, when
 * entry_path has more than 99 characters or its final component more than
 * 32. An entry begun and not ended by FLS_ZQC, and one that FLS_ZQC reported
 * ZQ_ERR_EXPANDED for, is given up: the new entry is written over it. The
 * entry starts as method 18: its 48-byte header is reserved and written out,
 * the CRC register and the line statistics are reset. Fails with the errno
 * of a failed write; no entry is begun then. */
ZQ_API int ZQ_CALL HDR_ZQC(const char *entry_path);

/* DO_ZQC: takes length bytes of data as the next chunk of the current
 * entry. Chunks may be of any size: a length above 32767 is taken whole,
 * and the way an entry is cut into chunks never changes the archive. A
 * negative length takes nothing and fails with EINVAL. The result carries
 * no status a host needs: 0, or -1 when the call was refused (EBADF,
 * EINVAL). data is read only during the call.
 * A write of the write buffer that fails here (and in FLS_ZQC's end of the
 * stream) makes the entry failed: the error number is the last-error code at
 * once, the entry's later bytes are dropped, and FLS_ZQC reports it. An
 * entry holds at most 2^32 - 1 bytes; a chunk that would carry it further
 * makes it failed with EFBIG. */
ZQ_API int ZQ_CALL DO_ZQC(const void *data, int length);

/* FLS_ZQC: ends the current entry. A method-18 entry's stream is ended
 * (final code, end code, padding) and written out, the entry header is
 * written in its reserved place and the reduction figure set. Then:
 * - An entry without bytes is stored: method 0, sizes 0, crc 0xFFFF, no
 *   data; result 0, figure 100.
 * - A method-18 entry whose figure is below 0 (it grew) is not counted: the
 *   file is set back to its header and the method to stored, and FLS_ZQC
 *   fails with ZQ_ERR_EXPANDED. Call RESTART_ZQC and feed the same bytes
 *   again; they are stored unchanged over the abandoned attempt. Whatever
 *   of the abandoned attempt reaches beyond the archive's last entry (the
 *   entries after it may be shorter than its tail) stays in the file after
 *   that entry, outside every entry. A figure of exactly 0 keeps method 18.
 * - Otherwise the entry is counted; result 0.
 * Any failure leaves the entry out: a failed write (also one met in
 * DO_ZQC: that errno), a failed seek, EFBIG when the entry, an offset in the
 * archive or the entry count (65535 at most) would not fit its field. The
 * file and the byte counter go back to the entry's header, so the next
 * HDR_ZQC writes over it and END_ZQC commits the entries counted before. The
 * reduction figure changes only once the header is written. */
ZQ_API int ZQ_CALL FLS_ZQC(void);

/* RESTART_ZQC: after FLS_ZQC reported ZQ_ERR_EXPANDED, begins the same entry
 * again at the same place, stored (method 0), with the CRC register and the
 * line statistics reset; then feed all its bytes again and call FLS_ZQC.
 * Fails with the errno of a failed write, and may be called again then. */
ZQ_API int ZQ_CALL RESTART_ZQC(void);

/* END_ZQC: commits the archive and ends the session. Writes out what is
 * buffered (an entry begun and not ended is given up: its buffered bytes are
 * dropped, those already written stay after the last entry, outside every
 * entry), writes the archive header with the number of counted entries at
 * offset 0, flushes the temporary archive to stable storage, closes it and
 * renames it over the file INIT_ZQC found to replace (archive_path, or its
 * link's target) with the platform's replacing rename (one step: POSIX
 * rename; on Windows MoveFileEx with replace and write-through); the
 * temporary archive stays marked live until the rename is done. At every
 * instant archive_path holds either its old complete content or the new
 * complete archive, which already has the old one's permission bits and group
 * (INIT_ZQC). On any failure (write, seek, flush to storage, close, rename:
 * that errno) the temporary archive is closed and removed and a file under
 * archive_path is untouched. The session is over either way. */
ZQ_API int ZQ_CALL END_ZQC(void);

/* ------------------------------------------------------------------------ */
/* Reader session                                                           */
/* ------------------------------------------------------------------------ */

/* Call order: INIT_ZQD; list with GET_FN_ZQD then NETX_ZQD until it fails
 * with ZQ_ERR_NO_MORE; extract with HDR_ZQD, DO_ZQD, FLS_ZQD per entry;
 * NEXT_HDR_ZQD for a further archive in the same file; END_ZQD. Writer
 * exports may be called in between.
 *
 * Every archive byte is untrusted: on any input the reader stays within its
 * buffers and tables, ends, and reports a code. A reader export called while
 * no archive is open (before INIT_ZQD, after END_ZQD) fails with EBADF and
 * touches no file. */

/* INIT_ZQD: starts a reader session on archive_path (".zq" rule and length
 * limit as above). An archive that an earlier reader session left open is
 * closed first. Resets the visited count and installs the plain output stage;
 * nothing else of an earlier session is reset. Opens the file read-only and
 * scans it from offset 0, byte by byte in effect, for the first archive
 * signature (any bytes may stand before it). Returns 0 with the file at the
 * first entry header. Fails with the errno of the open (no archive open then),
 * of a failed read, ZQ_ERR_TRUNCATED when the file ends before a whole
 * archive header, or ZQ_ERR_BAD_VERSION when the header found is not format
 * 4; in those three cases the archive stays open and END_ZQD closes it. */
ZQ_API int ZQ_CALL INIT_ZQD(const char *archive_path);

/* GET_FN_ZQD: reads the entry header at the current position into the entry
 * record, records its next-header position (the offset after its 48 header
 * bytes plus extra_length plus stored_size) and seeks back, so calling it
 * twice returns the same entry. Returns the entry record's address, or on
 * failure the address of the failure record (empty name, other fields
 * meaningless) with the last-error code set: ZQ_ERR_TRUNCATED when fewer than
 * 48 bytes remain (the position then stays where the read stopped), or the
 * errno of a failed read or seek. A name_length above 32 is cut to 32. */
ZQ_API EntryInfo *ZQ_CALL GET_FN_ZQD(void);

/* NETX_ZQD: raises the visited count (the NETX_ZQD calls since the archive
 * header was found); once it reaches entry_count, fails with ZQ_ERR_NO_MORE
 * without moving, on this and every later call. Otherwise seeks to the
 * next-header position and goes on as GET_FN_ZQD. With entry_count n the
 * first n - 1 calls succeed. Call GET_FN_ZQD (or HDR_ZQD) after INIT_ZQD and
 * NEXT_HDR_ZQD before the first NETX_ZQD: it sets the position NETX_ZQD
 * moves to. */
ZQ_API EntryInfo *ZQ_CALL NETX_ZQD(void);

/* HDR_ZQD: selects the entry called name, searching from the current
 * position. Reads the header there; the option bits are taken over as soon
 * as a header is read (so they hold also after ZQ_ERR_NOT_FOUND); the name
 * is compared byte for byte with the name as GET_FN_ZQD shows it. On a
 * mismatch the search goes on with the header at that entry's next-header
 * position, as NETX_ZQD would, reading at most entry_count headers; then
 * ZQ_ERR_NOT_FOUND (also at once when entry_count is 0). The next-header
 * position of every header read is recorded, whatever no_verify says.
 *
 * Once found: in an archive of variant 19, an entry whose extra_length is 6
 * or more starts its extra area with a 6-byte record descriptor and is
 * decoded through the record layer (its record mode is the descriptor's
 * second byte AND 0xC0); every other entry gets the plain output stage, so
 * no entry inherits the record layer or its state from an earlier one. The
 * rest of the extra area is skipped unread when writer_level is 16 or less,
 * and otherwise walked as tagged records: tag 8 (4 bytes) marks the entry,
 * tags 9 to 15 refuse it at once with ZQ_ERR_TAG_REFUSED, tags 49 and 52 (a
 * length byte and that many bytes) and 50 (12 bytes) are skipped, 51 and 144
 * carry nothing, and any other tag, or a record cut short by the end of the
 * area, ends the walk; a marked entry is then refused with ZQ_ERR_TAG8.
 * Returns 0 with the file at the entry's data area and decoding prepared
 * (CRC register 0xFFFF, counters 0). Other failures: the errno of a failed
 * read or seek, or ZQ_ERR_TRUNCATED when the file ends inside a header, the
 * record descriptor or the extra area. */
ZQ_API int ZQ_CALL HDR_ZQD(const char *name, int options);

/* DO_ZQD: decodes the entry that the last successful HDR_ZQD selected and
 * hands every output byte to callback, one call per byte, before it returns.
 * Call it once per HDR_ZQD. Fails at once, decoding nothing, with EBADF when
 * no archive is open; with ZQ_ERR_NOT_FOUND when no entry is selected (no
 * HDR_ZQD yet, the last HDR_ZQD failed, or DO_ZQD already ran for this
 * selection: the counters of that decoding stand unchanged for FLS_ZQD);
 * with EINVAL for a null callback (the entry stays selected). Otherwise it
 * sets the reduction figure to 0 and dispatches on the method: 0 stored, 16
 * twelve-bit LZW, 18 variable-width LZW; any other method fails with
 * ZQ_ERR_BAD_METHOD, nothing read and the callback not called.
 *
 * Input. The entry's data area is read in pieces of up to 2048 bytes and
 * never beyond its stored_size bytes, so nothing after the entry is ever
 * decoded as part of it. A stored entry yields exactly its stored_size
 * bytes. A method-16 or method-18 entry yields what its codes stand for, up
 * to its end code, and the bytes after the end code are not read. When the
 * decoder needs a byte that is not there (stored_size used up before the
 * end code, or the file ends early), decoding ends with ZQ_ERR_TRUNCATED; a
 * failed read ends it with its errno.
 *
 * Invalid codes (ZQ_ERR_BAD_CODE). Method 18: a max_bits byte outside 9 to
 * 15; a first code after the start or a clear (a literal) above 255, the
 * escape code 256 included; a code above the next entry to be made (the
 * highest assigned code + 1), or that next entry itself once the highest
 * code, 2^max_bits - 3, is assigned; a widen sub-code that would take the code
 * width past max_bits; a sub-code other than 0 (end), 1 (widen) and 2
 * (clear). Method 16: a code above the next entry to be made; a first code
 * (literal) stands for its low eight bits whatever its value, so a first
 * code 4094 yields 0xFE and decoding goes on, but such a literal above 255
 * names no entry: a code that would rebuild a string from it (the next
 * entry right after it, or an entry built on it) is refused. In every case
 * no string is ever rebuilt from an entry not assigned since the last start,
 * clear or restart, and the faulty code yields nothing.
 *
 * Size bound. Decoding never yields more than the entry declares: once the
 * decoded bytes (before the conversions below; of a record entry, its data
 * bytes, the length bytes not counted) reach original_size, the first byte
 * beyond it is not delivered and decoding ends with ZQ_ERR_SIZE. So the work
 * and the output an entry can cost are bounded by its original_size, however
 * far its codes would reach (a method-18 code can stand for 32510 bytes).
 * The counts are kept in 64 bits.
 *
 * On every failure after the dispatch, the bytes decoded before it have been
 * delivered and counted, the rest of the entry is not decoded, and FLS_ZQD
 * then judges what was delivered.
 *
 * Output stage. Each decoded byte enters the entry's CRC register as
 * decoded, then passes the stage HDR_ZQD chose. The plain stage applies the
 * options in this fixed order: ZQ_OPT_EBCDIC_TO_ASCII translates the byte;
 * ZQ_OPT_LF_TO_CRLF delivers a CR before a (translated) LF 0x0A;
 * the byte is delivered; ZQ_OPT_FIXED_LINES, when the entry header's
 * line_length is not 0, delivers CR LF after every line_length decoded
 * bytes, counted whatever they are (an LF in the data neither resets nor
 * ends the count). Inserted CR and LF bytes are not translated and are
 * counted apart as inserted. The record layer (variant-19 entries with a
 * record descriptor) takes each record's length bytes out of the stream and
 * passes its data bytes to the plain stage, setting the entry record's
 * line_length to the record's data length first, so that with
 * ZQ_OPT_FIXED_LINES every record comes out as one line ended by CR LF.
 * Record mode 0x80: a 2-byte big-endian data length before each record.
 * Mode 0x40: a 2-byte prefix (not used), then a 4-byte length word whose
 * first two bytes, big-endian, give the record length including the word.
 * Modes 0x00 and 0xC0: every byte is a length byte and nothing is
 * delivered. A record of data length 0 (or a length word below 4) is
 * empty: no data byte, and with ZQ_OPT_FIXED_LINES an empty line (CR LF,
 * counted as inserted). Length bytes enter the CRC but are neither delivered
 * nor counted; nothing checks that the last record is complete.
 *
 * While DO_ZQD runs, WREDUCAO (also from inside the callback) gives the share
 * of the entry's stored_size taken from the archive so far, in percent:
 * 100 * (1 - (stored_size - taken) / stored_size), the two numbers unsigned (so
 * entries of 2 GiB and more show sound progress too), the quotient in double
 * precision, rounded to float (100 when stored_size is 0). Reading a stored
 * entry of 4 bytes the callback sees 25, 50, 75 and 100; a method-18 entry
 * ends below 100, since the bytes after its end code are not taken. After
 * DO_ZQD the figure keeps its last value. Returns 0 when the entry's data was
 * decoded to its end. */
ZQ_API int ZQ_CALL DO_ZQD(OutputCallback callback);

/* FLS_ZQD: seeks to the next-header position of the entry header read last
 * (failure: its errno, no check made), so the archive stands at the next
 * entry header whatever the checks find. First, with no_verify set or not,
 * checks that the file holds the whole data area of the entry selected last
 * (stored_size bytes after its extra area): what decoding did not read of
 * it, a method-18 stream's padding after its end code, must still be in the
 * file, or FLS_ZQD fails with ZQ_ERR_TRUNCATED, told before what the CRC and
 * size say, as the handle API's reader tells it. An entry of a file cut
 * there may have delivered all its bytes, but the archive is damaged, and
 * the host learns it as the handle API's reader and zq report it; on a
 * whole archive the check always passes (one read of the area's last byte
 * when decoding left some of it unread) and FLS_ZQD gives what it gave
 * before, the file left at the same next-header position. Then, unless the
 * archive's no_verify is set, compares what the last DO_ZQD counted with the
 * entry header: the CRC register of the decoded bytes with crc
 * (ZQ_ERR_CRC), then original_size plus the inserted CR and LF bytes with
 * the number of bytes delivered to the callback (ZQ_ERR_SIZE; also when
 * DO_ZQD stopped at the size bound, where the counts agree but the entry
 * held more than it declares). Record length bytes count in the CRC but not
 * in the size, so a record entry's original_size counts its data bytes
 * alone. The listing exports (GET_FN_ZQD, NETX_ZQD) make no such check.
 * Ends the selection: a DO_ZQD after it fails with ZQ_ERR_NOT_FOUND. */
ZQ_API int ZQ_CALL FLS_ZQD(void);
/* NEXT_HDR_ZQD: looks for a further archive in the same file. Sets the
 * reduction figure to 0 and the visited count to 0, then scans from the
 * next-header position of the header read last. After INIT_ZQD and after a
 * successful NEXT_HDR_ZQD that position is the first entry header of the
 * archive found, so calling NEXT_HDR_ZQD on an archive without entries goes
 * on past it. Returns 0 with the file at the first entry header of the
 * archive found. Fails with ZQ_ERR_NO_MORE when the scan reaches the end of
 * the file, or a header of a format version other than 4, without finding
 * one. A read or seek that fails during the scan gives its errno instead:
 * a further archive may stand beyond it, unseen. */
ZQ_API int ZQ_CALL NEXT_HDR_ZQD(void);

/* END_ZQD: closes the archive. Fails with the errno of the close (the file
 * counts as closed all the same). Nothing else is reset. */
ZQ_API int ZQ_CALL END_ZQD(void);

/* ------------------------------------------------------------------------ */
/* Library state                                                            */
/* ------------------------------------------------------------------------ */

/* The last-error code: 0 until the first failure, then the code of the latest
 * failure. May be called at any time, also from inside an OutputCallback. */
ZQ_API int ZQ_CALL WZQERR(void);
/* The reduction figure, in percent: after FLS_ZQC the entry's compression
 * (1 - stored_size / original_size) * 100; while and after DO_ZQD its
 * progress, as DO_ZQD says; 0 after NEXT_HDR_ZQD. May be called at any
 * time, also from inside an OutputCallback. */
ZQ_API float ZQ_CALL WREDUCAO(void);

/* ------------------------------------------------------------------------ */
/* Export lookup (native builds)                                            */
/* ------------------------------------------------------------------------ */

/* Each export has a second, decorated name (the 32-bit Windows DLL's
 * "_init_zqc@4" and so on) and an ordinal. ELF cannot carry such names, so
 * these two functions resolve them, as GetProcAddress does on Windows. The
 * Windows DLL does not export them: GetProcAddress does their work there.
 *
 * zqwin32_find_export returns the function named by either of its two names
 * (exact, case-sensitive), or NULL. zqwin32_find_ordinal returns the function
 * of ordinal 1 to 32 (1 to 16 the upper-case names, 17 to 32 the second
 * names), or NULL for any other number. The result must be cast to the
 * export's own type before it is called. */
typedef void (*ZqProc)(void);
ZQ_API ZqProc zqwin32_find_export(const char *name);
ZQ_API ZqProc zqwin32_find_ordinal(int ordinal);

#ifdef __cplusplus
}
#endif

#endif /* ZQWIN32_H */
