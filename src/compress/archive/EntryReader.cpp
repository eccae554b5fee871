/*
 * Walks an archive one entry at a time. The constructor reads the archive header through the owner
 * and notes the stream's size and where the first entry header starts. Each Next seeks there,
 * reads one entry header and name, and records where the following header lies. Reaches keeps the
 * running sum that ends the walk at the header's total.
 */
#include "compress/archive/EntryReader.h"

#include "compress/archive/Compress.h"

namespace vl {

void RequireArchiveHeader(TStream& source) {
  if (source.Remaining() < kArchiveHeaderSize) throw EInvalidHeader(kInvalidHeaderMessage);
}

EntryReader::EntryReader(TCompress& owner, TStream& source, WalkRules rules)
    : owner_(owner), source_(source), rules_(rules) {
  if (rules_.HeaderRequired) RequireArchiveHeader(source_);
  owner_.ReadArchiveHeader(source_, header_, methodId_);
  size_ = source_.Size();
  next_ = source_.Position();
}

bool EntryReader::Reaches(int32_t uncompressedSize) {
  // With a total of 100 and entries of sizes 60, 40, 0 and 5, the 0 is still reached once 100 is
  // counted, but the 5 is not. Once pastTotal_ is set, even size-0 entries fail.
  if (pastTotal_ || (uncompressedSize != 0 && counted_ >= header_.TotalSize())) {
    pastTotal_ = true;
    return false;
  }
  counted_ += uncompressedSize;
  return true;
}

bool EntryReader::Next(ArchiveEntry& entry) {
  if (ended_) return false;
  // Seeking first lets the caller consume, skip or ignore the previous entry's data and still land
  // on the next header.
  source_.SetPosition(next_);
  entry.HeaderPosition = next_;
  if (!owner_.ReadEntryHeader(source_, entry.Header, entry.Name)) {
    ended_ = true;
    return false;
  }
  entry.BeyondTotal = !Reaches(entry.Header.UncompressedSize);
  if (entry.BeyondTotal && !rules_.EveryEntry) {
    ended_ = true;
    return false;
  }
  entry.DataPosition = source_.Position();
  entry.DataWithinStream = entry.Header.CompressedSize >= 0 && entry.DataEnd() <= size_;
  // A negative size would walk backwards, possibly for ever; data past the end leave nothing after.
  ended_ = !entry.DataWithinStream;
  next_ = entry.DataEnd();
  return true;
}

}  // namespace vl
