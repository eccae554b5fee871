// Facilities of the setup wizard (resources in the program file, registry, INI files, shell) that
// the archive engine does not need yet: resources read as absent, nothing else is available.

#include "platform/Exceptions.h"
#include "platform/Platform.h"

namespace vl {

std::optional<TResourceBytes> FindResourceBytes(const std::string& libraryName, const std::string&,
                                                const std::string&) {
  if (!libraryName.empty()) throw Exception("Could not load " + libraryName + " DLL");
  return std::nullopt;
}

void WriteResources(const std::string&, const std::string&, const std::vector<TResourceItem>&) {
  throw Exception("Writing resources is not available");
}

struct TRegistry::Impl {};
TRegistry::TRegistry() : impl_(std::make_unique<Impl>()) {}
TRegistry::~TRegistry() = default;
bool TRegistry::OpenKey(const std::string&, bool) { return false; }
std::optional<std::string> TRegistry::ReadString(const std::string&) { return std::nullopt; }
void TRegistry::WriteString(const std::string&, const std::string&) { throw Exception("No registry key is open"); }
void TRegistry::CloseKey() {}

void IniWriteString(const std::string& file, const std::string&, const std::string&, const std::string&) {
  throw Exception("Unable to write to " + file);
}

std::optional<std::string> StartMenuProgramsFolder() { return std::nullopt; }
int32_t CreateShellLink(const std::string&, const std::string&, const std::string&, const std::string&) {
  return -1;
}
bool StartProgram(const std::string&, const std::vector<std::string>&) { return false; }

}  // namespace vl
