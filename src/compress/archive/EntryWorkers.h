#pragma once
// Worker threads that expand entries for the thread that walks an archive: it hands the entries out
// as the walk reaches them and takes their results in archive order. Each worker keeps its own coding
// state and its own stream over the archive, opened when it takes its first entry. A worker is started
// only when an entry finds none of those started idle, up to the number asked for: an archive of one
// entry runs one worker (starting and ending threads that get nothing to do costs more than
// expanding a small archive).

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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
      start = queue_.size() > idle_ && threads_.size() < maxThreads_;
    }
    if (start) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (...) {
        // The workers that run take the job; without any it cannot be expanded.
        if (threads_.empty()) {
          std::lock_guard<std::mutex> lock(mutex_);
          queue_.clear();
          throw;
        }
      }
    }
    work_.notify_one();
  }

  void WaitFor(const Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return job.Done; });
  }

 private:
  void Work() {
    TCompThreadSafety engine;
    std::unique_ptr<TStream> archive;
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_;
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      try {
        if (!archive) archive = openArchive_();
        job->Run(engine, *archive, stopped_);
      } catch (...) {
        job->Error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->Done = true;
      }
      done_.notify_all();
    }
  }

  std::function<std::unique_ptr<TStream>()> openArchive_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
  bool stop_ = false;
  std::atomic<bool> stopped_{false};
  size_t maxThreads_;
  size_t idle_ = 0;                   // workers waiting for a job
  std::vector<std::thread> threads_;  // started and joined by the walking thread only
};

}  // namespace vl
