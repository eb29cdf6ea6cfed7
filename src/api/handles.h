// The handle API's instances: a Reader or a Writer in the caller's memory,
// as zq.h's opaque types. Shared by the files that implement the API, so a
// function taking both (the entry copy) reaches either.
#pragma once

#include "reader/reader.h"
#include "writer/writer.h"
#include "zq.h"

struct zq_reader {
  zq::Reader r;
  double progress;  // where the last zq_reader_read left the share
  bool salvage;     // opens take a file without an archive header
};

struct zq_writer {
  zq::Writer w;
};

// Whether a call on w comes from inside one of the host's io callbacks that
// w itself is running (the archive's, or the reader's of a copy). Such a
// call would write into the archive under the write that called out, so it
// is refused with EINVAL and does nothing else.
inline bool inside_own_host_call(const zq::Writer& w) { return w.host_calls != 0; }
