// The registry on Linux: the store file, its locations, and what a store that cannot be written does.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/posix/Locations.h"
#include "support/SandboxTest.h"

namespace {

namespace fs = std::filesystem;
// The key path starts with a backslash. The store's section header is written without it, as the
// expected file text below shows.
constexpr const char* kKey = "\\Software\\Verbolante\\Lexorium\\4.0";

// The sandbox fixture provides the store path `registry`, the folder `temp` and `Set` for
// environment variables. The store, its lock file and `home` all lie in `temp`.
class Registry : public vltest::SandboxTest {};

TEST_F(Registry, ValuesRoundTripThroughTheStoreFile) {
  {
    // This writer lives in its own scope, so it is gone before the file text is compared.
    vl::TRegistry reg;
    // Opening without create neither finds a key nor makes the store file.
    EXPECT_FALSE(reg.OpenKey(kKey, false));  // no store yet, no key
    EXPECT_FALSE(fs::exists(registry));
    // Opening with create makes the store file at once, before any value is written.
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    EXPECT_TRUE(fs::exists(registry));
    reg.WriteString("RootDir", "/opt/Verbolante/LX");
    reg.WriteString("Vendor", "0");
    // Value names ignore case. This write replaces the value of "Vendor" and keeps the first
    // spelling, giving "Vendor=1" rather than a second line.
    reg.WriteString("vendor", "1");  // the same value
  }
  // The file holds a header comment line, then the section named without its leading backslash,
  // then the values in the order they were first written.
  EXPECT_EQ(vltest::ReadFileText(registry),
            "; Verbolante registry store: keys and string values. Written by Verbolante Setup.\n"
            "[Software\\Verbolante\\Lexorium\\4.0]\nRootDir=/opt/Verbolante/LX\nVendor=1\n");
  vl::TRegistry reg;
  // Lookup ignores case in every part, accepts a path without the leading backslash, and ignores a
  // trailing backslash.
  ASSERT_TRUE(reg.OpenKey("software\\VERBOLANTE\\lexorium\\4.0\\", false));
  EXPECT_EQ(reg.ReadString("ROOTDIR"), "/opt/Verbolante/LX");
  EXPECT_EQ(reg.ReadString("Missing"), std::nullopt);
  EXPECT_FALSE(reg.OpenKey("\\Software\\Other", false));
  // A doubled backslash makes an empty part, so even opening with create fails.
  EXPECT_FALSE(reg.OpenKey("\\Software\\\\Empty", true));  // an empty part names no key
  // No leftovers; the lock file stays for the next writer.
  EXPECT_EQ(vl::ListDirectory(temp.Path()), (std::vector<std::string>{"home", "registry", "registry.lock"}));
}

// Writers in several processes at once lose nothing: each read-modify-replace holds the lock.
TEST_F(Registry, ConcurrentWritersLoseNoValue) {
  // 4 writers with 25 values each give 100 distinct names, and all of them must be present
  // afterwards.
  constexpr int kWriters = 4;
  constexpr int kValues = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    // Each child writes only its own names, such as W2V7 for writer 2 and value 7. A lost update
    // would therefore show up as one missing name.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      vl::TRegistry reg;
      // `_exit` skips exit handlers and static destructors, so nothing of the test process runs
      // again in the child. Status 1 marks an open that failed.
      if (!reg.OpenKey(kKey, true)) ::_exit(1);
      for (int v = 0; v < kValues; ++v)
        reg.WriteString("W" + std::to_string(w) + "V" + std::to_string(v), "x");
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // All children are reaped before reading, and each must have exited normally with status 0.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  vl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  for (int w = 0; w < kWriters; ++w) {
    for (int v = 0; v < kValues; ++v)
      EXPECT_EQ(reg.ReadString("W" + std::to_string(w) + "V" + std::to_string(v)), "x");
  }
  // A value deleted, and the key once it is empty.
  EXPECT_TRUE(reg.DeleteValue("W0V0"));
  EXPECT_EQ(reg.ReadString("W0V0"), std::nullopt);
  // 99 values remain under the key, so it is not deleted.
  EXPECT_FALSE(vl::TRegistry::DeleteKeyIfEmpty(kKey));
}

// Names and values hold the store's own syntax characters ([, ], =, ;), backslashes, percent
// signs, line breaks, control bytes and bytes above 127. One value is empty.
TEST_F(Registry, AnyTextSurvivesTheStore) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"Path", "/home/a b/%41 [x] ;y=z\\w"},
      {"Lines", "one\ntwo\r\nthree\t\x01\x7f"},
      {"Eight\xE9", "\xFF\xFE high bytes"},
      {"[Odd=Name;]", ""},
  };
  {
    vl::TRegistry reg;
    // The key name has brackets and "%20", which must come back exactly, not decoded.
    ASSERT_TRUE(reg.OpenKey("Key [1]\\%20", true));
    for (const auto& [name, value] : values) reg.WriteString(name, value);
  }
  vl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Key [1]\\%20", false));
  for (const auto& [name, value] : values) EXPECT_EQ(reg.ReadString(name), value) << name;
}

