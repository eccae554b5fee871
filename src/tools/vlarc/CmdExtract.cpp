// vlarc extract: writes the entries of an archive below a folder.

#include <cstdio>
#include <unordered_set>

#include "compress/archive/Compress.h"
#include "compress/archive/EntryReader.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "tools/vlarc/Cli.h"

namespace vlarc {

namespace {

// Printed for --help.
constexpr const char* kHelp =
    "Usage: vlarc extract [-C DIR] [--overwrite] [--key N] [-j N] ARCHIVE [NAME...]\n"
    "\n"
    "Writes the entries of ARCHIVE (only the NAMEs given, compared without regard to case)\n"
    "below DIR (default: the current folder), with their dates and attributes. Every entry is\n"
    "verified before it replaces anything; a bad entry stops the extraction with status 1.\n"
    "Nothing is written outside DIR: an entry whose way leads through a symbolic link below\n"
    "DIR is refused (DIR itself may be a link), and a file that is a link is replaced.\n"
    "\n"
    "  -C, --directory DIR  folder to extract into (created when missing)\n"
    "  --overwrite          replace existing files (otherwise they are kept and reported)\n"
    "  --key N              key for locked entries (decimal, or hexadecimal with 0x)\n"
    "  -j, --threads N      expand N entries at once (default: the processors vlarc may run on); the\n"
    "                       files and messages are the same whatever N\n";

}  // namespace

// Parses options, configures TCompress, checks the header, resolves any requested names, then
// expands. Data errors become status 1, while usage errors propagate as UsageError.
int CmdExtract(const std::vector<std::string>& args) {
  const vl::CommandLine parsed = vl::ParseCommandLine(
      args, std::array{kHelpOption, kKeyOption, kThreadsOption,
                       vl::OptionSpec{.Name = "--directory", .Alias = "-C", .Value = "a value"},
                       vl::OptionSpec{.Name = "--overwrite"}});
  if (parsed.Has("--help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  const std::vector<std::string> operands = parsed.Operands();
  if (operands.empty()) throw UsageError("extract needs an ARCHIVE");
  const std::string& archive = operands[0];
  const bool overwrite = parsed.Has("--overwrite");

  vl::TCompress compress;
  compress.YieldEachBuffer = false;  // nothing else runs on the threads of a command-line tool
  compress.MakeDirectories = true;
  compress.ExceptionOnFileError = true;
  if (auto key = parsed.Get("--key")) compress.Key = ParseKey(*key);
  compress.Threads = ParseThreads(parsed);
  // Each call opens another read stream on the archive file; the lambda captures archive by
  // reference.
  compress.OpenArchiveCopy = [&archive] {
    return std::make_unique<vl::TFileStream>(archive, vl::TFileMode::fmOpenRead);
  };
  // The folder is created before it becomes the target.
  if (auto dir = parsed.Get("--directory")) {
    compress.MakeDirectoryPath(*dir);
    compress.SetTargetPath(*dir);
  }

  vl::TFileStream stream(archive, vl::TFileMode::fmOpenRead);
  vl::RequireArchiveHeader(stream);

  // Requested names in the archive's form; names the archive lacks are reported after extraction.
  std::vector<std::string> wanted;
  // Requested names are converted to the archive's form before any comparison.
  for (size_t i = 1; i < operands.size(); ++i) wanted.push_back(vl::PathToArchiveName(operands[i]));
  std::vector<std::string> missing;
  // The directory is read only when names are given. The stream is then rewound so ExpandArchive
  // starts at the header.
  if (!wanted.empty()) {
    vl::DirectoryList directory;
    compress.ReadArchiveDirectory(stream, directory);
    stream.SetPosition(0);
    std::unordered_set<std::string> present;
    // FoldedText on both sides makes the match case-insensitive, as the help states.
    for (const auto& item : directory) present.insert(vl::FoldedText(item.Name));
    for (const std::string& name : wanted) {
      if (present.count(vl::FoldedText(name)) == 0) missing.push_back(name);
    }
  }

  // Progress is measured in archive bytes read (the stream position), not in expanded bytes.
  ProgressBar bar(stream.Size());
  std::string current;
  int kept = 0;
  // Records the path for error messages. An existing file is kept by clearing path and counting it
  // in kept; --overwrite turns this off.
  compress.OnCheckFile = [&](std::string& path, vl::TCProcessMode) {
    current = path;
    bar.Show(stream.Position(), vl::ExtractFileName(current));
    if (!overwrite && vl::FileExists(path)) {
      bar.Finish();
      Note(archive + ": kept existing " + path + " (use --overwrite to replace it)");
      ++kept;
      path.clear();
    }
  };
  compress.OnShowProgress = [&](int32_t&) { bar.Show(stream.Position(), vl::ExtractFileName(current)); };

  // A copy is passed, so wanted itself is never handed to ExpandArchive.
  std::vector<std::string> list = wanted;
  try {
    // nullptr means every entry.
    compress.ExpandArchive(stream, wanted.empty() ? nullptr : &list);
  } catch (const vl::Exception& e) {
    bar.Finish();
    // With worker threads the file-check handler has seen later entries than the one that failed.
    const std::string& failed = compress.FailedTarget.empty() ? current : compress.FailedTarget;
    Error(archive + ": " + (failed.empty() ? std::string() : failed + ": ") + e.what());
    return kExitBadData;
  }
  bar.Finish();
  // Missing names are reported only after a successful extraction, and they make the status 1.
  for (const std::string& name : missing)
    Error(archive + ": " + vl::ArchiveNameToPath(name) + ": not in the archive");
  if (!missing.empty()) return kExitBadData;
  (void)kept;
  return kExitOk;
}

}  // namespace vlarc
