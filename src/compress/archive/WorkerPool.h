#pragma once
// Worker threads that run jobs for the thread that hands them out, which takes their results in an
// order of its own (archive order). Each worker keeps a Worker of its own (its coding state, and what
// else its jobs need) for every job it runs. A worker is started only when a job finds none of those
// started asleep, up to the number asked for: an archive of one entry runs one worker (starting and
// ending threads that get nothing to do costs more than coding a small archive).
//
// Waking a sleeping thread costs the waker a system call and often a message to another processor,
// some microseconds each. When the jobs are handed out more slowly than the workers run them, every
// job would find the workers asleep; so a sleeping worker is woken only once a few jobs wait (a woken
// worker takes every waiting job before it sleeps again), or when the caller waits for a job that
// none has begun.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vl {

template <typename Worker>
class WorkerPool {
 public:
  struct Job {
    // Runs in a worker with its Worker, and a flag that is set when the job's result is no longer
    // wanted (a coding run may stop then).
    std::function<void(Worker& worker, const std::atomic<bool>& stopped)> Run;
    std::exception_ptr Error;  // what Run (or the worker's preparation) raised
    bool Done = false;
  };
  // Makes a worker ready for its next job (opens what it keeps, the first time); what it raises is
  // the job's error.
  using Prepare = std::function<void(Worker& worker)>;

  explicit WorkerPool(int threads, Prepare prepare = nullptr)
      : prepare_(std::move(prepare)), maxThreads_(static_cast<size_t>(std::max(threads, 1))) {}
  // Drops the jobs no worker has begun and waits for the ones running.
  ~WorkerPool() {
    stopped_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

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
        // The workers that run take the job; without any it cannot be run.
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
      Run(job, callerWorker_);
      job.Done = true;
      return;
    }
    WakeForWaiting();
    done_.wait(lock, [&] { return job.Done; });
  }

  // Waits until job is done, calling whileWaiting (without the lock) every tenth of a second
  // meanwhile; the job stays with the workers.
  void WaitFor(const Job& job, const std::function<void()>& whileWaiting) {
    std::unique_lock<std::mutex> lock(mutex_);
    WakeForWaiting();
    while (!done_.wait_for(lock, std::chrono::milliseconds(100), [&] { return job.Done; })) {
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
  }

 private:
  // With the lock held: the caller waits, so the jobs waiting are wanted now.
  void WakeForWaiting() {
    if (!queue_.empty() && sleeping_ > 0) work_.notify_all();
  }

  void Work() {
    Worker worker;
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
      Run(*job, worker);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->Done = true;
      }
      done_.notify_all();
    }
  }

  void Run(Job& job, Worker& worker) {
    try {
      if (prepare_) prepare_(worker);
      job.Run(worker, stopped_);
    } catch (...) {
      job.Error = std::current_exception();
    }
  }

  // Jobs waiting before a sleeping worker is woken for them.
  static constexpr size_t kWakeAt = 4;

  Prepare prepare_;
  Worker callerWorker_;  // for the jobs the calling thread runs itself
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
  int sleeping_ = 0;  // workers waiting for work
  int starting_ = 0;  // workers started that have not yet looked for work
  bool stop_ = false;
  std::atomic<bool> stopped_{false};
  size_t maxThreads_;
  std::vector<std::thread> threads_;  // started and joined by the calling thread only
};

}  // namespace vl