// Two handles on different keys write in turn. The test passes only if each write keeps what the
// other handle wrote in between.
TEST_F(Registry, OtherKeysAndValuesWrittenMeanwhileSurvive) {
  vl::TRegistry first;
  vl::TRegistry second;
  ASSERT_TRUE(first.OpenKey("A", true));
  ASSERT_TRUE(second.OpenKey("B", true));
  first.WriteString("x", "1");
  second.WriteString("y", "2");
  first.WriteString("z", "3");
  vl::TRegistry reader;
  // One reader reopens a second key after the first, so OpenKey can switch the key a handle points
  // at.
  ASSERT_TRUE(reader.OpenKey("B", false));
  EXPECT_EQ(reader.ReadString("y"), "2");
  ASSERT_TRUE(reader.OpenKey("A", false));
  EXPECT_EQ(reader.ReadString("x"), "1");
  EXPECT_EQ(reader.ReadString("z"), "3");
}

// The store has lines outside any section, an unclosed bracket, a line without '=', CRLF endings
// and no final newline. "[Good]" and "[good]" name the same key, so both of their values belong to
// it.
TEST_F(Registry, DamagedStoreIsReadLeniently) {
  vltest::WriteFileText(registry,
                        "garbage\n[Unclosed\nno=section\n[Good]\r\nv=1\r\nnot a value\n[good]\nw=2");
  vl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Good", true));
  EXPECT_EQ(reg.ReadString("v"), "1");
  EXPECT_EQ(reg.ReadString("w"), "2");
  // A write rewrites the store, and the values read leniently before it must remain afterwards.
  reg.WriteString("u", "3");
  EXPECT_EQ(reg.ReadString("v"), "1");
}

TEST_F(Registry, StoreThatCannotBeWrittenIsAKeyThatCannotBeOpened) {
  // The store path lies below a regular file, so its folder can never be created.
  vltest::WriteFileText(temp / "file", "");
  Set("VERBOLANTE_REGISTRY", temp / "file/registry");
  vl::TRegistry reg;
  EXPECT_FALSE(reg.OpenKey(kKey, true));
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  try {
    // With no key open, WriteString throws and names the value in the message.
    reg.WriteString("RootDir", "x");
    // This line is reached only if no exception was thrown.
    FAIL();
  } catch (const vl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to set data for 'RootDir'");
  }
}

TEST_F(Registry, StoreFolderIsCreated) {
  // Two missing folder levels must be made by opening with create.
  Set("VERBOLANTE_REGISTRY", temp / "deep/er/registry");
  vl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  EXPECT_TRUE(fs::exists(temp / "deep/er/registry"));
}

TEST(Locations, PerUserAndMachineWide) {
  struct Case {
    const char* name;
    bool privileged;
    std::vector<std::pair<std::string, std::string>> env;
    std::string registry, applications, programFiles;
  };
  const Case cases[] = {
      {"user, XDG defaults",
       false,
       {},
       "/home/u/.config/verbolante/registry",
       "/home/u/.local/share/applications",
       "/home/u/.local/share"},
      {"user, XDG set",
       false,
       {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d/"}},
       "/c/verbolante/registry",
       "/d/applications",
       "/d/"},
      {"user, relative XDG ignored",
       false,
       {{"XDG_CONFIG_HOME", "rel"}, {"XDG_DATA_HOME", ""}},
       "/home/u/.config/verbolante/registry",
       "/home/u/.local/share/applications",
       "/home/u/.local/share"},
      {"root",
       true,
       {{"XDG_DATA_HOME", "/d"}},
       "/var/lib/verbolante/registry",
       "/usr/local/share/applications",
       "/opt"},
      {"root, overrides",
       true,
       {{"VERBOLANTE_REGISTRY", "/t/reg"},
        {"VERBOLANTE_APPLICATIONS", "/t/apps"},
        {"VERBOLANTE_PROGRAM_FILES", "/t/pf"}},
       "/t/reg",
       "/t/apps",
       "/t/pf"},
      {"user, overrides",
       false,
       {{"VERBOLANTE_REGISTRY", "/t/reg"},
        {"VERBOLANTE_APPLICATIONS", "/t/apps"},
        {"VERBOLANTE_PROGRAM_FILES", "/t/pf"}},
       "/t/reg",
       "/t/apps",
       "/t/pf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The context reads variables only from the case table through GetEnv, so the real environment
    // cannot change the results.
    vl::posix::LocationContext context;
    context.Privileged = c.privileged;
    context.Home = "/home/u";
    context.GetEnv = [&](const std::string& name) -> std::optional<std::string> {
      for (const auto& [n, v] : c.env) {
        if (n == name) return v;
      }
      return std::nullopt;
    };
    // A relative or empty XDG value falls back to the home defaults. A privileged context ignores
    // XDG entirely. The VERBOLANTE_ overrides win in both modes. For example, XDG_DATA_HOME "/d/"
    // gives "/d/applications" but leaves the program files folder as "/d/".
    EXPECT_EQ(vl::posix::RegistryStorePath(context), c.registry);
    EXPECT_EQ(vl::posix::ApplicationsFolder(context), c.applications);
    EXPECT_EQ(vl::posix::ProgramFilesFolder(context), c.programFiles);
  }
}

}  // namespace
