// The functions of the handle API (zq.h) in the Windows DLL's export table,
// one line per function:
//   ZQ_HANDLE_EXPORT(ordinal, name)
// They follow the sixteen exports, whose names take ordinals 1 to 32 and, in
// the 64-bit DLL, 33 to 48 (legacy/export_list.h, cmake/windows_dll.cmake).
// The functions are cdecl on every platform and exported under their C
// names. An ordinal, once given, never moves and is never given again, so
// that a host bound by ordinal keeps working: a new function of zq.h takes
// the next number at the end. The DLL's build stops when zq.h declares a
// function that this list lacks.
#ifndef ZQ_HANDLE_EXPORT
#error "define ZQ_HANDLE_EXPORT before including export_list.h"
#endif
ZQ_HANDLE_EXPORT(49, zq_strerror)
ZQ_HANDLE_EXPORT(50, zq_version)
ZQ_HANDLE_EXPORT(51, zq_version_number)
ZQ_HANDLE_EXPORT(52, zq_reader_sizeof)
ZQ_HANDLE_EXPORT(53, zq_reader_init)
ZQ_HANDLE_EXPORT(54, zq_reader_open_path)
ZQ_HANDLE_EXPORT(55, zq_reader_open_fd)
ZQ_HANDLE_EXPORT(56, zq_reader_open_memory)
ZQ_HANDLE_EXPORT(57, zq_reader_open_io)
ZQ_HANDLE_EXPORT(58, zq_reader_close)
ZQ_HANDLE_EXPORT(59, zq_reader_next)
ZQ_HANDLE_EXPORT(60, zq_reader_archive)
ZQ_HANDLE_EXPORT(61, zq_reader_next_archive)
ZQ_HANDLE_EXPORT(62, zq_reader_find)
ZQ_HANDLE_EXPORT(63, zq_reader_read)
ZQ_HANDLE_EXPORT(64, zq_reader_progress)
ZQ_HANDLE_EXPORT(65, zq_reader_error)
ZQ_HANDLE_EXPORT(66, zq_writer_sizeof)
ZQ_HANDLE_EXPORT(67, zq_writer_init)
ZQ_HANDLE_EXPORT(68, zq_writer_open_path)
ZQ_HANDLE_EXPORT(69, zq_writer_open_fd)
ZQ_HANDLE_EXPORT(70, zq_writer_open_io)
ZQ_HANDLE_EXPORT(71, zq_writer_add_memory)
ZQ_HANDLE_EXPORT(72, zq_writer_add_path)
ZQ_HANDLE_EXPORT(73, zq_writer_add_fd)
ZQ_HANDLE_EXPORT(74, zq_writer_add_source)
ZQ_HANDLE_EXPORT(75, zq_writer_last_entry)
ZQ_HANDLE_EXPORT(76, zq_writer_finish)
ZQ_HANDLE_EXPORT(77, zq_writer_abort)
ZQ_HANDLE_EXPORT(78, zq_writer_error)
ZQ_HANDLE_EXPORT(79, zq_writer_copy_entry)
ZQ_HANDLE_EXPORT(80, zq_writer_copy_entry_as)
ZQ_HANDLE_EXPORT(81, zq_writer_copy_entries)
ZQ_HANDLE_EXPORT(82, zq_entry_name_of)
ZQ_HANDLE_EXPORT(83, zq_entry_name_check)
ZQ_HANDLE_EXPORT(84, zq_writer_set_flags)
ZQ_HANDLE_EXPORT(85, zq_reader_salvage_next)
ZQ_HANDLE_EXPORT(86, zq_reader_salvage_mode)
ZQ_HANDLE_EXPORT(87, zq_reader_open_entry)
ZQ_HANDLE_EXPORT(88, zq_reader_read_some)
ZQ_HANDLE_EXPORT(89, zq_entry_extra_offset)
