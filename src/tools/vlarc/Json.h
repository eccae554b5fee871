#pragma once
// The JSON documents of `vlarc list --json` and `vlarc test --json`: the archive and each entry with
// the values its header carries, in the same terms as the text listing.

#include <nlohmann/json.hpp>

#include "compress/archive/EntryReader.h"

namespace vlarc {

// Members stay in the order they were added: name first, as a person reads an entry.
using Json = nlohmann::ordered_json;

// An entry: name (the native path), size, packedSize, method, methodNumber, date, dosDate,
// attributes (the bits and their letters), lock (none, key or key+scrambled), offset.
Json EntryJson(const vl::ArchiveEntry& entry);
// The archive: file, method (the header's identifier), totalSize, locked.
Json ArchiveJson(const std::string& file, const vl::EntryReader& reader);
// The document on stdout, indented, followed by a line end. Names that are no valid UTF-8 (a
// Windows path in the archive's code page) have their faulty bytes replaced by U+FFFD.
void PrintJson(const Json& document);

}  // namespace vlarc
