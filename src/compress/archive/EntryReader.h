#pragma once
// The one walk through an archive: the archive header read and validated, then entry after entry,
// each header and name read in full, with the rules that end the walk. Listing, testing, expansion,
// the setup and vlarc all read archives through it.
//
// The walk ends
//   - where the stream ends or comes up short: fewer than 25 bytes for an entry header, or a name
//     cut short (a negative name length counts as one);
//   - at the header's total size: the total is the sum of the entries' uncompressed sizes, and the
//     walk ends before the first entry that holds data once the entries reached so far add up to it.
//     An entry of size 0 adds nothing and is always reached, wherever it lies (a writer puts empty
//     files after the last data as readily as anywhere); entries that claim more than the total still
//     end the walk at the total. The sum is kept in 64 bits, so huge claims cannot wrap it back;
//   - after an entry whose data do not lie within the stream (a negative size, or data that run past
//     its end): the reader hands that entry out, marked, and nothing after it.
//
// An entry's data are described by their position and size, and the reader moves to the next header
// itself, whatever a coder consumed of them: the data can be skipped, expanded at once, or expanded
// later (or elsewhere) from their position.

#include <cstdint>
#include <string>

#include "compress/archive/ArchiveFormat.h"

namespace vl {

class TCompress;
class TStream;

// One entry as the reader hands it out.
struct ArchiveEntry {
  EntryHeader Header;
  std::string Name;            // as stored: the archive's code page, "\" between folders
  int64_t HeaderPosition = 0;  // where its entry header begins in the stream
  int64_t DataPosition = 0;    // where its data begin; they run for Header.CompressedSize bytes
  // The data lie within the stream; when not, the walk ends after this entry.
  bool DataWithinStream = true;
  // The header's total size ends expansion's walk before this entry (WalkRules::EveryEntry only).
  bool BeyondTotal = false;

  int64_t DataEnd() const { return DataPosition + Header.CompressedSize; }
};

// How a reader walks, written with designated initializers: {.EveryEntry = true}.
struct WalkRules {
  // Go on past the header's total size, marking the entries there BeyondTotal (testing an archive
  // looks at everything it holds); otherwise the walk ends there, as expansion's does.
  bool EveryEntry = false;
  // A stream too short for an archive header is not an archive (EInvalidHeader); otherwise it is
  // an empty one, as TCompress::ReadArchiveHeader takes it.
  bool HeaderRequired = false;
};

// Raises EInvalidHeader when fewer bytes remain in the stream than an archive header holds.
void RequireArchiveHeader(TStream& source);

class EntryReader {
 public:
  // Reads and validates the archive header at the stream's position, with the component's rules
  // (TCompress::ReadArchiveHeader; its OnRecognize handler may accept a foreign method identifier).
  EntryReader(TCompress& owner, TStream& source, WalkRules rules = {});

  const ArchiveHeader& Header() const { return header_; }
  // The archive header's method identifier (three characters).
  const std::string& MethodId() const { return methodId_; }

  // The next entry, with the stream at its data; false once the walk has ended. The entry handed out
  // before is left behind, at the end of its data.
  bool Next(ArchiveEntry& entry);

 private:
  // True when the walk reaches an entry of this size, which is then counted.
  bool Reaches(int32_t uncompressedSize);

  TCompress& owner_;
  TStream& source_;
  WalkRules rules_;
  ArchiveHeader header_;
  std::string methodId_;
  int64_t size_ = 0;     // the stream's size
  int64_t next_ = 0;     // where the next entry header begins
  bool ended_ = false;   // the walk is over
  int64_t counted_ = 0;  // uncompressed sizes reached so far
  bool pastTotal_ = false;
};

}  // namespace vl
