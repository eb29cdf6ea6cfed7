// The archive a command writes under a name: zq's own temporary file
// beside the name (platform::ArchiveFile: armed for removal on an
// interruption, with the attributes of the file it replaces), and a
// library writer on it whose commit puts the file under the name in one
// step. create, create -j, the editing commands, recover and import all
// write through it, so an archive under the name keeps its bytes until the
// new one is whole.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "files/file_io.h"
#include "platform/archive_file.h"
#include "zq.hpp"

namespace zqtool {

// Which names the writer takes. create and the edits judge their names
// themselves before anything is written, and an edit carries the entries
// it keeps under the names they have, whatever those are: any name. import
// leaves the names of its members to the writer's own rule, which refuses
// an unsafe name or one taken already, ignoring case, as it is added.
enum class NameRule { kAnyName, kWritersRule };

class ArchiveOutput {
 public:
  ArchiveOutput() = default;
  // A writer not finished gives its archive up; the temporary then goes
  // by the thread's cleanup slot (platform::cleanup_remove).
  ~ArchiveOutput() { abort(); }
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;

  // Makes the temporary for archive and opens the writer on it, taking
  // names by rule: 0, or an errno or library code.
  int open(const std::string& archive, NameRule rule = NameRule::kAnyName);
  zq_writer* writer() const { return writer_; }
  // The directory the temporary stands in ("" or ending in a separator).
  const std::string& directory() const { return file_.directory(); }
  // Lets the system start writing out what the writer has written so far.
  void written_so_far() { file_.written_up_to(io_->written_end()); }
  // zq_writer_finish: the archive header, the flush, the rename. 0 or an
  // errno or library code.
  int finish();
  // Gives the archive up (the temporary is left to cleanup_remove).
  void abort();

 private:
  platform::ArchiveFile file_;
  std::optional<zq::writer> instance_;  // made by open
  std::unique_ptr<FileIo> io_;
  zq_writer* writer_ = nullptr;
};

}  // namespace zqtool
