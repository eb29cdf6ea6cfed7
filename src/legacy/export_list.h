// The export table of the library: one line per function, in ordinal order.
//   ZQ_EXPORT(ordinal, NAME, second name, ordinal of the second name, argument bytes)
// The argument bytes are the stdcall decoration (@N) of 32-bit Windows. The
// native lookup functions and the Windows module-definition file are both
// made from this list, so the two can never disagree.
#ifndef ZQ_EXPORT
#error "define ZQ_EXPORT before including export_list.h"
#endif
ZQ_EXPORT(1, DO_ZQC, "_do_zqc@8", 19, 8)
ZQ_EXPORT(2, DO_ZQD, "_do_zqd@4", 20, 4)
ZQ_EXPORT(3, END_ZQC, "_end_zqc@0", 21, 0)
ZQ_EXPORT(4, END_ZQD, "_end_zqd@0", 22, 0)
ZQ_EXPORT(5, FLS_ZQC, "_fls_zqc@0", 23, 0)
ZQ_EXPORT(6, FLS_ZQD, "_fls_zqd@0", 24, 0)
ZQ_EXPORT(7, GET_FN_ZQD, "_get_fn_zqd@0", 25, 0)
ZQ_EXPORT(8, HDR_ZQC, "_hdr_zqc@4", 26, 4)
ZQ_EXPORT(9, HDR_ZQD, "_hdr_zqd@8", 27, 8)
ZQ_EXPORT(10, INIT_ZQC, "_init_zqc@4", 28, 4)
ZQ_EXPORT(11, INIT_ZQD, "_init_zqd@4", 29, 4)
ZQ_EXPORT(12, NETX_ZQD, "_next_fn_zqd@0", 30, 0)
ZQ_EXPORT(13, NEXT_HDR_ZQD, "_next_hdr_zqd@0", 31, 0)
ZQ_EXPORT(14, RESTART_ZQC, "_restart_zqc@0", 32, 0)
ZQ_EXPORT(15, WZQERR, "_WZqErr@0", 17, 0)
ZQ_EXPORT(16, WREDUCAO, "_WReducao@0", 18, 0)
