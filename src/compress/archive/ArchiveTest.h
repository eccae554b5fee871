#pragma once
// Testing an archive as `vlarc test` does and as `vlarc bundle` checks a payload: every entry the
// walk can read, the ones beyond the header's total size included, is expanded into a sink and its
// size and checksum verified; what is wrong is reported per entry, and what lies behind the last
// entry at the end.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "compress/archive/EntryReader.h"

namespace vl {

class TCompress;
class TStream;

inline constexpr const char* kDataPastEndMessage =
    "entry data run past the end of the archive (truncated or damaged)";

// What testing found about one entry.
struct EntryTest {
  ArchiveEntry Entry;
  std::optional<std::string> NameProblem;  // why expansion would refuse the name (EUnsafePath's text)
  // Why the data do not verify: the exception's text, or kDataPastEndMessage for data that do not lie
  // within the stream (which are not expanded, and end the walk). A text may be empty: it is cut at
  // a zero byte of the entry name it carries.
  std::optional<std::string> DataProblem;
  bool Expanded = false;     // the data were expanded (DataProblem then tells how that went)
  int64_t ExpandedSize = 0;  // the bytes they expanded to
};

// What testing found about the archive as a whole.
struct ArchiveTestSummary {
  int32_t TotalSize = 0;       // the archive header's
  int Entries = 0;             // entries tested
  int EntriesBeyondTotal = 0;  // entries that expansion would not reach
  // Bytes behind the last complete entry, which no walk reaches (truncated or damaged data); 0 when
  // an entry's data run past the end.
  int64_t BytesAfterLastEntry = 0;
};

struct ArchiveTestHandlers {
  // Asked before an entry's data are expanded, with its name already checked: false leaves them
  // unexpanded. May raise to end the test.
  std::function<bool(const EntryTest&)> Admit = nullptr;
  // Told every entry's findings, in archive order. May raise to end the test.
  std::function<void(const EntryTest&)> Tested = nullptr;
};

// Tests the archive at the stream's position with the component's key and handlers (its
// OnShowProgress sees every entry's run). A stream too short for an archive header, and an archive
// header that is not valid, raise before any entry is tested.
ArchiveTestSummary TestArchive(TCompress& compress, TStream& source, const ArchiveTestHandlers& handlers);

}  // namespace vl
