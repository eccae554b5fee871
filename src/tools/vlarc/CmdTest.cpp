// vlarc test: expands every entry into a sink and verifies sizes and checksums.

#include <cstdio>

#include "compress/Compress.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "tools/vlarc/Cli.h"

namespace vlarc {

namespace {

constexpr const char* kHelp =
    "Usage: vlarc test [--key N] [-v] ARCHIVE\n"
    "\n"
    "Expands every entry of ARCHIVE without writing anything and verifies its size and\n"
    "checksum. Every bad entry is reported on stderr; the exit status is 1 when any is bad.\n"
    "\n"
    "  --key N        key for locked entries (decimal, or hexadecimal with 0x)\n"
    "  -v, --verbose  name every entry on stdout as it is verified\n";

}  // namespace

int CmdTest(const std::vector<std::string>& args) {
  const vl::CommandLine parsed =
      vl::ParseCommandLine(args, std::array{kHelpOption, kKeyOption, vl::OptionSpec{.Name = "--verbose", .Alias = "-v"}});
  if (parsed.Has("--help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  const std::vector<std::string> operands = parsed.Operands();
  if (operands.size() != 1) throw UsageError("test needs exactly one ARCHIVE");
  const std::string& archive = operands[0];
  const bool verbose = parsed.Has("--verbose");

  vl::TFileStream stream(archive, vl::TFileMode::fmOpenRead);
  vl::TCompress compress;
  if (auto key = parsed.Get("--key")) compress.Key = ParseKey(*key);
  if (stream.Size() < vl::kArchiveHeaderSize) throw vl::EInvalidHeader(vl::kInvalidHeaderMessage);

  vl::TArchiveHeader header;
  std::string methodId;
  compress.ReadArchiveHeader(stream, header, methodId);
  ProgressBar bar(stream.Size());
  std::string current;
  compress.OnShowProgress = [&](int32_t&) { bar.Show(stream.Position(), current); };

  int entries = 0;
  int bad = 0;
  vl::TArchiveWalkLimit limit(header.TotalSize());
  int beyondTotal = 0;  // entries that expansion would not reach
  vl::TEntryHeader entry;
  std::string name;
  int64_t walkEnd = stream.Position();
  while (compress.ReadEntryHeader(stream, entry, name)) {
    ++entries;
    current = vl::ArchiveNameToPath(name);
    const int64_t dataStart = stream.Position();
    if (!limit.Reaches(entry)) ++beyondTotal;
    auto report = [&](const std::string& message) {
      bar.Finish();
      Error(archive + ": " + current + ": " + message);
      ++bad;
    };
    if (entry.CompressedSize < 0 || dataStart + entry.CompressedSize > stream.Size()) {
      report("entry data run past the end of the archive (truncated or damaged)");
      walkEnd = stream.Size();
      break;
    }
    try {
      compress.CheckEntryName(name);
    } catch (const vl::Exception& e) {
      report(e.what());
    }
    vl::TNullStream sink;
    try {
      compress.ExpandEntry(sink, stream, entry.CompressedSize, entry.UncompressedSize, entry.Checksum,
                           entry.MethodIndex, methodId, entry.LockFlag, current);
      if (verbose) {
        bar.Finish();
        std::printf("ok      %s\n", vl::EscapeControlCharacters(current).c_str());
      }
    } catch (const vl::Exception& e) {
      report(e.what());
    }
    stream.SetPosition(dataStart + entry.CompressedSize);
    walkEnd = stream.Position();
  }
  bar.Finish();
  if (walkEnd < stream.Size()) {
    Error(archive + ": " + std::to_string(stream.Size() - walkEnd) +
          " bytes after the last complete entry (truncated or damaged)");
    ++bad;
  }
  if (beyondTotal > 0) {
    Error(archive + ": the header's total size " + std::to_string(header.TotalSize()) + " ends the archive before " +
          std::to_string(beyondTotal) + " of its entries; expansion would not reach them");
    ++bad;
  }
  if (bad > 0) {
    std::printf("%s: %d of %d entries checked, problems found: %d\n", archive.c_str(), entries, entries, bad);
    return kExitBadData;
  }
  std::printf("%s: %d entries OK\n", archive.c_str(), entries);
  return kExitOk;
}

}  // namespace vlarc
