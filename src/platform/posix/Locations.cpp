/*
 * Works out where the registry store, the applications folder and the program-files folder live,
 * from a LocationContext rather than from the process directly. This lets a caller or a test
 * supply the privilege, the environment lookup and the home folder. Each location takes its
 * override variable first, then the fixed root path when privileged, and then a path under the XDG
 * base folders. The parameterless ProgramFilesFolder builds the running process's context each
 * time it is called.
 */
#include "platform/posix/Locations.h"

#include "platform/Platform.h"

namespace vl::posix {

namespace {

// An environment value that names a location: set, not empty, and for the XDG variables absolute
// (the XDG rules say a relative value is to be ignored).
std::optional<std::string> EnvLocation(const LocationContext& context, const std::string& name,
                                       bool mustBeAbsolute) {
  // A context without a GetEnv function sees no variables, so only the defaults apply.
  if (!context.GetEnv) return std::nullopt;
  auto value = context.GetEnv(name);
  if (!value || value->empty()) return std::nullopt;
  // Relative values are dropped only for the XDG variables; the override variables accept any
  // non-empty value.
  if (mustBeAbsolute && (*value)[0] != '/') return std::nullopt;
  return value;
}

std::string Join(std::string folder, const std::string& name) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + name;
}

}  // namespace

LocationContext CurrentLocationContext() {
  // The home folder is captured now, while the lambda reads the environment afresh on each lookup.
  return {IsPrivileged(), [](const std::string& name) { return GetEnv(name); }, HomeDirectory()};
}

std::string XdgDataHome(const LocationContext& context) {
  if (auto value = EnvLocation(context, "XDG_DATA_HOME", true)) return *value;
  return Join(context.Home, ".local/share");
}

std::string XdgConfigHome(const LocationContext& context) {
  if (auto value = EnvLocation(context, "XDG_CONFIG_HOME", true)) return *value;
  return Join(context.Home, ".config");
}

std::string RegistryStorePath(const LocationContext& context) {
  if (auto value = EnvLocation(context, "VERBOLANTE_REGISTRY", false)) return *value;
  // Privilege takes precedence over the XDG defaults but not over the override variable.
  if (context.Privileged) return "/var/lib/verbolante/registry";
  return Join(XdgConfigHome(context), "verbolante/registry");
}

std::string ApplicationsFolder(const LocationContext& context) {
  if (auto value = EnvLocation(context, "VERBOLANTE_APPLICATIONS", false)) return *value;
  if (context.Privileged) return "/usr/local/share/applications";
  return Join(XdgDataHome(context), "applications");
}

std::string ProgramFilesFolder(const LocationContext& context) {
  if (auto value = EnvLocation(context, "VERBOLANTE_PROGRAM_FILES", false)) return *value;
  if (context.Privileged) return "/opt";
  // For a normal user, the data home itself is used, with no subfolder added.
  return XdgDataHome(context);
}

}  // namespace vl::posix

namespace vl {

std::string ProgramFilesFolder() {
  return posix::ProgramFilesFolder(posix::CurrentLocationContext());
}

}  // namespace vl
