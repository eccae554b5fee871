/*
 * Builds nlohmann ordered JSON objects for an archive and its entries from header values, and
 * prints a finished document to stdout. EntryJson and ArchiveJson only read what they are given.
 * CmdTest adds verdicts, problems and the entry list on top of them and then calls PrintJson once.
 */
#include "tools/vlarc/Json.h"

#include <cstdio>

#include "platform/Platform.h"
#include "tools/vlarc/Cli.h"

namespace vlarc {

namespace {

// A flag of 0 or below gives "none", kLockScrambled gives "key+scrambled", and any other positive
// flag gives "key". For example, flag 1 and flag 3 both give "key".
std::string LockName(int32_t lockFlag) {
  if (lockFlag <= 0) return "none";
  return lockFlag == vl::kLockScrambled ? "key+scrambled" : "key";
}

// "YYYY-MM-DDTHH:MM:SS", the entry's local time as stored (no time zone).
std::string IsoDateTime(int32_t dos) {
  // Only an 11th character that is a space becomes 'T'. Shorter text, or text with another
  // character there, is returned unchanged.
  std::string text = FormatDosDateTime(dos);
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return text;
}

}  // namespace

Json EntryJson(const vl::ArchiveEntry& entry) {
  const vl::EntryHeader& header = entry.Header;
  // The DOS date is cast to uint32_t and the attributes to uint16_t, so packed values with the
  // high bit set print as positive numbers, not negative ones.
  return {{"name", vl::ArchiveNameToPath(entry.Name)},
          {"size", header.UncompressedSize},
          {"packedSize", header.CompressedSize},
          {"method", MethodName(header.MethodIndex)},
          {"methodNumber", header.MethodIndex},
          {"date", IsoDateTime(header.FileDate)},
          {"dosDate", static_cast<uint32_t>(header.FileDate)},
          {"attributes",
           {{"bits", static_cast<uint16_t>(header.Attributes)},
            {"letters", FormatAttributes(header.Attributes)},
            {"readOnly", (header.Attributes & vl::faReadOnly) != 0},
            {"hidden", (header.Attributes & vl::faHidden) != 0},
            {"system", (header.Attributes & vl::faSysFile) != 0},
            {"archive", (header.Attributes & vl::faArchive) != 0}}},
          {"lock", LockName(header.LockFlag)},
          {"offset", entry.HeaderPosition}};
}

Json ArchiveJson(const std::string& file, const vl::EntryReader& reader) {
  return {{"file", file},
          {"method", reader.MethodId()},
          {"totalSize", reader.Header().TotalSize()},
          {"locked", reader.Header().LockFlag() > 0}};
}

void PrintJson(const Json& document) {
  // Indent is 2 spaces and ensure_ascii is false, so non-ASCII text is written as UTF-8. The
  // replace handler puts U+FFFD in place of invalid bytes instead of letting dump throw.
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace vlarc
