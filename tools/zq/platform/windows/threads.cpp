#include "platform/windows/threads.h"

#include <process.h>

#include <cstdlib>

namespace zqtool::win {

namespace {

unsigned __stdcall run_body(void* context) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(context));
  (*body)();
  return 0;
}

}  // namespace

Thread::Thread(std::function<void()> body) {
  auto* owned = new std::function<void()>(std::move(body));
  // _beginthreadex, not CreateThread: the C runtime sets up its per-thread
  // state (errno, strtok) for the thread.
  const uintptr_t h = _beginthreadex(nullptr, 0, run_body, owned, 0, nullptr);
  if (h == 0) {
    delete owned;
    // As std::thread fails: zq cannot go on without the thread it counted on.
    std::abort();
  }
  handle_ = reinterpret_cast<HANDLE>(h);
}

Thread::~Thread() {
  if (joinable()) join();
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void Thread::join() {
  ::WaitForSingleObject(handle_, INFINITE);
  ::CloseHandle(handle_);
  handle_ = nullptr;
}

unsigned Thread::hardware_concurrency() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace zqtool::win
