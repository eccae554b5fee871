#pragma once
// Worker threads that expand entries for the thread that walks an archive: it hands the entries out
// as the walk reaches them and takes their results in archive order (WorkerPool). Each worker keeps
// its own coding state and its own stream over the archive, opened when it takes its first entry.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "compress/archive/WorkerPool.h"
#include "compress/codecs/CodecEngine.h"
#include "platform/Streams.h"

namespace vl {

// What a worker of an expansion keeps from one entry to the next.
struct ExpansionWorker {
  TCompThreadSafety Engine;
  std::unique_ptr<TStream> Archive;
  std::vector<uint8_t> OutputBuffer;  // for the files it writes
};

class EntryWorkers : public WorkerPool<ExpansionWorker> {
 public:
  EntryWorkers(int threads, std::function<std::unique_ptr<TStream>()> openArchive)
      : WorkerPool(threads, [open = std::move(openArchive)](ExpansionWorker& worker) {
          if (!worker.Archive) worker.Archive = open();
        }) {}
};

}  // namespace vl
