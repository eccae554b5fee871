#pragma once
// What a setup program carries: the support record and the two payload archives, as resources of
// its own program file (written by "vlarc bundle"). Where a resource is absent, a side file beside
// the program stands for it: the program's folder and name without its last extension, ".lx" and
// the resource's digit (D:\dist\pkg.exe has D:\dist\pkg.lx1, pkg.lx2 and pkg.lx3).

#include "compress/archive/Compress.h"

namespace vl {

struct PackageResource {
  const char* Type;
  const char* Name;
  int SideFileDigit;
};

// The support record: one line of tab-separated fields.
inline constexpr PackageResource kSupportResource{"VERBOLANTE", "SUPPORT", 1};
// The payloads: archives in the archive component's own resource type.
inline constexpr PackageResource kDictionaryResource{TCompress::kResourceType, "DICTIONARY", 2};
inline constexpr PackageResource kLexoriumResource{TCompress::kResourceType, "LEXORIUM", 3};
inline constexpr PackageResource kPayloadResources[] = {kDictionaryResource, kLexoriumResource};

}  // namespace vl
