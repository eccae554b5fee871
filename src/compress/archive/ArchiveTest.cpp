/*
 * Walks every entry of an archive, expands each admitted entry into a sink that only counts bytes,
 * and reports the findings per entry and for the archive as a whole. TestArchive walks
 * sequentially. When more than one thread is set and a copy of the archive can be opened,
 * TestArchiveInParallel is used instead: the reader walks the headers in the calling thread and
 * queues expansions for worker threads, which read the data through their own Archive stream.
 * walkEnd follows the last reported entry, so the summary can count the bytes behind it.
 */
#include "compress/archive/ArchiveTest.h"

#include <deque>
#include <memory>

#include "compress/archive/Compress.h"
#include "compress/archive/EntryWorkers.h"
#include "compress/codecs/Methods.h"
#include "platform/Platform.h"

namespace vl {

namespace {

// The walk with entries expanded by worker threads a few ahead of the one reported; the handlers are
// called in the calling thread, in archive order, as the sequential walk calls them.
ArchiveTestSummary TestArchiveInParallel(TCompress& compress, TStream& source,
                                         const ArchiveTestHandlers& handlers) {
  EntryReader reader(compress, source, {.EveryEntry = true, .HeaderRequired = true});
  ArchiveTestSummary summary;
  summary.TotalSize = reader.Header().TotalSize();
  int64_t walkEnd = source.Position();  // behind the last complete entry
  // Each Pending sits behind a unique_ptr, so its address stays fixed while a worker's job holds a
  // raw pointer to it.
  struct Pending {
    EntryTest Test;
    TNullStream Sink;
    EntryWorkers::Job Job;
    bool Queued = false;
    bool Last = false;  // its data run past the end: the walk ends with it
  };
  std::deque<std::unique_ptr<Pending>> pending;
  // Reporting starts once this many entries are pending; with 4 threads, at most 8 are in flight
  // at a time.
  const size_t ahead = 2 * static_cast<size_t>(compress.Threads);
  EntryWorkers workers(compress.Threads, compress.OpenArchiveCopy);
  // The method ID is copied once, so each job lambda can capture it by value.
  const std::string methodId = reader.MethodId();

  // Reports the first pending entry.
  auto reportFirst = [&] {
    Pending& item = *pending.front();
    if (item.Queued) {
      workers.WaitFor(item.Job);
      // Exceptions of type Exception already became DataProblem inside the job; any other error is
      // rethrown here, in the calling thread, ending the test.
      if (item.Job.Error) std::rethrow_exception(item.Job.Error);
      item.Test.ExpandedSize = item.Sink.Size();
    }
    // For an entry whose data run past the end, walkEnd becomes the stream's size, so
    // BytesAfterLastEntry comes out as 0.
    walkEnd = item.Last ? source.Size() : item.Test.Entry.DataEnd();
    if (handlers.Tested) handlers.Tested(item.Test);
    pending.pop_front();
  };

  bool more = true;
  while (more) {
    auto item = std::make_unique<Pending>();
    EntryTest& test = item->Test;
    if (!reader.Next(test.Entry)) break;
    ++summary.Entries;
    if (test.Entry.BeyondTotal) ++summary.EntriesBeyondTotal;
    const EntryHeader& header = test.Entry.Header;
    if (!test.Entry.DataWithinStream) {
      test.DataProblem = kDataPastEndMessage;
      item->Last = true;
      more = false;
      // Admit's answer is ignored here: data past the end are never expanded.
      if (handlers.Admit) handlers.Admit(test);
    } else {
      try {
        compress.CheckEntryName(test.Entry.Name);
      } catch (const Exception& e) {
        test.NameProblem = e.what();
      }
      if (!handlers.Admit || handlers.Admit(test)) {
        test.Expanded = true;
        if (header.MethodIndex == kMethodCustom) {
          // The application's handler runs in this thread only.
          try {
            compress.ExpandEntry(item->Sink, source, header.CompressedSize, header.UncompressedSize,
                                 header.Checksum, header.MethodIndex, methodId, header.LockFlag,
                                 ArchiveNameToPath(test.Entry.Name));
          } catch (const Exception& e) {
            test.DataProblem = e.what();
          }
          test.ExpandedSize = item->Sink.Size();
        } else {
          Pending* const p = item.get();
          // The raw pointer p stays valid because reportFirst waits for this job before popping
          // its entry.
          p->Job.Run = [&compress, p, methodId](ExpansionWorker& worker, const std::atomic<bool>& stopped) {
            const EntryHeader& h = p->Test.Entry.Header;
            worker.Archive->SetPosition(p->Test.Entry.DataPosition);
            try {
              compress.ExpandEntryOn(worker.Engine, p->Sink, *worker.Archive, h.CompressedSize,
                                     h.UncompressedSize, h.Checksum, h.MethodIndex, methodId, h.LockFlag,
                                     ArchiveNameToPath(p->Test.Entry.Name), &stopped);
            } catch (const Exception& e) {
              p->Test.DataProblem = e.what();
            }
          };
          p->Queued = true;
          workers.Add(&p->Job);
        }
      }
    }
    // The oldest entries are reported until fewer than ahead are pending; after a truncated entry
    // ends the walk, all of them are reported.
    pending.push_back(std::move(item));
    while (pending.size() >= ahead || (!more && !pending.empty())) reportFirst();
  }
  while (!pending.empty()) reportFirst();
  summary.BytesAfterLastEntry = source.Size() - walkEnd;
  return summary;
}

}  // namespace

ArchiveTestSummary TestArchive(TCompress& compress, TStream& source, const ArchiveTestHandlers& handlers) {
  // Without a way to open a second copy of the archive, workers could not read it in parallel, so
  // the walk stays sequential.
  if (compress.Threads > 1 && compress.OpenArchiveCopy)
    return TestArchiveInParallel(compress, source, handlers);
  EntryReader reader(compress, source, {.EveryEntry = true, .HeaderRequired = true});
  ArchiveTestSummary summary;
  summary.TotalSize = reader.Header().TotalSize();
  int64_t walkEnd = source.Position();  // behind the last complete entry
  EntryTest test;
  while (reader.Next(test.Entry)) {
    ++summary.Entries;
    if (test.Entry.BeyondTotal) ++summary.EntriesBeyondTotal;
    // The same EntryTest is reused for every entry, so the previous entry's findings are cleared
    // here; Next refills only Entry.
    test.NameProblem.reset();
    test.DataProblem.reset();
    test.Expanded = false;
    test.ExpandedSize = 0;
    const EntryHeader& header = test.Entry.Header;
    if (!test.Entry.DataWithinStream) {
      test.DataProblem = kDataPastEndMessage;
      walkEnd = source.Size();
      if (handlers.Admit) handlers.Admit(test);
      if (handlers.Tested) handlers.Tested(test);
      break;
    }
    try {
      compress.CheckEntryName(test.Entry.Name);
    } catch (const Exception& e) {
      test.NameProblem = e.what();
    }
    if (!handlers.Admit || handlers.Admit(test)) {
      TNullStream sink;
      try {
        // Expanded is set before the call, so it stays true when the expansion raises.
        test.Expanded = true;
        compress.ExpandEntry(sink, source, header.CompressedSize, header.UncompressedSize, header.Checksum,
                             header.MethodIndex, reader.MethodId(), header.LockFlag,
                             ArchiveNameToPath(test.Entry.Name));
      } catch (const Exception& e) {
        test.DataProblem = e.what();
      }
      test.ExpandedSize = sink.Size();
    }
    // walkEnd moves only after an entry is complete, whether or not its data were expanded.
    walkEnd = test.Entry.DataEnd();
    if (handlers.Tested) handlers.Tested(test);
  }
  summary.BytesAfterLastEntry = source.Size() - walkEnd;
  return summary;
}

}  // namespace vl
