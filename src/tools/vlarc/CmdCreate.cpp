// vlarc create: writes a new archive of files and folders.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>

#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "qvlib/Paths.h"
#include "tools/vlarc/Cli.h"

namespace vlarc {

namespace {

// The methods that -m takes: those that compress, by name ("store, rle, lzh or lh5").
std::string MethodChoices() {
  // Only methods that can compress are offered, in the order CodingMethods gives them.
  std::vector<std::string> names;
  for (const vl::CodingMethod& method : vl::CodingMethods()) {
    if (method.Compress != nullptr) names.push_back(method.Name);
  }
  std::string text;
  // Separators: none before the first name, " or " before the last, ", " otherwise. So two names
  // give "a or b", and four give "a, b, c or d".
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

// Built at run time because it embeds MethodChoices.
std::string Help() {
  return "Usage: vlarc create [-C DIR] [--key N] [-j N] [-v] ARCHIVE [-m METHOD] PATH... [-m METHOD "
         "PATH...]\n"
         "\n"
         "Writes a new ARCHIVE of the files named by the PATHs. Each PATH is relative to DIR and\n"
         "becomes the entry name; a folder adds every file below it, in bytewise order of names.\n"
         "Entries keep their files' dates and attributes. An entry that its method cannot make\n"
         "smaller is stored. The archive is written beside ARCHIVE under a temporary name and put\n"
         "in place only when complete: a failure never leaves half an archive or harms an old one.\n"
         "\n"
         "  -m, --method METHOD  " +
         MethodChoices() +
         " for the PATHs that follow it (default lh5);\n"
         "                       the archive header names the method of the first PATH\n"
         "  -C, --directory DIR  folder the PATHs are relative to (default: the current folder)\n"
         "  --key N              lock every entry with key N (1 to 2147483647, or 0x hexadecimal)\n"
         "  -j, --threads N      code N entries at once (default: the processors vlarc may run on); the\n"
         "                       archive is the same whatever N\n"
         "  -v, --verbose        name every entry on stdout with its method and sizes\n";
}

// The match is exact and case-sensitive, and only methods that can compress are accepted. The
// result is the method's number, not its index in the list.
uint8_t ParseMethod(const std::string& text) {
  for (const vl::CodingMethod& method : vl::CodingMethods()) {
    if (method.Compress != nullptr && text == method.Name) return method.Number;
  }
  throw UsageError("unknown method '" + text + "' (" + MethodChoices() + ")");
}

// The result of ParseCreateArgs. When help is set, the other fields may be incomplete.
struct CreateArgs {
  std::string archive;
  std::string directory;
  std::optional<std::string> key;
  // Replaced by ParseThreads unless --help was given.
  int32_t threads = 1;
  bool verbose = false;
  bool help = false;
  std::vector<std::pair<std::string, uint8_t>> paths;  // PATH and the method in force for it
};

// Options may stand anywhere; -m applies to the PATHs after it.
CreateArgs ParseCreateArgs(const std::vector<std::string>& args) {
  const vl::CommandLine line = vl::ParseCommandLine(
      args,
      std::array{kHelpOption, kKeyOption, kThreadsOption, vl::OptionSpec{.Name = "--verbose", .Alias = "-v"},
                 vl::OptionSpec{.Name = "--method", .Alias = "-m", .Value = "a value"},
                 vl::OptionSpec{.Name = "--directory", .Alias = "-C", .Value = "a value"}});
  CreateArgs parsed;
  // -m takes effect for the PATHs that follow it. methodUnused marks a -m that no PATH has
  // followed yet.
  uint8_t method = vl::kMethodLh5;
  bool methodUnused = false;
  bool haveArchive = false;
  // Items come in command-line order. Any item that is not one of the options is an operand: the
  // first is the archive, and the rest are PATHs.
  for (const vl::CommandLineItem& item : line.Items) {
    if (item.Name == "--help") {
      parsed.help = true;
    } else if (item.Name == "--verbose") {
      parsed.verbose = true;
    } else if (item.Name == "--method") {
      method = ParseMethod(item.Value);
      methodUnused = true;
    } else if (item.Name == "--directory") {
      parsed.directory = item.Value;
    } else if (item.Name == "--key") {
      parsed.key = item.Value;
    } else if (item.Name == "--threads") {
      // read below
    } else if (!haveArchive) {
      parsed.archive = item.Value;
      haveArchive = true;
    } else {
      // Records the method in force. For "a.arc x -m store y z", x gets lh5 while y and z get
      // store.
      parsed.paths.emplace_back(item.Value, method);
      methodUnused = false;
    }
  }
  // Returns before the remaining checks, though an unknown -m value has already raised inside the
  // loop.
  if (parsed.help) return parsed;
  parsed.threads = ParseThreads(line);
  if (!haveArchive) throw UsageError("create needs an ARCHIVE and at least one PATH");
  if (parsed.paths.empty()) throw UsageError("create needs at least one PATH after ARCHIVE");
  if (methodUnused) throw UsageError("-m applies to the PATHs after it, and none follows the last one");
  return parsed;
}

// True when a PATH operand would leave DIR: a complete path or a ".." component.
bool LeavesDirectory(const std::string& path) {
  // The check is textual, on the operand as given. "", "/x" and "a/../b" all leave DIR, while
  // "a/b" stays.
  return path.empty() || vl::IsPathDelimiter(path[0]) ||
         vl::HasParentStep(path, [](char c) { return vl::IsPathDelimiter(c); });
}

// Set by SIGINT and SIGTERM; the run stops at its next progress report and cleans up.
std::atomic<bool> gInterrupted{false};
void OnInterrupt(int) {
  gInterrupted = true;
}

// Collects the files below a folder, in bytewise order of names.
class FileCollector {
 public:
  // Keeps a reference to compress, so the TCompress must outlive the collector.
  FileCollector(const vl::TCompress& compress, std::string base, std::string archive)
      : compress_(compress), base_(std::move(base)), archive_(std::move(archive)) {}

  // depth counts folder levels below the operand. Files are appended in visiting order, which
  // becomes the order of entries.
  void Add(const std::string& path, uint8_t method, int depth = 0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // fs::status follows links, so a link to nothing is reported as missing.
    if (ec || !fs::exists(status)) throw vl::Exception(path + ": no such file or folder");
    if (fs::is_directory(status)) {
      // A link that leads back up would recurse without end.
      if (depth >= 64) throw vl::Exception(path + ": folders nested too deeply (a link loop?)");
      for (const std::string& name : vl::ListDirectory(path))
        Add(vl::AddBackslash(path) + name, method, depth + 1);
      return;
    }
    if (!fs::is_regular_file(status)) {
      Note("skipped " + path + ": not a regular file");
      return;
    }
    // Keeps the archive out when it lies inside DIR. An error from fs::equivalent leaves it false,
    // so the file is then added.
    if (!archive_.empty() && fs::equivalent(path, archive_, ec)) {
      Note("skipped " + path + ": it is the archive being replaced");
      return;
    }
    // The entry name is taken relative to base_ (DIR).
    const std::string name = compress_.ArchiveNameOf(path, base_);
    // The first occurrence wins, with its method: in "x -m store x", x stays lh5.
    if (!names_.insert(name).second) return;  // named twice on the command line
    // files and sizes stay parallel; the progress callbacks index both with the same value.
    files.push_back({path, name, method});
    sizes.push_back(vl::FileSizeOf(path));
  }

  std::vector<vl::ArchiveFile> files;
  std::vector<int64_t> sizes;

 private:
  const vl::TCompress& compress_;
  std::string base_;
  std::string archive_;
  std::set<std::string> names_;
};

}  // namespace

// Sequence: parse and validate, collect files, set up progress and interrupt callbacks, code into
// a temporary file, then sync, rename and sync the folder. A failure at any step deletes the
// temporary file.
int CmdCreate(const std::vector<std::string>& args) {
  const CreateArgs parsed = ParseCreateArgs(args);
  if (parsed.help) {
    std::fputs(Help().c_str(), stdout);
    return kExitOk;
  }
  vl::TCompress compress;
  compress.YieldEachBuffer = false;  // nothing else runs on the threads of a command-line tool
  if (parsed.key) {
    compress.Key = ParseKey(*parsed.key);
    // ParseKey may return 0 or a negative value; only a positive key can lock.
    if (compress.Key <= 0) throw UsageError("a key that locks an archive must be between 1 and 2147483647");
  }
  // Every PATH is checked before any file is looked at.
  for (const auto& [path, method] : parsed.paths) {
    if (LeavesDirectory(path))
      throw UsageError("PATH '" + path + "' must stay inside DIR (no leading / and no ..)");
  }
  if (vl::TCompress::IsDirectory(parsed.archive)) throw vl::Exception(parsed.archive + " is a folder");

  FileCollector collector(compress, parsed.directory, parsed.archive);
  for (const auto& [path, method] : parsed.paths) {
    // Add receives DIR-prefixed paths; FileCollector strips base_ again when it names the entry.
    collector.Add(parsed.directory.empty() ? path : vl::AddBackslash(parsed.directory) + path, method);
  }
  // The header names the method of the first PATH given, even if that PATH added no file.
  const std::string methodId = vl::MethodOf(parsed.paths.front().second)->Id;

  int64_t total = 0;
  // The total comes from sizes measured during collection.
  for (int64_t size : collector.sizes) total += size;
  ProgressBar bar(total);
  compress.Threads = parsed.threads;
  // Entries are written in order: the next one written is collector.files[current].
  size_t current = 0;
  int64_t doneBefore = 0;
  compress.OnCheckFile = [&](std::string&, vl::TCProcessMode) {
    if (gInterrupted) throw vl::ECompressCancelled("interrupted");
  };
  // This assumes entries are written in the order of collector.files. With sizes 100 and 50, after
  // the first entry doneBefore is 100 and current is 1, so the bar shows 100 with the second name.
  compress.OnEntryWritten = [&](const vl::DirectoryItem&) {
    if (gInterrupted) throw vl::ECompressCancelled("interrupted");
    doneBefore += collector.sizes[current++];
    if (current < collector.files.size())
      bar.Show(doneBefore, vl::ArchiveNameToPath(collector.files[current].Name));
  };
  // With one thread the entry being coded reports its progress too.
  compress.OnShowProgress = [&](int32_t& percentage) {
    if (gInterrupted) {
      percentage = -1;
      return;
    }
    if (percentage < 0 || percentage > 100 || current >= collector.files.size()) return;
    const int64_t size = collector.sizes[current];
    bar.Show(doneBefore + size * percentage / 100, vl::ArchiveNameToPath(collector.files[current].Name));
  };

  // Handlers are installed only for the writing phase and reset to default on both exits.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // Created beside the archive so the final rename stays on the same file system.
  std::unique_ptr<vl::TFileStream> temp = vl::CreateTempFileBeside(parsed.archive);
  const std::string tempPath = temp->Path();
  vl::DirectoryList written;
  try {
    written = compress.CompressFiles(*temp, collector.files, methodId);
    // The archive reaches the disk before its name does, and its name before success is reported:
    // a power loss leaves the old archive or the new one, never an empty file.
    if (!temp->Sync())
      throw vl::EWriteError("Cannot write " + tempPath + ": " + vl::SysErrorMessage(vl::LastOSError()));
    // Closed and released before the rename, so the file is complete and no handle is open on it.
    temp->Close();
    temp.reset();
    if (!vl::RenameReplace(tempPath, parsed.archive)) {
      throw vl::EFCreateError("Cannot create file " + parsed.archive + ". " +
                              vl::SysErrorMessage(vl::LastOSError()));
    }
    if (!vl::SyncFolder(vl::ExtractFilePath(parsed.archive))) {
      throw vl::EInOutError("Cannot flush folder of " + parsed.archive + ": " +
                            vl::SysErrorMessage(vl::LastOSError()));
    }
  } catch (...) {
    bar.Finish();
    temp.reset();
    vl::DeleteFileAt(tempPath);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    throw;
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  bar.Finish();

  // Totals come from the entries the coder reports as written, not from the collected sizes.
  int64_t size = 0;
  int64_t packed = 0;
  for (const vl::DirectoryItem& item : written) {
    size += item.Info.UncompressedSize;
    packed += item.Info.CompressedSize;
    if (parsed.verbose) {
      std::printf("%-5s %10d -> %10d  %s\n", MethodName(item.Info.MethodIndex).c_str(),
                  item.Info.UncompressedSize, item.Info.CompressedSize,
                  vl::EscapeControlCharacters(vl::ArchiveNameToPath(item.Name)).c_str());
    }
  }
  std::printf("%s: %s, %lld bytes packed into %lld (%s)%s\n", parsed.archive.c_str(),
              CountOf(static_cast<int64_t>(written.size()), "entry", "entries").c_str(),
              static_cast<long long>(size), static_cast<long long>(packed), FormatRatio(packed, size).c_str(),
              compress.Key > 0 ? ", locked" : "");
  return kExitOk;
}

}  // namespace vlarc
