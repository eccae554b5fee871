#include "compress/archive/ArchiveTest.h"

#include "compress/archive/Compress.h"
#include "platform/Platform.h"

namespace vl {

ArchiveTestSummary TestArchive(TCompress& compress, TStream& source, const ArchiveTestHandlers& handlers) {
  EntryReader reader(compress, source, {.EveryEntry = true, .HeaderRequired = true});
  ArchiveTestSummary summary;
  summary.TotalSize = reader.Header().TotalSize();
  int64_t walkEnd = source.Position();  // behind the last complete entry
  EntryTest test;
  while (reader.Next(test.Entry)) {
    ++summary.Entries;
    if (test.Entry.BeyondTotal) ++summary.EntriesBeyondTotal;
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
        test.Expanded = true;
        compress.ExpandEntry(sink, source, header.CompressedSize, header.UncompressedSize, header.Checksum,
                             header.MethodIndex, reader.MethodId(), header.LockFlag,
                             ArchiveNameToPath(test.Entry.Name));
      } catch (const Exception& e) {
        test.DataProblem = e.what();
      }
      test.ExpandedSize = sink.Size();
    }
    walkEnd = test.Entry.DataEnd();
    if (handlers.Tested) handlers.Tested(test);
  }
  summary.BytesAfterLastEntry = source.Size() - walkEnd;
  return summary;
}

}  // namespace vl
