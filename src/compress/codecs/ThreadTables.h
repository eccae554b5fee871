#pragma once
// A coder's large tables, kept by each thread for its next run of that coder. Made afresh for every
// entry, tables of 128 KiB and more come from the system each time (vlarc asks glibc for that, so that
// memory goes back once a run ends), and the system hands them out as new zeroed pages and takes them
// back again, which in a process of several threads stops every processor that runs one of them: for
// an archive of many small entries that cost more than their coding. A run that starts while another
// on the same thread holds the tables (from a progress handler) gets tables of its own.

#include <memory>

namespace vl {

template <typename Tables>
class ThreadTables {
 public:
  ThreadTables() {
    thread_local std::unique_ptr<Tables> kept;
    thread_local bool inUse = false;
    // Default-initialised: a run sets up what it uses, and memory that it never reaches is never
    // touched.
    if (inUse) {
      own_.reset(new Tables);
      tables_ = own_.get();
      return;
    }
    if (!kept) kept.reset(new Tables);
    tables_ = kept.get();
    inUse_ = &inUse;
    inUse = true;
  }
  ~ThreadTables() {
    if (inUse_ != nullptr) *inUse_ = false;
  }
  ThreadTables(const ThreadTables&) = delete;
  ThreadTables& operator=(const ThreadTables&) = delete;

  Tables& Get() { return *tables_; }

 private:
  std::unique_ptr<Tables> own_;
  Tables* tables_ = nullptr;
  bool* inUse_ = nullptr;
};

}  // namespace vl
