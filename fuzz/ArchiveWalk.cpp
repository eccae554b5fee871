// The archive walk over a hostile archive, as vlarc runs it: the directory listing (the walk that
// expansion takes), then the test routine of `vlarc test` and `vlarc bundle`, which expands every
// entry into a sink and verifies it. The two must agree on the entries expansion reaches. The key
// comes from the last four bytes of the input (zero for inputs whose last byte is even), so locked
// entries are reached both ways.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "compress/archive/ArchiveTest.h"
#include "compress/archive/Compress.h"
#include "platform/Platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vl::TCompress compress;
  if (size >= 4 && (data[size - 1] & 1) != 0)
    compress.Key = static_cast<int32_t>(vlfuzz::GetLE32(data + size - 4));
  compress.OnRecognize = [](const std::string&, bool& recognized) { recognized = true; };
  vl::TReadOnlyStream stream(data, static_cast<int64_t>(size));

  vl::DirectoryList list;
  bool listed = size >= vl::kArchiveHeaderSize + vl::kEntryHeaderSize;
  try {
    compress.ReadArchiveDirectory(stream, list);
  } catch (const vl::Exception&) {
    listed = false;
  }

  stream.SetPosition(0);
  size_t reached = 0;  // entries that expansion reaches
  vl::ArchiveTestSummary summary;
  try {
    summary =
        vl::TestArchive(compress, stream,
                        {.Admit =
                             [&](const vl::EntryTest& test) {
                               if (!test.Entry.BeyondTotal) ++reached;
                               // Sizes up to 4 MiB are expanded; larger ones only cost time (a few bytes of
                               // LH5 may rightly expand to megabytes).
                               const int32_t expandedSize = test.Entry.Header.UncompressedSize;
                               return expandedSize >= 0 && expandedSize <= (4 << 20);
                             },
                         .Tested =
                             [&](const vl::EntryTest& test) {
                               (void)vl::ArchiveNameToPath(test.Entry.Name);
                               if (!test.Expanded) return;
                               // An accepted entry has exactly its size, and no coder reads past its entry's
                               // data.
                               if (!test.DataProblem && test.Entry.Header.MethodIndex != vl::kMethodCustom &&
                                   test.ExpandedSize != test.Entry.Header.UncompressedSize) {
                                 __builtin_trap();
                               }
                               if (stream.Position() > test.Entry.DataEnd()) __builtin_trap();
                             }});
  } catch (const vl::Exception&) {
    return 0;  // the archive header is not valid
  }
  if (summary.Entries < 0 || summary.BytesAfterLastEntry < 0) __builtin_trap();
  if (reached != list.size() && listed) __builtin_trap();
  vl::TCompress::FreeDirectoryList(&list);
  return 0;
}
