#pragma once
// Worker threads that expand entries for the thread that walks an archive: it hands the entries out
// as the walk reaches them and takes their results in archive order. Each worker keeps its own coding
// state and its own stream over the archive, opened when it takes its first entry. A worker is started
// only when an entry finds none of those started asleep, up to the number asked for: an archive of
// one entry runs one worker (starting and ending threads that get nothing to do costs more than
// expanding a small archive).
//
// Waking a sleeping thread costs the waker a system call and often a message to another processor,
// some microseconds each. When the walk hands out small entries more slowly than the workers expand
// them, every entry would find the workers asleep; so a sleeping worker is woken only once a few
// entries wait (a woken worker takes every waiting entry before it sleeps again), or when the walk
// waits for an entry that none has begun.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "compress/codecs/CodecEngine.h"
#include "platform/Streams.h"

namespace vl {

class EntryWorkers {
 public:
  struct Job {
    // Runs in a worker with its coding state, its stream over the archive, and a flag that is set
    // when the job's result is no longer wanted (a coding run may stop then).
    std::function<void(TCompThreadSafety& engine, TStream& archive, const std::atomic<bool>& stopped)> Run;
    std::exception_ptr Error;  // what Run (or opening the worker's stream) raised
    bool Done = false;
  };

  EntryWorkers(int threads, std::function<std::unique_ptr<TStream>()> openArchive)
      : openArchive_(std::move(openArchive)), maxThreads_(static_cast<size_t>(std::max(threads, 1))) {}
  // Drops the jobs no worker has begun and waits for the ones running.
  ~EntryWorkers() {
    stopped_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  EntryWorkers(const EntryWorkers&) = delete;
  EntryWorkers& operator=(const EntryWorkers&) = delete;

  void Add(Job* job) {
    bool start = false;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
      start = sleeping_ == 0 && starting_ == 0 && threads_.size() < maxThreads_;
      if (start) ++starting_;
      wake = sleeping_ > 0 && queue_.size() >= kWakeAt;
    }
    if (start) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (...) {
        // The workers that run take the job; without any it cannot be expanded.
        std::lock_guard<std::mutex> lock(mutex_);
        --starting_;
        if (threads_.empty()) {
          queue_.clear();
          throw;
        }
      }
    }
    if (wake) work_.notify_one();
  }

  // Waits until job is done. A job that no worker has begun is taken out of the queue and run in the
  // calling thread, which would otherwise wait for a worker to wake, run it and wake the caller.
  void WaitFor(Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (job.Done) return;
    if (auto queued = std::find(queue_.begin(), queue_.end(), &job); queued != queue_.end()) {
      queue_.erase(queued);
      lock.unlock();
      Run(job, callerEngine_, callerArchive_);
      job.Done = true;
      return;
    }
    if (!queue_.empty() && sleeping_ > 0) work_.notify_all();
    done_.wait(lock, [&] { return job.Done; });
  }

 private:
  void Work() {
    TCompThreadSafety engine;
    std::unique_ptr<TStream> archive;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --starting_;
    }
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!stop_ && queue_.empty()) {
          ++sleeping_;
          work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
          --sleeping_;
        }
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      Run(*job, engine, archive);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->Done = true;
      }
      done_.notify_all();
    }
  }

  // Runs job with a thread's coding state and stream over the archive (opened at its first job).
  void Run(Job& job, TCompThreadSafety& engine, std::unique_ptr<TStream>& archive) {
    try {
      if (!archive) archive = openArchive_();
      job.Run(engine, *archive, stopped_);
    } catch (...) {
      job.Error = std::current_exception();
    }
  }

  std::function<std::unique_ptr<TStream>()> openArchive_;
  TCompThreadSafety callerEngine_;  // for the jobs the calling thread runs itself
  std::unique_ptr<TStream> callerArchive_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  // Entries waiting before a sleeping worker is woken for them.
  static constexpr size_t kWakeAt = 4;

  std::deque<Job*> queue_;
  int sleeping_ = 0;  // workers waiting for work
  int starting_ = 0;  // workers started that have not yet looked for work
  bool stop_ = false;
  std::atomic<bool> stopped_{false};
  size_t maxThreads_;
  std::vector<std::thread> threads_;  // started and joined by the walking thread only
};

}  // namespace vl
