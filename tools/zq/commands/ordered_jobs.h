// Work handed to several threads at once and taken back in the order it was
// handed out: what lets zq -j give the same archive, files, messages and
// exit status as one thread, whatever the threads' timing.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "files/progress.h"
#include "platform/threads.h"

namespace zqtool {

// The worker threads -j asks for: jobs, or for 0 one per core up to
// kDefaultMostWorkers; capped at what the cleanup slots allow.
inline constexpr unsigned kDefaultMostWorkers = 10;
unsigned worker_count(unsigned jobs);

template <typename Job>
class OrderedJobs {
 public:
  // work(job, worker) runs in a worker thread; worker is that thread's
  // number, 0 to threads - 1, for state of its own (a reader or a writer).
  // Threads start as jobs need them, up to threads.
  OrderedJobs(unsigned threads, std::function<void(Job&, unsigned)> work)
      : max_threads_(threads), work_(std::move(work)) {}

  // Jobs not yet begun are never run; those running are waited for.
  ~OrderedJobs() {
    {
      std::lock_guard<platform::Mutex> lock(mutex_);
      stop_ = true;
    }
    work_ready_.notify_all();
    for (platform::Thread& t : threads_) t.join();
  }

  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // Hands a job out. Never waits: the caller bounds how many are out, by
  // taking the oldest back first (out()).
  void submit(Job job) {
    std::lock_guard<platform::Mutex> lock(mutex_);
    out_.push_back(std::make_unique<Slot>(std::move(job)));
    waiting_.push_back(out_.back().get());
    if (idle_ == 0 && threads_.size() < max_threads_) {
      const unsigned worker = static_cast<unsigned>(threads_.size());
      threads_.emplace_back([this, worker] { run(worker); });
    } else {
      work_ready_.notify_one();
    }
  }

  // Jobs handed out and not yet taken back.
  size_t out() const {
    std::lock_guard<platform::Mutex> lock(mutex_);
    return out_.size();
  }

  // The oldest job not taken back (there must be one). Its fields are the
  // worker's until wait_oldest has returned true.
  Job& oldest() {
    std::lock_guard<platform::Mutex> lock(mutex_);
    return out_.front()->job;
  }

  // Waits up to timeout for the oldest job to be done; true once it is.
  bool wait_oldest(std::chrono::milliseconds timeout) {
    std::unique_lock<platform::Mutex> lock(mutex_);
    return done_.wait_for(lock, timeout, [this] { return out_.front()->done; });
  }

  // Takes the oldest job back, once it is done.
  void pop() {
    std::lock_guard<platform::Mutex> lock(mutex_);
    out_.pop_front();
  }

 private:
  struct Slot {
    explicit Slot(Job&& j) : job(std::move(j)) {}
    Job job;
    bool done = false;
  };

  void run(unsigned worker) {
    std::unique_lock<platform::Mutex> lock(mutex_);
    for (;;) {
      while (!stop_ && waiting_.empty()) {
        ++idle_;
        work_ready_.wait(lock);
        --idle_;
      }
      if (stop_) return;
      Slot* slot = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      work_(slot->job, worker);
      lock.lock();
      slot->done = true;
      // The main thread waits for the oldest job only.
      if (slot == out_.front().get()) done_.notify_all();
    }
  }

  mutable platform::Mutex mutex_;
  platform::ConditionVariable work_ready_;
  platform::ConditionVariable done_;
  std::deque<std::unique_ptr<Slot>> out_;  // handed out, oldest first
  std::deque<Slot*> waiting_;              // not yet begun
  std::vector<platform::Thread> threads_;
  unsigned max_threads_;
  unsigned idle_ = 0;
  bool stop_ = false;
  std::function<void(Job&, unsigned)> work_;
};

// Waits for the oldest job of jobs, meanwhile drawing the bar that one
// thread would have drawn for it (begun and ended even when the job is done
// already, as one thread begins and ends it for every large entry), from
// the figures its worker puts in share.
template <typename Job>
void wait_showing(OrderedJobs<Job>& jobs, const std::string& label, uint64_t total, const ProgressShare& share,
                  Progress& bar) {
  bar.begin(label, total);
  while (!jobs.wait_oldest(std::chrono::milliseconds(100))) {
    bar.update(share.percent.load(std::memory_order_relaxed), share.done.load(std::memory_order_relaxed));
  }
  bar.end();
}

}  // namespace zqtool
