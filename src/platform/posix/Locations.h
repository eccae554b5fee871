#pragma once
// Where the POSIX platform keeps what stands for the Windows registry, Start menu and Program Files
// folder. Each location follows the XDG base-folder rules for a normal user, has a machine-wide place
// for root, and can be named by an environment variable (tests and packagers use those).

#include <functional>
#include <optional>
#include <string>

namespace vl::posix {

// What decides the locations: the privilege, the environment and the home folder.
struct LocationContext {
  bool Privileged = false;
  std::function<std::optional<std::string>(const std::string&)> GetEnv;
  std::string Home;
};

// The context of the running process.
LocationContext CurrentLocationContext();

// $XDG_DATA_HOME when set to an absolute path, else ~/.local/share.
std::string XdgDataHome(const LocationContext& context);
// $XDG_CONFIG_HOME when set to an absolute path, else ~/.config.
std::string XdgConfigHome(const LocationContext& context);

// The registry store file: $VERBOLANTE_REGISTRY; /var/lib/verbolante/registry for root;
// $XDG_CONFIG_HOME/verbolante/registry otherwise.
std::string RegistryStorePath(const LocationContext& context);
// The applications folder (Start menu): $VERBOLANTE_APPLICATIONS; /usr/local/share/applications for
// root; $XDG_DATA_HOME/applications otherwise.
std::string ApplicationsFolder(const LocationContext& context);
// The Program Files counterpart: $VERBOLANTE_PROGRAM_FILES; /opt for root; $XDG_DATA_HOME otherwise.
std::string ProgramFilesFolder(const LocationContext& context);

}  // namespace vl::posix
