// The bundled demo setup as a process in a temporary home: the console front driven through stdin,
// unattended runs, side files, damaged payloads. Per-user runs go as a normal user (nobody, when the
// tests run as root); machine-wide runs name their places through the VERBOLANTE_* overrides, so no
// run writes outside the test's folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "setup/ProcessSupport.h"

namespace {

namespace fs = std::filesystem;
using setuptest::Environment;
using setuptest::RunResult;

std::string DemoSetupPath() {
  return setuptest::BinaryDir() + "/demo/verbolante-demo-setup";
}
std::string Package() {
  return setuptest::SourceDir() + "/demo/package";
}

vl::DirectoryList Directory(const std::string& archive) {
  vl::TFileStream stream(archive, vl::TFileMode::fmOpenRead);
  vl::TCompress compress;
  vl::DirectoryList list;
  compress.ReadArchiveDirectory(stream, list);
  return list;
}

// Where one kind of run puts things.
struct Places {
  std::string registry;
  std::string applications;
  std::string root;  // the default tool root folder
};

class DemoSetup : public vltest::TempDirTest {
 protected:
  void SetUp() override {
    work = temp / "work";
    fs::create_directories(work);
    // Runs as nobody must be able to write here.
    fs::permissions(work, fs::perms::all);
    home = work + "/home";
    setup = work + "/verbolante-demo-setup";
    fs::copy_file(DemoSetupPath(), setup);
    asNobody = ::geteuid() == 0;
    if (asNobody && std::system("command -v setpriv >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "running as root without setpriv: cannot run the setup as a normal user";
    }
  }

  Environment BaseEnv() const {
    return {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"HOME", home},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"LANG", "C"}};
  }
  Places PerUser() const {
    return {home + "/.config/verbolante/registry", home + "/.local/share/applications",
            home + "/.local/share/Verbolante"};
  }
  Places MachineWide() const {
    return {work + "/machine/registry", work + "/machine/applications", work + "/machine/opt/Verbolante"};
  }
  Environment MachineEnv() const {
    Environment env = BaseEnv();
    env.push_back({"VERBOLANTE_REGISTRY", work + "/machine/registry"});
    env.push_back({"VERBOLANTE_APPLICATIONS", work + "/machine/applications"});
    env.push_back({"VERBOLANTE_PROGRAM_FILES", work + "/machine/opt"});
    return env;
  }

  // A machine-wide run (the overrides), as whoever runs the tests.
  RunResult RunMachine(const std::vector<std::string>& args, const std::string& input = "",
                       const std::string& program = "") {
    std::vector<std::string> argv{program.empty() ? setup : program};
    argv.insert(argv.end(), args.begin(), args.end());
    return setuptest::RunProcess(argv, MachineEnv(), input, work);
  }
  // A per-user run: a normal user with the XDG places only.
  RunResult RunUser(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{setup};
    argv.insert(argv.end(), args.begin(), args.end());
    return setuptest::RunProcess(argv, BaseEnv(), input, work, asNobody);
  }

  // Every file of both payloads is installed byte for byte with its date, the project is marked,
  // the registry and the menu entries are there.
  void ExpectInstalled(const Places& places) {
    const std::string dictionary = places.root + "/Demo";
    const std::string tool = places.root + "/LX";
    for (const vl::DirectoryItem& item : Directory(setuptest::BinaryDir() + "/demo/dictionary.vla")) {
      SCOPED_TRACE(item.Name);
      const std::string installed = dictionary + "/" + vl::ArchiveNameToPath(item.Name);
      if (item.Name == "demo.lxp") continue;
      EXPECT_EQ(vltest::ReadFileBytes(installed),
                vltest::ReadFileBytes(Package() + "/dictionary/" + item.Name));
      EXPECT_EQ(vl::FindFileDosTime(installed), item.Info.FileDate);
    }
    const vl::DirectoryList toolEntries = Directory(setuptest::BinaryDir() + "/demo/lexorium.vla");
    EXPECT_EQ(toolEntries.size(), 16u);
    for (const vl::DirectoryItem& item : toolEntries) {
      SCOPED_TRACE(item.Name);
      const std::string name = vl::ArchiveNameToPath(item.Name);
      const std::string source =
          name == "lexor.exe" ? setuptest::BinaryDir() + "/demo/lexor" : Package() + "/lexorium/" + name;
      EXPECT_EQ(vltest::ReadFileBytes(tool + "/" + name), vltest::ReadFileBytes(source));
      EXPECT_EQ(vl::FindFileDosTime(tool + "/" + name), item.Info.FileDate);
    }
    // The project: "Deployed=1" at the end of [Project], every other byte as shipped.
    std::string project = vltest::ReadFileText(Package() + "/dictionary/demo.lxp");
    project.insert(project.find("Target=Latin\r\n") + 14, "Deployed=1\r\n");
    EXPECT_EQ(vltest::ReadFileText(dictionary + "/demo.lxp"), project);

    const std::string store = vltest::ReadFileText(places.registry);
    EXPECT_NE(store.find("[Software\\Verbolante\\Lexorium\\4.0]\nRootDir=" + tool + "\nVendor=0\n"),
              std::string::npos)
        << store;
    EXPECT_EQ(vl::ListDirectory(places.applications + "/Verbolante"),
              (std::vector<std::string>{"Lexorium User's Manual.desktop", "Lexorium.desktop",
                                        "Translator's Manual.desktop", "Uninstall Lexorium.desktop"}));
    // Beside the tool: the uninstaller and the install log.
    EXPECT_TRUE(fs::is_regular_file(tool + "/uninstall"));
    EXPECT_TRUE(fs::is_regular_file(tool + "/install.log"));
    const std::string entry = vltest::ReadFileText(places.applications + "/Verbolante/Lexorium.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + tool + "/lexor.exe\"\n"), std::string::npos) << entry;
  }

  // The lines of the demo tool's log, once it has written one.
  std::string ToolLog(const Places& places) {
    const std::string log = places.root + "/LX/lexor.log";
    for (int i = 0; i < 400 && vltest::ReadFileText(log).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return vltest::ReadFileText(log);
  }

  std::map<std::string, vltest::Bytes> Snapshot(const std::string& folder) {
    std::map<std::string, vltest::Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_regular_file() && e.path().filename() != "lexor.log")
        files[e.path().string()] = vltest::ReadFileBytes(e.path().string());
    }
    return files;
  }

  std::string work, home, setup;
  bool asNobody = false;
};

