// The archive walk into memory over a hostile archive: the directory listing, then every entry the
// walk reaches expanded and verified into a sink, as expansion does; the two must reach the same
// entries. The key comes from the last four bytes of the input (zero for inputs whose last byte is
// even), so locked entries are reached both ways.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "compress/archive/Compress.h"
#include "platform/Platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vl::TCompress compress;
  if (size >= 4 && (data[size - 1] & 1) != 0) compress.Key = static_cast<int32_t>(vlfuzz::GetLE32(data + size - 4));
  compress.OnRecognize = [](const std::string&, bool& recognized) { recognized = true; };
  vl::TReadOnlyStream stream(data, static_cast<int64_t>(size));

  vl::TDirectoryList list;
  bool listed = size >= vl::kArchiveHeaderSize + vl::kEntryHeaderSize;
  try {
    compress.ReadArchiveDirectory(stream, list);
  } catch (const vl::Exception&) {
    listed = false;
  }

  stream.SetPosition(0);
  vl::TArchiveHeader header;
  std::string methodId;
  try {
    compress.ReadArchiveHeader(stream, header, methodId);
  } catch (const vl::Exception&) {
    return 0;
  }
  // The walk ends where the directory ends: both follow the header's total size the same way.
  vl::TArchiveWalkLimit limit(header.TotalSize());
  size_t reached = 0;
  vl::TEntryHeader entry;
  std::string name;
  while (compress.ReadEntryHeader(stream, entry, name)) {
    if (!limit.Reaches(entry)) break;
    ++reached;
    if (entry.CompressedSize < 0) break;
    const int64_t dataStart = stream.Position();
    try {
      compress.CheckEntryName(name);
      (void)vl::ArchiveNameToPath(name);
    } catch (const vl::Exception&) {
    }
    // Sizes up to 4 MiB are expanded; larger ones only cost time (a few bytes of LH5 may rightly
    // expand to megabytes).
    if (entry.UncompressedSize >= 0 && entry.UncompressedSize <= (4 << 20)) {
      vl::TNullStream sink;
      try {
        compress.ExpandEntry(sink, stream, entry.CompressedSize, entry.UncompressedSize, entry.Checksum,
                             entry.MethodIndex, methodId, entry.LockFlag, name);
        // An accepted entry has exactly its size.
        if (sink.Size() != entry.UncompressedSize && entry.MethodIndex != vl::kMethodCustom) __builtin_trap();
      } catch (const vl::Exception&) {
      }
      if (stream.Position() > dataStart + entry.CompressedSize) __builtin_trap();  // read past the entry
    }
    stream.SetPosition(dataStart + entry.CompressedSize);
  }
  if (reached != list.size() && listed) __builtin_trap();
  vl::TCompress::FreeDirectoryList(&list);
  return 0;
}
