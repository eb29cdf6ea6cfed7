/*
 * zq_common.h - what the two interfaces of the zqwin32 library share: the
 * export marker, the library's error codes and the output conversions.
 * zq.h (the handle API) and zqwin32.h (the sixteen exports) both include
 * it; it needs no other header.
 */
#ifndef ZQ_COMMON_H
#define ZQ_COMMON_H

/* Export marker of the library's functions. ZQWIN32_BUILD is defined while
 * the library itself is built; ZQWIN32_STATIC when it is linked statically.
 * The Windows DLLs take their export tables from a module-definition file
 * (the names and the ordinals of zqwin32.h and zq.h), so the build marks
 * nothing dllexport: that would add names of the compiler's own
 * ("INIT_ZQC@4") to the table. A host of a DLL sees the functions as DLL
 * imports. */
#if defined(ZQWIN32_STATIC)
#define ZQ_API
#elif defined(_WIN32)
#if defined(ZQWIN32_BUILD)
#define ZQ_API
#else
#define ZQ_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZQ_API __attribute__((visibility("default")))
#else
#define ZQ_API
#endif

/* ------------------------------------------------------------------------ */
/* Error codes                                                              */
/* ------------------------------------------------------------------------ */

/* The library's own codes, as one list: X(name, value, message). The codes
 * 308 to 311, 313, 314 and 319 are never raised; 317, 318, 320 to 322 and
 * 324 to 327 only by the handle API of zq.h. Any other nonzero code is the
 * platform's errno of a failed file operation. */
#define ZQ_ERROR_LIST(X)                                                        \
  X(ZQ_ERR_BAD_METHOD, 300, "the entry's compression method is not supported") \
  X(ZQ_ERR_BAD_VERSION, 301, "the archive header has an unknown format version") \
  X(ZQ_ERR_EXPANDED, 302, "the entry grew under compression and must be fed again to be stored") \
  X(ZQ_ERR_CRC, 303, "the entry's CRC does not match its data")                 \
  X(ZQ_ERR_SIZE, 304, "the entry's size does not match its data")               \
  X(ZQ_ERR_BAD_CODE, 305, "the entry's compressed data is invalid")             \
  X(ZQ_ERR_NOT_FOUND, 306, "no entry of that name was found")                   \
  X(ZQ_ERR_NO_MORE, 307, "there is no further entry or archive")                \
  X(ZQ_ERR_TAG_REFUSED, 312, "the entry's extra area holds a tag from 9 to 15") \
  X(ZQ_ERR_TAG8, 315, "the entry's extra area holds tag 8")                     \
  X(ZQ_ERR_TRUNCATED, 316, "the archive ends early")                            \
  X(ZQ_ERR_NO_ARCHIVE, 317, "no archive was found in the file")                \
  X(ZQ_ERR_STOPPED, 318, "the output sink stopped decoding")                    \
  X(ZQ_ERR_COPY_RECORDS, 320,                                                  \
    "a record entry of a variant-19 archive cannot be copied into another")     \
  X(ZQ_ERR_COPY_NAME, 321,                                                     \
    "the entry's EBCDIC name holds a byte without an ASCII counterpart")        \
  X(ZQ_ERR_COPY_UNCHECKED, 322,                                                \
    "an entry of an archive that is not verified cannot be copied unchecked")   \
  X(ZQ_ERR_NAME_DIRECTORY, 324, "the entry name is \".\" or \"..\", which name directories") \
  X(ZQ_ERR_NAME_SEPARATOR, 325, "the entry name holds a directory separator (\"/\", \"\\\" or \":\")") \
  X(ZQ_ERR_NAME_CONTROL, 326, "the entry name holds a control character")      \
  X(ZQ_ERR_NAME_TAKEN, 327, "an earlier entry of the archive has that name, ignoring case")

#define ZQ_ERROR_ENUM_ITEM_(name, value, message) name = value,
enum ZqError { ZQ_ERROR_LIST(ZQ_ERROR_ENUM_ITEM_) ZQ_ERR_LAST_ = 327 };
#undef ZQ_ERROR_ENUM_ITEM_

/* ------------------------------------------------------------------------ */
/* Output conversions                                                       */
/* ------------------------------------------------------------------------ */

/* Conversions of an entry's decoded bytes on their way out, to be OR-ed
 * together: the options of zq_reader_read (zq.h) and of HDR_ZQD
 * (zqwin32.h). */
#define ZQ_OPT_EBCDIC_TO_ASCII 1 /* translate each decoded byte EBCDIC -> ASCII */
#define ZQ_OPT_LF_TO_CRLF 2      /* deliver a CR before every LF */
#define ZQ_OPT_FIXED_LINES 4     /* deliver CR LF after every line_length bytes */

#endif
