// vlarc list: the entries of an archive with their header values.

#include <algorithm>
#include <cstdio>

#include "compress/Compress.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "tools/vlarc/Cli.h"

namespace vlarc {

namespace {

constexpr const char* kHelp =
    "Usage: vlarc list ARCHIVE\n"
    "\n"
    "Lists the entries of ARCHIVE: size, packed size, ratio, method, date, attributes\n"
    "(R read-only, H hidden, S system, A archive), lock state and name, then the totals.\n"
    "Lock states: '-' not locked, 'key' needs a key, 'key+scr' needs a key and is scrambled.\n"
    "Control characters in names are shown as \\xHH (\\u0080 to \\u009f for C1 controls).\n"
    "Entries that the header's total size leaves out are not listed, as extraction leaves\n"
    "them out; a note tells how many bytes follow the last entry listed.\n";

std::string LockText(int32_t lockFlag) {
  if (lockFlag <= 0) return "-";
  return lockFlag == vl::kLockScrambled ? "key+scr" : "key";
}

}  // namespace

int CmdList(const std::vector<std::string>& args) {
  const vl::CommandLine parsed = vl::ParseCommandLine(args, std::array{kHelpOption});
  if (parsed.Has("--help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  const std::vector<std::string> operands = parsed.Operands();
  if (operands.size() != 1) throw UsageError("list needs exactly one ARCHIVE");
  const std::string& archive = operands[0];

  vl::TFileStream stream(archive, vl::TFileMode::fmOpenRead);
  vl::TCompress compress;
  vl::TArchiveHeader header;
  std::string methodId;
  if (stream.Size() < vl::kArchiveHeaderSize) throw vl::EInvalidHeader(vl::kInvalidHeaderMessage);
  compress.ReadArchiveHeader(stream, header, methodId);
  stream.SetPosition(0);
  vl::TDirectoryList directory;
  compress.ReadArchiveDirectory(stream, directory);

  std::printf("Archive %s: method %s, %zu entries, total size %d%s\n", archive.c_str(), methodId.c_str(),
              directory.size(), header.TotalSize(), header.LockFlag() > 0 ? ", locked" : "");
  std::printf("%10s %10s %6s %-6s %-19s %-4s %-7s %s\n", "Size", "Packed", "Ratio", "Method", "Date", "Attr",
              "Lock", "Name");
  std::printf("---------- ---------- ------ ------ ------------------- ---- ------- ----\n");
  int64_t totalSize = 0;
  int64_t totalPacked = 0;
  for (const vl::TDirectoryItem& item : directory) {
    const vl::TCompressedFileInfo& info = item.Info;
    // The lock state shown is the entry's; the directory keeps only whether a key is required, so the
    // flag is read again from the entry header.
    uint8_t raw[vl::kEntryHeaderSize];
    stream.SetPosition(info.HeaderPosition);
    stream.ReadBuffer(raw, vl::kEntryHeaderSize);
    const vl::TEntryHeader entry = vl::TEntryHeader::Decode(raw);
    std::printf("%10d %10d %6s %-6s %-19s %-4s %-7s %s\n", info.UncompressedSize, info.CompressedSize,
                FormatRatio(info.CompressedSize, info.UncompressedSize).c_str(), MethodName(info.MethodIndex).c_str(),
                FormatDosDateTime(info.FileDate).c_str(), FormatAttributes(info.Attributes).c_str(),
                LockText(entry.LockFlag).c_str(), vl::EscapeControlCharacters(vl::ArchiveNameToPath(item.Name)).c_str());
    totalSize += info.UncompressedSize;
    totalPacked += info.CompressedSize;
  }
  std::printf("---------- ---------- ------\n");
  std::printf("%10lld %10lld %6s %zu files\n", static_cast<long long>(totalSize),
              static_cast<long long>(totalPacked), FormatRatio(totalPacked, totalSize).c_str(), directory.size());
  // Bytes behind the last entry listed: entries beyond the total size, or damage.
  int64_t listedEnd = vl::kArchiveHeaderSize;
  if (!directory.empty()) {
    const vl::TDirectoryItem& last = directory.back();
    listedEnd = static_cast<int64_t>(last.Info.HeaderPosition) + vl::kEntryHeaderSize +
                static_cast<int64_t>(last.Name.size()) + std::max(last.Info.CompressedSize, 0);
  }
  if (listedEnd < stream.Size()) {
    std::fflush(stdout);
    Note(archive + ": " + std::to_string(stream.Size() - listedEnd) +
         " bytes follow the last entry listed; extraction does not reach them ('vlarc test' tells why)");
  }
  return kExitOk;
}

}  // namespace vlarc
