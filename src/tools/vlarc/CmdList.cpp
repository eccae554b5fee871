// vlarc list: the entries of an archive with their header values.

#include <algorithm>
#include <cstdio>

#include "compress/archive/Compress.h"
#include "compress/archive/EntryReader.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "tools/vlarc/Cli.h"
#include "tools/vlarc/Json.h"

namespace vlarc {

namespace {

// Printed for --help.
constexpr const char* kHelp =
    "Usage: vlarc list [--json] ARCHIVE\n"
    "\n"
    "Lists the entries of ARCHIVE: size, packed size, ratio, method, date, attributes\n"
    "(R read-only, H hidden, S system, A archive), lock state and name, then the totals.\n"
    "Lock states: '-' not locked, 'key' needs a key, 'key+scr' needs a key and is scrambled.\n"
    "Control characters in names are shown as \\xHH (\\u0080 to \\u009f for C1 controls).\n"
    "Entries that the header's total size leaves out are not listed, as extraction leaves\n"
    "them out; a note tells how many bytes follow the last entry listed.\n"
    "\n"
    "  --json  print one JSON document instead: the archive (file, method, totalSize,\n"
    "          locked, bytesAfterLastEntry) and its entries (name, size, packedSize,\n"
    "          method, methodNumber, date, dosDate, attributes, lock, offset)\n";

// Zero or negative means unlocked, kLockScrambled gives "key+scr", and any other positive flag
// gives "key".
std::string LockText(int32_t lockFlag) {
  if (lockFlag <= 0) return "-";
  return lockFlag == vl::kLockScrambled ? "key+scr" : "key";
}

}  // namespace

int CmdList(const std::vector<std::string>& args) {
  const vl::CommandLine parsed =
      vl::ParseCommandLine(args, std::array{kHelpOption, vl::OptionSpec{.Name = "--json"}});
  if (parsed.Has("--help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  const std::vector<std::string> operands = parsed.Operands();
  if (operands.size() != 1) throw UsageError("list needs exactly one ARCHIVE");
  const std::string& archive = operands[0];

  vl::TFileStream stream(archive, vl::TFileMode::fmOpenRead);
  vl::TCompress compress;
  // The reader yields entries until Next returns false; HeaderRequired makes a missing archive
  // header an error.
  vl::EntryReader reader(compress, stream, {.HeaderRequired = true});
  std::vector<vl::ArchiveEntry> entries;
  // All entries are collected first, so the trailing byte count is known before anything is
  // printed.
  for (vl::ArchiveEntry entry; reader.Next(entry);) entries.push_back(entry);

  // Bytes behind the last entry listed: entries beyond the total size, or damage.
  int64_t listedEnd = vl::kArchiveHeaderSize;
  if (!entries.empty()) {
    const vl::ArchiveEntry& last = entries.back();
    listedEnd = last.DataPosition + std::max(last.Header.CompressedSize, 0);
  }
  // Clamped at 0 when the listed entries claim more bytes than the file holds.
  const int64_t bytesAfter = std::max<int64_t>(stream.Size() - listedEnd, 0);

  // The JSON output carries the same entries and trailing count as the table.
  if (parsed.Has("--json")) {
    Json document = ArchiveJson(archive, reader);
    document["bytesAfterLastEntry"] = bytesAfter;
    document["entries"] = Json::array();
    for (const vl::ArchiveEntry& entry : entries) document["entries"].push_back(EntryJson(entry));
    PrintJson(document);
    return kExitOk;
  }

  const auto count = static_cast<int64_t>(entries.size());
  std::printf("Archive %s: method %s, %s, total size %d%s\n", archive.c_str(), reader.MethodId().c_str(),
              CountOf(count, "entry", "entries").c_str(), reader.Header().TotalSize(),
              reader.Header().LockFlag() > 0 ? ", locked" : "");
  std::printf("%10s %10s %6s %-6s %-19s %-4s %-7s %s\n", "Size", "Packed", "Ratio", "Method", "Date", "Attr",
              "Lock", "Name");
  std::printf("---------- ---------- ------ ------ ------------------- ---- ------- ----\n");
  int64_t totalSize = 0;
  int64_t totalPacked = 0;
  for (const vl::ArchiveEntry& entry : entries) {
    const vl::EntryHeader& header = entry.Header;
    std::printf("%10d %10d %6s %-6s %-19s %-4s %-7s %s\n", header.UncompressedSize, header.CompressedSize,
                FormatRatio(header.CompressedSize, header.UncompressedSize).c_str(),
                MethodName(header.MethodIndex).c_str(), FormatDosDateTime(header.FileDate).c_str(),
                FormatAttributes(header.Attributes).c_str(), LockText(header.LockFlag).c_str(),
                vl::EscapeControlCharacters(vl::ArchiveNameToPath(entry.Name)).c_str());
    totalSize += header.UncompressedSize;
    totalPacked += header.CompressedSize;
  }
  std::printf("---------- ---------- ------\n");
  std::printf("%10lld %10lld %6s %s\n", static_cast<long long>(totalSize),
              static_cast<long long>(totalPacked), FormatRatio(totalPacked, totalSize).c_str(),
              CountOf(count, "file", "files").c_str());
  // stdout is flushed first, so the note on stderr follows the table when both go to one terminal.
  if (bytesAfter > 0) {
    std::fflush(stdout);
    Note(archive + ": " + std::to_string(bytesAfter) +
         " bytes follow the last entry listed; extraction does not reach them ('vlarc test' tells why)");
  }
  return kExitOk;
}

}  // namespace vlarc
