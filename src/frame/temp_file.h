// The path form of a writer's I/O: the archive is built in a temporary file
// beside the file it will replace and takes that file's place in one step
// when it is committed.
//
// The temporary name is the directory part of the target, "ZQTMP", a letter
// from a to z and the five low decimal digits of the calling thread's
// identifier (ZQTMPa04711 for thread 4711): hosts and clean-up scripts know
// it. Before the temporary is made, the directory is swept of leftovers of
// that form (leftovers.h). The target is the file a commit replaces: the
// path itself, or, when the path is a symbolic link, the link's final
// target, so the link stays.
#pragma once

#include <cstdint>

#include "frame/io.h"
#include "frame/platform.h"
#include "zq.h"

namespace zq {

struct TempFile {
  FileIo file;               // the temporary archive, owned while `created`
  bool created;
  bool committed;
  FileHandle mark;           // marks it live until the rename
  bool marked;
  char temp_path[kMaxPath];
  char target_path[kMaxPath];
};

// Creates the temporary archive for a commit to path, marked live, with the
// permission bits and group of the file it will replace. A taken name is
// first offered to remove_abandoned: a leftover of a writer that died goes
// and its name is used; a name a live writer marks, or that is no leftover,
// moves on to the next letter, as does one whose exclusive create or mark
// finds it taken. 0, or the errno (EEXIST when all 26 names are taken,
// ENAMETOOLONG when the temporary path does not fit); nothing is left on
// disk then.
int temp_file_create(TempFile* t, const char* path);

// The I/O over the temporary archive. commit(size): cuts it to size bytes,
// flushes it to stable storage, closes it and renames it over the target,
// then drops the mark. close without a commit (or after a commit that
// failed): closes the file if it is open, removes it, drops the mark; the
// results of that clean-up are not checked, since the file is being given
// up, and the mark goes last, so no remover of leftovers takes the name
// while it is still this writer's.
zq_io temp_file_io(TempFile* t);

}  // namespace zq
