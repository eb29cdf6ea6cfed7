// Threads on Windows: a slim reader/writer lock taken exclusively, a
// condition variable on it, and threads of _beginthreadex (not
// CreateThread: the C runtime then sets up its own state for the thread).
#include "platform/threads.h"

#include <process.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace zqtool::platform {

namespace {

// Both objects are built by placement new in storage_, so the build stops here if either outgrows
// 64 bytes or needs alignment above 16.
static_assert(sizeof(SRWLOCK) <= 64 && alignof(SRWLOCK) <= 16);
static_assert(sizeof(CONDITION_VARIABLE) <= 64 && alignof(CONDITION_VARIABLE) <= 16);

SRWLOCK* lock_in(void* storage) { return static_cast<SRWLOCK*>(storage); }

// Runs on the new thread and owns the heap copy of the body; it is deleted before the return, so
// whatever the body captured is gone by the time join stops waiting.
unsigned __stdcall run_body(void* context) {
  auto* body = static_cast<std::function<void()>*>(context);
  (*body)();
  delete body;
  return 0;
}

}  // namespace

Mutex::Mutex() { new (storage_) SRWLOCK(SRWLOCK_INIT); }
// Windows has no call that destroys an SRW lock, so there is nothing to give back.
Mutex::~Mutex() = default;
void Mutex::lock() { ::AcquireSRWLockExclusive(lock_in(storage_)); }
bool Mutex::try_lock() { return ::TryAcquireSRWLockExclusive(lock_in(storage_)) != 0; }
void Mutex::unlock() { ::ReleaseSRWLockExclusive(lock_in(storage_)); }

ConditionVariable::ConditionVariable() { new (storage_) CONDITION_VARIABLE(CONDITION_VARIABLE_INIT); }
ConditionVariable::~ConditionVariable() = default;

void ConditionVariable::notify_one() { ::WakeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(storage_)); }
void ConditionVariable::notify_all() { ::WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(storage_)); }

// The lock is given up during the sleep and held again on return. Wake-ups can be spurious, so the
// caller must test its condition again.
void ConditionVariable::wait(std::unique_lock<Mutex>& lock) {
  ::SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(storage_), lock_in(lock.mutex()->storage()),
                              INFINITE, 0);
}

void ConditionVariable::wait_at_most(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  // INFINITE, 4294967295, would wait without limit, so a timeout that long or longer becomes
  // 4294967294; zero or less returns without sleeping.
  const DWORD wait = ms <= 0 ? 0 : ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
  ::SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(storage_), lock_in(lock.mutex()->storage()),
                              wait, 0);
}

struct Thread::Impl {
  HANDLE handle;
};

Thread::Thread(std::function<void()> body) {
  // On the heap because the thread can outlive this call: run_body deletes it, or the failure
  // branch does when no thread started.
  auto* owned = new std::function<void()>(std::move(body));
  const uintptr_t h = _beginthreadex(nullptr, 0, run_body, owned, 0, nullptr);
  if (h == 0) {
    delete owned;
    std::fprintf(stderr, "zq: cannot start a thread (error %lu)\n", ::GetLastError());
    std::exit(2);
  }
  impl_ = new Impl{reinterpret_cast<HANDLE>(h)};
}

Thread::~Thread() {
  if (joinable()) join();
}

Thread::Thread(Thread&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Overwriting impl_ would lose a running thread's handle, so assignment blocks until that
    // thread's body ends.
    if (joinable()) join();
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

// impl_ must not be null: a thread moved from or already joined cannot be joined.
void Thread::join() {
  ::WaitForSingleObject(impl_->handle, INFINITE);
  ::CloseHandle(impl_->handle);
  delete impl_;
  impl_ = nullptr;
}

unsigned hardware_threads() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    // Each round clears the lowest set bit: 1011 becomes 1010, 1000, then 0, giving 3.
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

uint64_t thread_id() { return ::GetCurrentThreadId(); }

}  // namespace zqtool::platform
