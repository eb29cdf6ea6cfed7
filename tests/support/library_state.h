// Test helpers around the library's one static state.
#pragma once

#include <gtest/gtest.h>

#include "frame/platform.h"

namespace zqtest {

// Brings the library back to its load-time state (all zero), closing any
// file a session left open, so that each test starts as after loading.
void reset_library();

// A test that starts and ends with the library as at load.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_library(); }
  void TearDown() override { reset_library(); }
};

// A file layer that fails one chosen operation with a chosen errno, on its
// n-th call (1 = first), and passes everything else to the platform's own.
enum class Op {
  open_read,
  create_exclusive,
  read,
  write,
  seek,
  sync,
  close,
  remove,
  rename_replace,
  mark_live,
  remove_abandoned,
  final_target,
  copy_attributes,
};

class FailingFileOps {
 public:
  FailingFileOps(Op op, int error, int on_call = 1);
  ~FailingFileOps();
  FailingFileOps(const FailingFileOps&) = delete;
  FailingFileOps& operator=(const FailingFileOps&) = delete;
  int calls() const;  // calls of the chosen operation so far
};

}  // namespace zqtest
