// vlarc bundle --show: what a setup program carries. Each resource is looked up by its name in the
// program file as the setup itself finds it (an overlay on Linux, module resources on Windows).

#include <zlib.h>

#include <cinttypes>
#include <cstdio>

#include "compress/archive/ArchiveTest.h"
#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "setup/Package.h"
#include "setup/SupportRecord.h"
#include "tools/vlarc/Bundle.h"
#include "tools/vlarc/Cli.h"

namespace vlarc {

namespace {

// The CRC-32 of zip and PNG.
uint32_t Crc32Of(const uint8_t* data, int64_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const auto part = static_cast<uInt>(std::min<int64_t>(size, 1 << 30));
    crc = crc32(crc, data, part);
    data += part;
    size -= part;
  }
  return static_cast<uint32_t>(crc);
}

std::string Shown(const std::string& text) {
  return vl::EscapeControlCharacters(text, vl::IsValidUtf8(text));
}

// Prints the record's fields; false when the setup would reject it.
bool ShowRecord(const vl::ResourceBytes& bytes) {
  // As the setup reads it: up to the first zero byte.
  std::string text(reinterpret_cast<const char*>(bytes.Data), static_cast<size_t>(bytes.Size));
  text = text.substr(0, text.find('\0'));
  vl::SupportRecord record;
  try {
    vl::ReadSupportRecord(text, record);
  } catch (const vl::Exception& e) {
    std::printf("  record: %s\n", Shown(text).c_str());
    Error(InvalidRecordMessage("SUPPORT", e.what()));
    return false;
  }
  std::printf("  note:              %s\n", Shown(record.Note).c_str());
  std::printf("  dictionary folder: %s\n", Shown(record.DictionaryFolder).c_str());
  std::printf("  description:       %s\n", Shown(record.Description).c_str());
  std::printf("  author:            %s\n", Shown(record.Author).c_str());
  const vl::DateTimeParts t = vl::SplitDateTime(record.Created);
  std::printf("  created:           %04d-%02d-%02d %02d:%02d:%02d (%s)\n", t.Year, t.Month, t.Day, t.Hour,
              t.Minute, t.Second, Shown(text.substr(text.rfind('\t') + 1)).c_str());
  return true;
}

// Tests a payload archive as the setup will expand it; prints its entry count and problems.
bool ShowPayload(const vl::ResourceBytes& bytes) {
  vl::TReadOnlyStream stream(bytes.Data, bytes.Size);
  vl::TCompress compress;
  int problems = 0;
  try {
    const vl::ArchiveTestSummary summary =
        vl::TestArchive(compress, stream, {.Tested = [&](const vl::EntryTest& test) {
                          for (const auto& problem : {test.NameProblem, test.DataProblem}) {
                            if (!problem) continue;
                            Error(vl::ArchiveNameToPath(test.Entry.Name) + ": " + *problem);
                            ++problems;
                          }
                        }});
    problems += summary.EntriesBeyondTotal > 0 ? 1 : 0;
    problems += summary.BytesAfterLastEntry > 0 ? 1 : 0;
    std::printf("  archive of %s, %s\n", CountOf(summary.Entries, "entry", "entries").c_str(),
                problems == 0 ? "verified" : "damaged");
  } catch (const vl::Exception& e) {
    std::printf("  no archive the setup can read\n");
    Error(e.what());
    return false;
  }
  return problems == 0;
}

}  // namespace

int ShowSetup(const std::string& setup) {
  if (!vl::FileExists(setup)) throw vl::EFOpenError("Cannot open file " + setup);
  bool good = true;
  std::printf("%s\n", setup.c_str());
  const vl::PackageResource resources[] = {vl::kSupportResource, vl::kDictionaryResource,
                                           vl::kLexoriumResource};
  for (const vl::PackageResource& resource : resources) {
    const auto bytes = vl::FindResourceBytes(setup, resource.Type, resource.Name);
    std::printf("%s/%s: ", resource.Type, resource.Name);
    if (!bytes) {
      std::printf("absent (the setup reads side file %d instead)\n", resource.SideFileDigit);
      continue;
    }
    std::printf("%" PRId64 " bytes, CRC-32 %08" PRIx32 "\n", bytes->Size, Crc32Of(bytes->Data, bytes->Size));
    const bool fine = resource.SideFileDigit == vl::kSupportResource.SideFileDigit ? ShowRecord(*bytes)
                                                                                   : ShowPayload(*bytes);
    good = good && fine;
  }
  return good ? kExitOk : kExitBadData;
}

}  // namespace vlarc
