// How the code below the interfaces (src/frame, src/format, src/reader,
// src/writer) reports a failure.
//
// A function that can fail returns int: 0, or the positive code of the
// failure, an errno value or a ZQ_ERR_ code (zq_common.h). Whatever else it
// hands out (a count, an entry found or not, whether it set the legacy
// percent) goes to the caller through out-parameters. When two things go
// wrong in one call, the code returned is the one the call reports.
//
// None of that code records a code anywhere: the interfaces do. The handle
// API (src/api) keeps the code in the instance's last_error and gives it
// negated; the exports (src/legacy) keep it as the process's last-error
// code and give -1, or the failure record for those that give an entry.
//
// Callbacks of the public interfaces (zq_io, zq_sink, zq_source) keep the
// forms zq.h gives them; io.h turns their negative results into codes. A
// dictionary decoder that pauses for pull reading gives kSuspended
// (decoders.h), the one result below 0: no failure, a decoder to resume.
#pragma once
