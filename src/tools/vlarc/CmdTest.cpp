// vlarc test: expands every entry into a sink and verifies sizes and checksums.

#include <cstdio>

#include "compress/archive/ArchiveTest.h"
#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "tools/vlarc/Cli.h"
#include "tools/vlarc/Json.h"

namespace vlarc {

namespace {

constexpr const char* kHelp =
    "Usage: vlarc test [--key N] [-j N] [-v] [--json] ARCHIVE\n"
    "\n"
    "Expands every entry of ARCHIVE without writing anything and verifies its size and\n"
    "checksum. Every bad entry is reported on stderr; the exit status is 1 when any is bad.\n"
    "\n"
    "  --key N          key for locked entries (decimal, or hexadecimal with 0x)\n"
    "  -j, --threads N  expand N entries at once (default: the processors vlarc may run on); the\n"
    "                   findings and messages are the same whatever N, in archive order\n"
    "  -v, --verbose    name every entry on stdout as it is verified\n"
    "  --json           print one JSON document instead: the archive (as 'vlarc list --json'),\n"
    "                   its verdict (ok or bad) and problems, and every entry tested with its\n"
    "                   verdict, problems, beyondTotal and expandedSize\n";

}  // namespace

// Returns kExitOk when nothing was counted bad and kExitBadData otherwise. Wrong operands are
// thrown as UsageError instead of returned.
int CmdTest(const std::vector<std::string>& args) {
  const vl::CommandLine parsed = vl::ParseCommandLine(
      args, std::array{kHelpOption, kKeyOption, kThreadsOption,
                       vl::OptionSpec{.Name = "--verbose", .Alias = "-v"}, vl::OptionSpec{.Name = "--json"}});
  // Help is handled before the operand count is checked, so "vlarc test --help" needs no ARCHIVE.
  if (parsed.Has("--help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  const std::vector<std::string> operands = parsed.Operands();
  if (operands.size() != 1) throw UsageError("test needs exactly one ARCHIVE");
  const std::string& archive = operands[0];
  const bool verbose = parsed.Has("--verbose");
  const bool json = parsed.Has("--json");

  vl::TFileStream stream(archive, vl::TFileMode::fmOpenRead);
  vl::TCompress compress;
  compress.YieldEachBuffer = false;  // nothing else runs on the threads of a command-line tool
  if (auto key = parsed.Get("--key")) compress.Key = ParseKey(*key);
  compress.Threads = ParseThreads(parsed);
  // Each call opens the archive again as a separate read stream, with its own position, apart from
  // `stream`.
  compress.OpenArchiveCopy = [&archive] {
    return std::make_unique<vl::TFileStream>(archive, vl::TFileMode::fmOpenRead);
  };
  Json document;
  Json entryDocuments = Json::array();
  // The header is read for the document, then the position is put back, so TestArchive starts from
  // the same place as in text mode.
  if (json) {
    const int64_t start = stream.Position();
    document = ArchiveJson(archive, vl::EntryReader(compress, stream, {.HeaderRequired = true}));
    stream.SetPosition(start);
  }
  ProgressBar bar(json ? 0 : stream.Size());
  std::string current;
  // Progress shows the main stream's position and whatever name `current` last held. The int32_t
  // argument is left as it is.
  compress.OnShowProgress = [&](int32_t&) { bar.Show(stream.Position(), current); };

  // Counts problems, not entries. An entry with both a name and a data problem adds 2, and each
  // archive-level problem adds 1.
  int bad = 0;
  std::vector<std::string> archiveProblems;
  // In JSON mode this only counts, because Tested puts the message into the entry's document. In
  // text mode the bar is finished first so the error is not written into the progress line.
  auto report = [&](const std::string& message) {
    ++bad;
    if (json) return;
    bar.Finish();
    Error(archive + ": " + current + ": " + message);
  };
  // Used only after the bar is finished, so it writes straight to stderr. In JSON mode the message
  // is kept for the document's "problems".
  auto reportArchive = [&](const std::string& message) {
    ++bad;
    if (json) {
      archiveProblems.push_back(message);
    } else {
      Error(archive + ": " + message);
    }
  };
  const vl::ArchiveTestSummary summary =
      vl::TestArchive(compress, stream,
                      {.Admit =
                           [&](const vl::EntryTest& test) {
                             // Every entry is admitted. Setting the name here lets progress shown
                             // during expansion name the entry.
                             current = vl::ArchiveNameToPath(test.Entry.Name);
                             return true;
                           },
                       .Tested =
                           [&](const vl::EntryTest& test) {
                             // Set again here so that report and verbose output name the entry
                             // just tested, whatever Admit stored last.
                             current = vl::ArchiveNameToPath(test.Entry.Name);
                             bar.Show(test.Entry.DataEnd(), current);
                             if (test.NameProblem) report(*test.NameProblem);
                             if (test.DataProblem) report(*test.DataProblem);
                             if (json) {
                               Json entry = EntryJson(test.Entry);
                               Json problems = Json::array();
                               if (test.NameProblem) problems.push_back(*test.NameProblem);
                               if (test.DataProblem) problems.push_back(*test.DataProblem);
                               // "ok" only when neither problem is present. expandedSize is null
                               // when the entry was not expanded.
                               entry["verdict"] = problems.empty() ? "ok" : "bad";
                               entry["problems"] = problems;
                               entry["beyondTotal"] = test.Entry.BeyondTotal;
                               entry["expandedSize"] = test.Expanded ? Json(test.ExpandedSize) : Json();
                               entryDocuments.push_back(entry);
                             } else if (verbose && !test.DataProblem) {
                               bar.Finish();
                               std::printf("ok      %s\n", vl::EscapeControlCharacters(current).c_str());
                             }
                           }});
  bar.Finish();
  const int entries = summary.Entries;
  // For example, 7 leftover bytes give "7 bytes after the last complete entry (truncated or
  // damaged)".
  if (summary.BytesAfterLastEntry > 0) {
    reportArchive(std::to_string(summary.BytesAfterLastEntry) +
                  " bytes after the last complete entry (truncated or damaged)");
  }
  if (summary.EntriesBeyondTotal > 0) {
    reportArchive("the header's total size " + std::to_string(summary.TotalSize) +
                  " ends the archive before " + std::to_string(summary.EntriesBeyondTotal) +
                  " of its entries; expansion would not reach them");
  }
  if (json) {
    // The verdict counts entry and archive problems alike, since both raise `bad`.
    document["verdict"] = bad > 0 ? "bad" : "ok";
    document["problems"] = archiveProblems;
    document["bytesAfterLastEntry"] = summary.BytesAfterLastEntry;
    document["entriesBeyondTotal"] = summary.EntriesBeyondTotal;
    document["entries"] = entryDocuments;
    PrintJson(document);
    return bad > 0 ? kExitBadData : kExitOk;
  }
  if (bad > 0) {
    // For example, 3 entries with one bad checksum print "a.vla: 3 of 3 entries checked, problems
    // found: 1".
    std::printf("%s: %d of %d entries checked, problems found: %d\n", archive.c_str(), entries, entries, bad);
    return kExitBadData;
  }
  std::printf("%s: %s OK\n", archive.c_str(), CountOf(entries, "entry", "entries").c_str());
  return kExitOk;
}

}  // namespace vlarc
