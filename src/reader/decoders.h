// The three decoders. Each takes the entry's data through take_byte (or, the
// stored copy, straight from the read buffer) and hands every decoded byte to
// the stage it is given; each returns 0 when the entry's data has been
// decoded to its end, or the code to report: ZQ_ERR_TRUNCATED or an errno
// from the byte source, ZQ_ERR_BAD_CODE from the two dictionary decoders.
// They are instantiated for Output<PlainStage>, Output<ConvertStage> and
// Output<RecordLayer>; each works on a local copy of the output it is given
// and writes it back before it returns.
#pragma once

namespace zq {

template <class Out>
int decode_stored(Out& out);
template <class Out>
int decode_method16(Out& out);
template <class Out>
int decode_method18(Out& out);

}  // namespace zq
