// vlarc bundle: makes a self-contained setup program from the vlsetup stub, a support record and
// the two payload archives.

#include <cstdio>

#include "compress/archive/ArchiveTest.h"
#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "setup/Package.h"
#include "setup/SupportRecord.h"
#include "tools/vlarc/Bundle.h"
#include "tools/vlarc/Cli.h"

namespace vlarc {

namespace {

// Printed for --help with kRecordHelp after it; the refusals it lists are the ones SupportRecord
// and CheckPayload raise, and both run before anything is written.
constexpr const char* kHelp =
    "Usage: vlarc bundle --stub PROGRAM [--support FILE | RECORD-OPTIONS] [--dictionary ARCHIVE]\n"
    "                    [--lexorium ARCHIVE] -o OUTPUT\n"
    "       vlarc bundle --show SETUP\n"
    "\n"
    "Writes OUTPUT: a copy of the setup program PROGRAM (vlsetup) that carries the support record\n"
    "and the payload archives inside it, as the resources SUPPORT (type VERBOLANTE), DICTIONARY and\n"
    "LEXORIUM (type TCOMPRESS). Any of the three may be left out; the setup then looks for the side\n"
    "file beside itself (OUTPUT's base name with .lx1, .lx2 or .lx3). Resources PROGRAM already\n"
    "carries are dropped. A CRC-32 of every resource is recorded beside it; the setup checks them\n"
    "before its first page and refuses to run when one does not match (vlsetup --check checks only).\n"
    "\n"
    "FILE's first line is the support record: tab-separated fields, the fifth a day count since\n"
    "30 December 1899 with \".\" as decimal separator (e.g. 37179.698201). A record the setup would\n"
    "reject is refused, and so is an archive the setup could not install completely: a damaged\n"
    "header or entry, an unsafe name, a locked or custom-method entry, a bad checksum, bytes after\n"
    "the last entry, or entries beyond the header's total size.\n"
    "\n"
    "  --stub PROGRAM        the setup program to copy\n"
    "  --support FILE        the support record\n"
    "  --dictionary ARCHIVE  the dictionary archive\n"
    "  --lexorium ARCHIVE    the tool archive\n"
    "  -o, --output OUTPUT   the setup program to write (replaced atomically)\n"
    "  --show SETUP          print the support record and the resources of the setup program\n"
    "                        SETUP (names, sizes, CRC-32 checksums; the archives tested)\n"
    "                        instead of writing one\n"
    "\n";

// Sizes the buffer from the file's size, then reads in chunks of at most 1 << 20 bytes. A read
// that returns zero or less ends the loop early, and the buffer is trimmed to the bytes that
// actually arrived, so a short read yields a shorter vector rather than zero padding.
std::vector<uint8_t> ReadAll(const std::string& path) {
  vl::TFileStream file(path, vl::TFileMode::fmOpenRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  size_t done = 0;
  while (done < bytes.size()) {
    const int32_t n =
        file.Read(bytes.data() + done, static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 20)));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Trims to the bytes read; when every read succeeded, this leaves the size unchanged.
  bytes.resize(done);
  return bytes;
}

// The record the setup would read: the file's first line. Raises when the setup would refuse it.
std::vector<uint8_t> SupportRecord(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  std::string record;
  for (const uint8_t b : bytes) {
    // Only the first line counts: the copy stops at the first CR or LF, so "a\tb\r\nrest" gives
    // "a\tb". An empty file, or one that starts with a line break, gives an empty record, which
    // ReadSupportRecord then judges.
    if (b == '\r' || b == '\n') break;
    // A zero byte inside the first line is refused here instead of being carried into the
    // resource.
    if (b == 0) throw vl::Exception(path + ": the support record holds a zero byte");
    record += static_cast<char>(b);
  }
  vl::SupportRecord read;
  // Any exception from ReadSupportRecord is rethrown as one message built by InvalidRecordMessage,
  // with the reader's own text kept at its end.
  try {
    vl::ReadSupportRecord(record, read);
  } catch (const vl::Exception& e) {
    throw vl::Exception(InvalidRecordMessage(
        path,
        "field 5 (the creation date) must be a day count such as 37179.698201: " + std::string(e.what())));
  }
  // The resource holds the line's bytes alone, with no line break and no terminator.
  return {record.begin(), record.end()};
}

// Tests an archive as the setup will expand it; returns its entry count or raises.
int CheckPayload(const std::string& path, const std::vector<uint8_t>& bytes) {
  // fail and entryFail only build exceptions; the callers throw them. entryFail puts the entry's
  // name, shown as a path, between the archive path and the reason.
  auto fail = [&](const std::string& why) { return vl::Exception(path + ": " + why); };
  auto entryFail = [&](const vl::EntryTest& test, const std::string& why) {
    return fail(vl::ArchiveNameToPath(test.Entry.Name) + ": " + why);
  };
  // The archive is tested from the same bytes that are later embedded, so what is checked is
  // exactly what is written.
  vl::TReadOnlyStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  vl::TCompress compress;
  int entries = 0;
  vl::ArchiveTestSummary summary;
  try {
    // TestArchive calls Admit for each entry before expanding it and Tested afterwards. Both throw
    // on the first problem, so the first bad entry ends the check.
    summary = vl::TestArchive(
        compress, stream,
        {.Admit =
             [&](const vl::EntryTest& test) {
               if (test.Entry.BeyondTotal) {
                 throw entryFail(test, "lies beyond the header's total size; it would not be installed");
               }
               if (test.DataProblem) throw entryFail(test, *test.DataProblem);
               // A name problem is reported with the archive path only, not through entryFail.
               if (test.NameProblem) throw fail(*test.NameProblem);
               // A LockFlag above zero means locked; that test matches LockText in CmdList.
               if (test.Entry.Header.LockFlag > 0) throw entryFail(test, "is locked; the setup has no key");
               if (test.Entry.Header.MethodIndex == vl::kMethodCustom) {
                 throw entryFail(test, "uses the custom method, which the setup cannot expand");
               }
               return true;
             },
         .Tested =
             [&](const vl::EntryTest& test) {
               // A problem found only while expanding, such as a checksum mismatch, surfaces here.
               // Only entries that pass both handlers are counted.
               if (test.DataProblem) throw entryFail(test, *test.DataProblem);
               ++entries;
             }});
  } catch (const vl::EInvalidHeader& e) {
    throw fail(e.what());
  } catch (const vl::EInvalidHeaderArchiveType& e) {
    throw fail(e.what());
  } catch (const vl::EUnrecognizedCompressionMethod& e) {
    throw fail(e.what());
  }
  // Trailing bytes are refused even when every entry passed.
  if (summary.BytesAfterLastEntry != 0) {
    throw fail(std::to_string(summary.BytesAfterLastEntry) +
               " bytes after the last complete entry (damaged?)");
  }
  return entries;
}

}  // namespace

// --help is checked first, then --show, then the options for writing a setup program. Every input
// is read and checked before WriteResources, the only step that writes.
int CmdBundle(const std::vector<std::string>& args) {
  const vl::CommandLine parsed = vl::ParseCommandLine(
      args, std::array{kHelpOption, vl::OptionSpec{.Name = "--stub", .Value = "a value"},
                       vl::OptionSpec{.Name = "--support", .Value = "a value"},
                       vl::OptionSpec{.Name = "--dictionary", .Value = "a value"},
                       vl::OptionSpec{.Name = "--lexorium", .Value = "a value"},
                       vl::OptionSpec{.Name = "--output", .Alias = "-o", .Value = "a value"},
                       vl::OptionSpec{.Name = "--show", .Value = "a setup program"}, kRecordOptions[0],
                       kRecordOptions[1], kRecordOptions[2], kRecordOptions[3], kRecordOptions[4]});
  if (parsed.Has("--help")) {
    std::fputs(kHelp, stdout);
    std::fputs(kRecordHelp, stdout);
    return kExitOk;
  }
  if (auto setup = parsed.Get("--show")) {
    // Items holds every option and operand, so --show must stand alone.
    if (parsed.Items.size() != 1) throw UsageError("bundle --show SETUP takes nothing else");
    return ShowSetup(*setup);
  }
  if (const auto operands = parsed.Operands(); !operands.empty()) {
    throw UsageError("bundle takes no operands: '" + operands[0] + "'");
  }
  const auto stub = parsed.Get("--stub");
  const auto output = parsed.Get("--output");
  if (!stub || stub->empty()) throw UsageError("bundle needs --stub PROGRAM");
  if (!output || output->empty()) throw UsageError("bundle needs -o OUTPUT");

  std::vector<vl::ResourceItem> resources;
  std::string summary;
  // --support and the record options are handled independently. Each one that yields a record adds
  // a resource with the support type and name.
  if (auto support = parsed.Get("--support")) {
    resources.push_back({vl::kSupportResource.Type, vl::kSupportResource.Name, SupportRecord(*support)});
    summary += std::string(" ") + vl::kSupportResource.Name;
  }
  if (auto record = RecordFromOptions(parsed)) {
    resources.push_back({vl::kSupportResource.Type, vl::kSupportResource.Name, std::move(*record)});
    summary += std::string(" ") + vl::kSupportResource.Name;
  }
  // The dictionary and lexorium archives are handled alike. Each is read once and checked, and its
  // bytes are then moved into the list, so a refused archive stops the command before the output
  // is touched.
  for (const auto& [option, payload] :
       {std::pair{"--dictionary", vl::kDictionaryResource}, std::pair{"--lexorium", vl::kLexoriumResource}}) {
    if (auto archive = parsed.Get(option)) {
      std::vector<uint8_t> bytes = ReadAll(*archive);
      const int entries = CheckPayload(*archive, bytes);
      resources.push_back({payload.Type, payload.Name, std::move(bytes)});
      summary += std::string(" ") + payload.Name + " (" + CountOf(entries, "entry", "entries") + ")";
    }
  }
  vl::WriteResources(*stub, *output, resources);
  // With only a dictionary of 3 entries, this prints "OUTPUT: NAME (3 entries)", where NAME is the
  // dictionary resource's name. With no resources, it prints "OUTPUT: no resources".
  std::printf("%s:%s\n", output->c_str(), summary.empty() ? " no resources" : summary.c_str());
  return kExitOk;
}

}  // namespace vlarc
