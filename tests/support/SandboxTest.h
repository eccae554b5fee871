#pragma once
// A fixture that keeps every location the platform writes to inside the test's own folder (POSIX).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace vltest {

// Sets HOME, the XDG folders and the Verbolante overrides to places inside the test's folder, so no
// test writes anywhere else, whoever runs it.
class SandboxTest : public TempDirTest {
 protected:
  void SetUp() override {
    home = temp / "home";
    std::filesystem::create_directories(home);
    Set("HOME", home);
    Set("XDG_DATA_HOME", home + "/.local/share");
    Set("XDG_CONFIG_HOME", home + "/.config");
    registry = temp / "registry";
    applications = temp / "applications";
    programFiles = temp / "programs";
    Set("VERBOLANTE_REGISTRY", registry);
    Set("VERBOLANTE_APPLICATIONS", applications);
    Set("VERBOLANTE_PROGRAM_FILES", programFiles);
    Set("LEXOR_DEMO_LOG", "");
  }
  void TearDown() override {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string home, registry, applications, programFiles;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vltest
