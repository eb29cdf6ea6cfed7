/*
 * Ties a temporary archive file to a library writer, whose commit callback puts the file in place;
 * errors are negative inside the library and turned positive for callers.
 */
#include "commands/archive_output.h"

namespace zqtool {

int ArchiveOutput::open(const std::string& archive, NameRule rule) {
  if (int err = file_.open(archive)) return err;
  zq_writer* writer = instance_.emplace().get();
  if (rule == NameRule::kAnyName) zq_writer_set_flags(writer, ZQ_WRITER_ANY_NAME);
  io_ = std::make_unique<FileIo>(file_.handle(), [this](uint64_t) {
    const int err = file_.commit();
    return err == 0 ? 0 : -err;
  });
  const zq_io io = io_->io();
  if (const int result = zq_writer_open_io(writer, &io); result < 0) return -result;
  writer_ = writer;
  return 0;
}

int ArchiveOutput::finish() {
  zq_writer* writer = writer_;
  // Cleared before the call, so the destructor's abort cannot reach a writer already handed to
  // zq_writer_finish.
  writer_ = nullptr;
  const int result = zq_writer_finish(writer);
  return result < 0 ? -result : 0;
}

void ArchiveOutput::abort() {
  if (writer_ != nullptr) zq_writer_abort(writer_);
  writer_ = nullptr;
}

}  // namespace zqtool
