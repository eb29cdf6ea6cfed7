// Clean-up on Windows. Ctrl-C, Ctrl-Break and the closing of the console
// call the handler in a thread of its own while the other threads go on, so
// the sweep first waits for every thread that is between making a name and
// arming its removal (InterruptionsHeld), and a thread that would begin
// such a step once the sweep has started waits for the process's end
// instead: no name is made that the sweep does not see. The slots are read
// by the handler's thread, so a slot is written before it is armed and
// disarmed before it is written again.
#include "platform/cleanup.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_files.h"
#include "platform/windows/win_process.h"

namespace zqtool::platform {

namespace {

// The longest path Windows takes, in the long form. The slots are pages of
// their own, reserved once: pages of slots no thread ever takes are never
// touched and cost nothing (as static data they would be 4 MiB of zeros in
// the program's image).
constexpr size_t kPathChars = 32768;

struct Slot {
  wchar_t path[kPathChars];
  volatile LONG armed;  // set and cleared by interlocked calls
};
std::atomic<Slot*> g_slots{nullptr};
std::atomic<int> g_slots_taken{0};

Slot* slots() {
  static Slot* const made = [] {
    void* pages = ::VirtualAlloc(nullptr, sizeof(Slot) * kCleanupSlots, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) std::abort();
    g_slots.store(static_cast<Slot*>(pages));
    return static_cast<Slot*>(pages);
  }();
  return made;
}
thread_local int t_slot = -1;

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_holding{0};  // threads inside an InterruptionsHeld
thread_local int t_depth = 0;

Slot& my_slot() {
  if (t_slot < 0) {
    t_slot = g_slots_taken.fetch_add(1);
    // The worker count is capped at kCleanupSlots - 1, so this cannot
    // happen unless that cap is broken; better to stop than to share.
    if (t_slot >= kCleanupSlots) std::abort();
  }
  return slots()[t_slot];
}

void say_left(const wchar_t* path, DWORD code) {
  const std::string text = "zq: " + printable(win::narrow(path, wcslen(path))) +
                           ": temporary file could not be removed: " + std::strerror(win::errno_of(code)) + "\n";
  DWORD put = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

void sweep() {
  g_interrupted.store(true);
  // A thread between a name and its arming finishes the step; a second or
  // so is far more than any such step takes.
  for (int i = 0; i < 200 && g_holding.load() > 0; ++i) ::Sleep(10);
  Slot* const all = g_slots.load();
  const int taken = g_slots_taken.load();
  for (int i = 0; all != nullptr && i < taken && i < kCleanupSlots; ++i) {
    Slot& s = all[i];
    if (::InterlockedExchange(&s.armed, 0) == 0) continue;
    // A file still open in this process (which shares deletion) loses its
    // name now or when the process ends, which follows at once.
    if (!::DeleteFileW(s.path)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) say_left(s.path, code);
    }
  }
}

}  // namespace

void install_cleanup_handlers() { win::on_console_interrupt(sweep); }

void cleanup_set_path(const std::string& path) {
  Slot& s = my_slot();
  ::InterlockedExchange(&s.armed, 0);
  const std::wstring wide = win::file_path(path);
  const size_t n = wide.size() < kPathChars - 1 ? wide.size() : kPathChars - 1;
  std::wmemcpy(s.path, wide.data(), n);
  s.path[n] = L'\0';
  ::InterlockedExchange(&s.armed, 1);
}

void cleanup_clear() { ::InterlockedExchange(&my_slot().armed, 0); }

bool cleanup_remove() {
  Slot& s = my_slot();
  if (::InterlockedExchange(&s.armed, 0) == 0) return true;
  if (::DeleteFileW(s.path)) return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  report(win::narrow(s.path, wcslen(s.path)),
         std::string("temporary file could not be removed: ") + std::strerror(win::errno_of(code)));
  raise_status(kFatal);
  return false;
}

InterruptionsHeld::InterruptionsHeld() {
  if (t_depth++ > 0) return;
  g_holding.fetch_add(1);
  if (g_interrupted.load()) {
    // The sweep has begun: this thread makes no more names, and the process
    // ends as soon as the sweep is done.
    g_holding.fetch_sub(1);
    ::Sleep(INFINITE);
  }
}

InterruptionsHeld::~InterruptionsHeld() {
  if (--t_depth > 0) return;
  g_holding.fetch_sub(1);
}

}  // namespace zqtool::platform