TEST_F(DemoSetup, ConsoleFrontInstallsForAUser) {
  const RunResult run = RunUser({}, "\n\n\n\n");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  for (const char* text :
       {"== Verbolante Dictionary Setup - Welcome ==", "Description: English-Latin demo dictionary",
        "== Verbolante Dictionary Setup - Lexorium ==", "== Verbolante Dictionary Setup - Dictionary ==",
        "Installing files...", "[Information] Verbolante Dictionary setup complete."}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  const Places places = PerUser();
  ExpectInstalled(places);
  EXPECT_NE(ToolLog(places).find("\t" + places.root + "/Demo/demo.lxp\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(work + "/machine"));
}

TEST_F(DemoSetup, UnattendedInstallsMachineWide) {
  const RunResult run = RunMachine({"--unattended"});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Verbolante Dictionary setup complete."), std::string::npos);
  const Places places = MachineWide();
  ExpectInstalled(places);
  EXPECT_NE(ToolLog(places).find("\t" + places.root + "/Demo/demo.lxp\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(home + "/.local/share/Verbolante"));
}

TEST_F(DemoSetup, SecondRunKeepsUserFilesAndObeysTheNewerFileAnswer) {
  ASSERT_EQ(RunMachine({"--unattended", "--no-open"}).exit, 0);
  const std::string tool = MachineWide().root + "/LX";
  vltest::WriteFileText(tool + "/lexor.vll", "my word list");
  vltest::WriteFileText(tool + "/lexor.vlm", "my module");
  const std::string readme = tool + "/readme.txt";
  auto makeNewer = [&] {
    vltest::WriteFileText(readme, "my notes");
    fs::last_write_time(readme, fs::file_time_type::clock::now() + std::chrono::hours(1));
  };
  makeNewer();
  const std::string question = "[Question] The current " + readme +
                               " is newer than the file to be installed!\nOverwrite the current file?";
  // The marked project is newer than the package's too: it is asked about first.
  RunResult run = RunMachine({"--console"}, "\n\no\nn\n\nn\nn\n\n");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(question), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("demo.lxp is newer than the file to be installed!"), std::string::npos);
  EXPECT_EQ(vltest::ReadFileText(readme), "my notes");

  run = RunMachine({}, "\n\no\nn\n\nn\n\n\n");  // Enter: Yes
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(question), std::string::npos);
  EXPECT_EQ(vltest::ReadFileText(readme), vltest::ReadFileText(Package() + "/lexorium/readme.txt"));

  // Unattended: kept unless asked to overwrite.
  makeNewer();
  ASSERT_EQ(RunMachine({"--unattended", "--no-open"}).exit, 0);
  EXPECT_EQ(vltest::ReadFileText(readme), "my notes");
  ASSERT_EQ(RunMachine({"--unattended", "--no-open", "--overwrite-newer"}).exit, 0);
  EXPECT_EQ(vltest::ReadFileText(readme), vltest::ReadFileText(Package() + "/lexorium/readme.txt"));

  // The user's own files were never replaced, nor asked about.
  EXPECT_EQ(vltest::ReadFileText(tool + "/lexor.vll"), "my word list");
  EXPECT_EQ(vltest::ReadFileText(tool + "/lexor.vlm"), "my module");
  EXPECT_EQ(run.out.find("lexor.vl"), std::string::npos);
}

TEST_F(DemoSetup, EarlierInstallationIsUpgradedInPlace) {
  // The customary Windows forms, in any letter case.
  ASSERT_EQ(RunMachine({"/Silent", "--no-open", "/dir=" + work + "/custom"}).exit, 0);
  const RunResult run = RunMachine({"--unattended", "--no-open"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Installing the dictionary into " + work + "/custom/Demo and Lexorium into " + work +
                         "/custom/LX"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(MachineWide().root));
}

TEST_F(DemoSetup, CancelInstallsNothing) {
  for (const char* input : {"q\n", "\n\n\x1b\n", ""}) {
    SCOPED_TRACE(input);
    const RunResult run = RunMachine({}, input);
    EXPECT_EQ(run.exit, 3) << run.out << run.err;
    EXPECT_FALSE(fs::exists(work + "/machine"));
  }
}

TEST_F(DemoSetup, SupportRecordMissingOrInvalid) {
  const std::string pkg = work + "/pkg";
  fs::copy_file(setuptest::BinaryDir() + "/src/setup/vlsetup", pkg);
  RunResult run = RunMachine({}, "\n", pkg);
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.out.find("[Error] " + work + "/pkg.lx1 file is missing!"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("== "), std::string::npos);  // no page shown
  run = RunMachine({"--unattended"}, "", pkg);
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, work + "/pkg.lx1 file is missing!\n");

  vltest::WriteFileText(work + "/pkg.lx1", "only\tfour\tfields\there\n");
  run = RunMachine({"--unattended"}, "", pkg);
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, "Invalid support data!\n");
  EXPECT_FALSE(fs::exists(work + "/machine"));
}

TEST_F(DemoSetup, SideFilesStandInForAbsentResourcesAndNeverForPresentOnes) {
  // The bundled setup ignores side files, even a bad record.
  vltest::WriteFileText(work + "/verbolante-demo-setup.lx1", "bad");
  ASSERT_EQ(RunMachine({"--unattended", "--no-open"}).exit, 0);
  // The bare program with its three side files installs the same package.
  const std::string pkg = work + "/pkg";
  fs::copy_file(setuptest::BinaryDir() + "/src/setup/vlsetup", pkg);
  fs::copy_file(Package() + "/support.txt", work + "/pkg.lx1");
  fs::copy_file(setuptest::BinaryDir() + "/demo/dictionary.vla", work + "/pkg.lx2");
  fs::copy_file(setuptest::BinaryDir() + "/demo/lexorium.vla", work + "/pkg.lx3");
  const RunResult run = RunMachine({"--unattended", "--tool-dir", work + "/side"}, "", pkg);
  ASSERT_EQ(run.exit, 0) << run.err;
  Places places = MachineWide();
  places.root = work + "/side";
  ExpectInstalled(places);
}

TEST_F(DemoSetup, DamagedPayloadFailsAndLeavesEarlierFilesIntact) {
  const std::string pkg = work + "/pkg";
  fs::copy_file(setuptest::BinaryDir() + "/src/setup/vlsetup", pkg);
  fs::copy_file(Package() + "/support.txt", work + "/pkg.lx1");
  fs::copy_file(setuptest::BinaryDir() + "/demo/dictionary.vla", work + "/pkg.lx2");
  const std::string archive = setuptest::BinaryDir() + "/demo/lexorium.vla";
  fs::copy_file(archive, work + "/pkg.lx3");
  ASSERT_EQ(RunMachine({"--unattended", "--no-open"}, "", pkg).exit, 0);
  const auto before = Snapshot(work + "/machine");

  // Damage the data of the sixth entry (lexor.hlp; the fifth is a user file, never rewritten).
  const vl::DirectoryList entries = Directory(archive);
  const vl::DirectoryItem& victim = entries.at(5);
  ASSERT_EQ(victim.Name, "lexor.hlp");
  vltest::Bytes bytes = vltest::ReadFileBytes(archive);
  const size_t pos = static_cast<size_t>(victim.Info.HeaderPosition) + 25 + victim.Name.size() +
                     static_cast<size_t>(victim.Info.CompressedSize) / 2;
  bytes.at(pos) ^= 0x5A;
  vltest::WriteFileBytes(work + "/pkg.lx3", bytes);
  const RunResult run = RunMachine({"--unattended", "--no-open"}, "", pkg);
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, "Verbolante Dictionary setup failed!\n");
  EXPECT_EQ(Snapshot(work + "/machine"), before);
}

TEST_F(DemoSetup, OptionsHelpVersionAndUsage) {
  // Help wins wherever it stands, whatever else the command line holds.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--bogus", "-h"}}) {
    const RunResult help = RunMachine(args);
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.out.rfind("Usage: vlsetup", 0), 0u);
  }
  RunResult run = RunMachine({"--version"});
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.out.rfind("vlsetup ", 0), 0u);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                               {"--tool-dir", "/x"},
                                               {"--unattended", "--tool-dir"},
                                               {"--console", "--unattended"},
                                               {"--unattended", "--no-open=1"},
                                               {"/SILENT", "/DIR="},
                                               {"--unattended", "x"}}) {
    run = RunMachine(args);
    EXPECT_EQ(run.exit, 2) << args[0];
    EXPECT_NE(run.err.find("see 'vlsetup --help'"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(work + "/machine"));
}

}  // namespace
