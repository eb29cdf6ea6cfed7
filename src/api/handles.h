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
};

struct zq_writer {
  zq::Writer w;
};
