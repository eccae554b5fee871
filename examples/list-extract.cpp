// list-extract: lists a Verbolante archive and, given a folder, extracts it there.
//
//   list-extract ARCHIVE          lists the entries (size, packed size, method, name)
//   list-extract ARCHIVE FOLDER   lists them, then writes them below FOLDER
//
// Built against the installed library: find_package(Verbolante) and Verbolante::archive, or
// pkg-config verbolante-archive.

#include <cstdio>
#include <exception>

#include "compress/archive/Compress.h"
#include "compress/archive/EntryReader.h"
#include "compress/codecs/Methods.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE [FOLDER]\n", argv[0]);
    return 2;
  }
  try {
    vl::TFileStream archive(argv[1], vl::TFileMode::fmOpenRead);
    vl::TCompress compress;

    // The walk hands out each entry's header; names are stored with "\" between folders.
    vl::EntryReader reader(compress, archive, {.HeaderRequired = true});
    for (vl::ArchiveEntry entry; reader.Next(entry);) {
      const vl::CodingMethod* method = vl::MethodOf(entry.Header.MethodIndex);
      std::printf("%10d %10d %-6s %s\n", entry.Header.UncompressedSize, entry.Header.CompressedSize,
                  method ? method->Name : "?", entry.Name.c_str());
    }

    if (argc == 3) {
      // Every entry is verified (size and checksum) before it is put in place below the folder.
      compress.MakeDirectories = true;
      compress.ExceptionOnFileError = true;
      compress.MakeDirectoryPath(argv[2]);
      compress.SetTargetPath(argv[2]);
      archive.SetPosition(0);
      compress.ExpandArchive(archive, nullptr);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
