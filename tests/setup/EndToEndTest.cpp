// The bundled demo setup as a process in a temporary home: the console front driven through stdin,
// unattended runs, side files, damaged payloads. Per-user runs go as a normal user (nobody, when the
// tests run as root); machine-wide runs name their places through the VERBOLANTE_* overrides, so no
// run writes outside the test's folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "setup/InstallLog.h"
#include "setup/Main.h"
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
    // The log describes every file as it is now, the uninstaller and the project among them.
    const std::optional<vl::InstallLog> log = vl::LoadInstallLog(vl::InstallLogPath(tool));
    ASSERT_TRUE(log.has_value());
    std::vector<std::string> logged;
    for (const vl::LoggedFile& file : log->Files) {
      logged.push_back(file.Path);
      const std::optional<vl::LoggedFile> now = vl::DescribeFile(file.Path);
      EXPECT_TRUE(now && now->Sha256 == file.Sha256 && now->Size == file.Size) << file.Path;
    }
    for (const std::string& path : {tool + "/uninstall", tool + "/lexor.exe", dictionary + "/demo.lxp"})
      EXPECT_NE(std::find(logged.begin(), logged.end(), path), logged.end()) << path;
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
  // The fixed message, then why.
  EXPECT_EQ(run.err.rfind("Verbolante Dictionary setup failed!\n", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("lexor.hlp"), std::string::npos) << run.err;
  EXPECT_EQ(Snapshot(work + "/machine"), before);
}

// A package of many files in many folders installs within a small allowance of open files (a
// system's usual one is 1,024): a run keeps no file or folder open for each file it has staged.
TEST_F(DemoSetup, ManyFilesInstallWithFewOpenFiles) {
  const std::string pkg = work + "/pkg";
  fs::copy_file(setuptest::BinaryDir() + "/src/setup/vlsetup", pkg);
  fs::copy_file(Package() + "/support.txt", work + "/pkg.lx1");
  fs::copy_file(setuptest::BinaryDir() + "/demo/dictionary.vla", work + "/pkg.lx2");
  const std::string tree = work + "/tree";
  std::vector<std::string> names;
  for (int folder = 0; folder < 150; ++folder) {
    for (int file = 0; file < 10; ++file) {
      names.push_back("f" + std::to_string(folder) + "/sub/file" + std::to_string(file) + ".txt");
      fs::create_directories(fs::path(tree + "/" + names.back()).parent_path());
      vltest::WriteFileText(tree + "/" + names.back(), "file " + names.back() + "\n");
    }
  }
  ASSERT_EQ(setuptest::RunProcess({setuptest::BinaryDir() + "/src/tools/vlarc/vlarc", "create",
                                   work + "/pkg.lx3", "-C", tree, "."},
                                  BaseEnv(), "", work)
                .exit,
            0);

  const RunResult run = setuptest::RunProcess(
      {"/bin/sh", "-c", "ulimit -n 512 && exec \"$0\" \"$@\"", pkg, "--unattended", "--no-open"},
      MachineEnv(), "", work);
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string tool = MachineWide().root + "/LX";
  for (const std::string& name : names) {
    ASSERT_EQ(vltest::ReadFileText(tool + "/" + name), "file " + name + "\n") << name;
  }
  const std::optional<vl::InstallLog> log = vl::LoadInstallLog(vl::InstallLogPath(tool));
  ASSERT_TRUE(log.has_value());
  size_t logged = 0;
  for (const vl::LoggedFile& file : log->Files) {
    if (file.Path.compare(0, tool.size() + 2, tool + "/f") != 0) continue;
    ++logged;
    const std::optional<vl::LoggedFile> now = vl::DescribeFile(file.Path);
    EXPECT_TRUE(now && now->Sha256 == file.Sha256 && now->Size == file.Size) << file.Path;
  }
  EXPECT_EQ(logged, names.size());
}

// An installation over an older one, stopped at each of its steps in turn.
class Upgrade : public DemoSetup {
 protected:
  // The demo installed machine-wide, then made older: a file replaced by an older one, a file
  // missing, a menu entry and a registry value of its own.
  void SetUp() override {
    DemoSetup::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(RunMachine({"--unattended", "--no-open"}).exit, 0);
    const Places m = MachineWide();
    tool = m.root + "/LX";
    vltest::WriteFileText(tool + "/readme.txt", "an older readme\n");
    fs::last_write_time(tool + "/readme.txt",
                        fs::last_write_time(tool + "/lexor.ini") - std::chrono::hours(24 * 900));
    fs::remove(tool + "/lexor.pdf");
    vltest::WriteFileText(m.applications + "/Verbolante/Lexorium.desktop", "an older entry\n");
    std::string store = vltest::ReadFileText(m.registry);
    store.replace(store.find("Vendor=0"), 8, "Vendor=7");
    vltest::WriteFileText(m.registry, store);
    fs::remove(m.registry + ".lock");
    old = State();
    CopyTree(work + "/machine", work + "/old");
  }
  // A copy of a folder with its files' dates and modes (into a new folder, or with "/." into the
  // contents of an existing one).
  static void CopyTree(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::system(("cp -a " + setuptest::ShellQuote(from) + " " + setuptest::ShellQuote(to)).c_str()),
              0);
  }
  // The machine folder as it was copied to from.
  void RestoreMachine(const std::string& from) {
    fs::remove_all(work + "/machine");
    CopyTree(from, work + "/machine");
  }
  // The killed run ended by the signal, and a normal run afterwards installs correctly, leaving
  // nothing of the killed run.
  void ExpectRecoveredAfter(const RunResult& killed) {
    // Died of the signal (the shell that ran it reports 128 + 9).
    ASSERT_TRUE(killed.exit == 137 || killed.exit == -1) << killed.exit << killed.err;
    const RunResult run = RunMachine({"--unattended", "--no-open"});
    ASSERT_EQ(run.exit, 0) << run.err;
    ExpectInstalled(MachineWide());
    ExpectNoLeftovers();
  }
  // Every file below the machine folder with its bytes and date; files of the run's own naming too.
  std::map<std::string, std::pair<vltest::Bytes, int64_t>> State() {
    std::map<std::string, std::pair<vltest::Bytes, int64_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(work + "/machine")) {
      const std::string name = e.path().filename().string();
      if (e.is_directory() || name == "registry.lock" || name == "lexor.log") continue;
      // The store is compared by content: putting a value back rewrites it.
      const int64_t date = name == "registry" ? 0 : e.last_write_time().time_since_epoch().count();
      files[e.path().string()] = {vltest::ReadFileBytes(e.path().string()), date};
    }
    return files;
  }
  void RestoreOld() { RestoreMachine(work + "/old"); }
  // No file of the run's own naming is left anywhere.
  void ExpectNoLeftovers() {
    for (const auto& e : fs::recursive_directory_iterator(work + "/machine")) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".vlsetup-"), std::string::npos) << e.path();
    }
  }
  RunResult RunWith(const std::string& variable, int step) {
    Environment env = MachineEnv();
    env.push_back({variable, std::to_string(step)});
    env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    return setuptest::RunProcess({setup, "--unattended", "--no-open"}, env, "", work);
  }

  std::string tool;
  std::map<std::string, std::pair<vltest::Bytes, int64_t>> old;
};

// A run told to fail at any of its steps (as on a full disk) leaves the older installation exactly
// as it was: every file with its date, the registry, the menu entries, the project; nothing of its
// own left over.
TEST_F(Upgrade, FailureAtAnyStepLeavesTheOlderInstallationAsItWas) {
  int failures = 0;
  for (int step = 1; step < 1000; ++step) {
    const RunResult run = RunWith("VLSETUP_TEST_FAIL_AT", step);
    if (run.exit == 0) break;
    ++failures;
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(run.exit, 1) << run.err;
    EXPECT_EQ(run.err.rfind("Verbolante Dictionary setup failed!\nNo space left on device", 0), 0u)
        << run.err;
    EXPECT_TRUE(State() == old);
    ExpectNoLeftovers();
  }
  EXPECT_GT(failures, 40);
  ExpectInstalled(MachineWide());
  std::printf("%d failed runs, each leaving the older installation as it was\n", failures);
}

// Killed at any of its steps, the run is finished or undone by the next run, which then ends with a
// correct installation and nothing of the killed run left over.
TEST_F(Upgrade, KillAtAnyStepThenANormalRunInstallsCorrectly) {
  int kills = 0;
  for (int step = 1; step < 1000; ++step) {
    RestoreOld();
    const RunResult killed = RunWith("VLSETUP_TEST_KILL_AT", step);
    if (killed.exit == 0) break;  // beyond the run's last step: every step has been tried
    ++kills;
    SCOPED_TRACE("killed at step " + std::to_string(step));
    ExpectRecoveredAfter(killed);
    if (HasFailure()) break;
  }
  EXPECT_GT(kills, 40);
  std::printf("%d kills, each followed by a correct installation\n", kills);
}

// A run killed while it recovers from an earlier killed run is recovered in turn: killed between
// replacing files (the journal records the swap, the commit is missing), then killed again at each
// line its recovery replays, a normal run still ends with a correct installation.
TEST_F(Upgrade, KillDuringTheRecoveryOfAKilledRunIsRecoveredInTurn) {
  const std::string journal = tool + "/.vlsetup-journal";
  // The first step at which the run has replaced a few files.
  std::vector<std::string> lines;
  for (int step = 10; step < 1000; step += 5) {
    RestoreOld();
    ASSERT_NE(RunWith("VLSETUP_TEST_KILL_AT", step).exit, 0)
        << "the run ended before its files were replaced";
    // Whole lines only: a last line without its line feed was never a step.
    lines = vl::SplitAt(vltest::ReadFileText(journal), '\n');
    lines.pop_back();
    const auto swap = std::find(lines.begin(), lines.end(), "SWAP");
    if (swap != lines.end() && lines.end() - swap > 4) break;
  }
  ASSERT_EQ(std::count(lines.begin(), lines.end(), "COMMIT"), 0);
  const std::string killed = work + "/killed";
  CopyTree(work + "/machine", killed);
  // Each line of the journal is one step of the recovery; the run's own steps come after them.
  for (size_t step = 1; step <= lines.size(); ++step) {
    SCOPED_TRACE("recovery killed at step " + std::to_string(step));
    RestoreMachine(killed);
    ExpectRecoveredAfter(RunWith("VLSETUP_TEST_KILL_AT", static_cast<int>(step)));
    if (HasFailure()) break;
  }
}

// A full disk, for real: the older installation on a small tmpfs that is filled up to a little free
// room, less each time than the run needs. Every such run fails saying so and leaves the older
// installation as it was; with the room the run needs, it installs.
TEST_F(Upgrade, FullDiskFailsTheRunAndChangesNothing) {
  const std::string machine = work + "/machine";
  const std::string disk = work + "/machine-disk";
  uintmax_t installed = 0;
  for (const auto& e : fs::recursive_directory_iterator(machine)) {
    if (e.is_regular_file()) installed += e.file_size();
  }
  // Room for the installation and a second copy of it (the staged files and the kept ones).
  const uintmax_t diskMiB = 3 * installed / (1024 * 1024) + 8;
  fs::rename(machine, disk);
  fs::create_directory(machine);
  const std::string mount =
      "mount -t tmpfs -o size=" + std::to_string(diskMiB) + "m vltest " + setuptest::ShellQuote(machine);
  if (std::system((mount + " 2>/dev/null").c_str()) != 0) {
    fs::remove(machine);
    fs::rename(disk, machine);
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the right to mount)";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { (void)std::system(("umount " + setuptest::ShellQuote(path)).c_str()); }
  } unmount{machine};
  CopyTree(disk + "/.", machine);
  old = State();
  const std::string filler = machine + "/filler";
  int failures = 0;
  // Free room from none, growing fourfold, to all the room there is.
  for (uintmax_t freeKiB = 0;; freeKiB = freeKiB == 0 ? 16 : 4 * freeKiB) {
    SCOPED_TRACE(std::to_string(freeKiB) + " KiB free");
    // Fill the disk, then give back the room to be left free.
    (void)std::system(
        ("dd if=/dev/zero of=" + setuptest::ShellQuote(filler) + " bs=64k 2>/dev/null").c_str());
    const auto full = fs::file_size(filler);
    fs::resize_file(filler, full - std::min(full, freeKiB * 1024));  // at last, all the room
    const RunResult run = RunMachine({"--unattended", "--no-open"});
    fs::remove(filler);
    if (run.exit == 0 || freeKiB * 1024 >= full) break;
    ++failures;
    ASSERT_EQ(run.exit, 1) << run.err;
    EXPECT_EQ(run.err.rfind("Verbolante Dictionary setup failed!\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_TRUE(State() == old);
    ExpectNoLeftovers();
    if (HasFailure()) break;
  }
  EXPECT_GT(failures, 3);
  ExpectInstalled(MachineWide());
  std::printf("%d runs on a full disk, each leaving the older installation as it was\n", failures);
}

// Short and relative folder names: what is recorded is a complete path.
TEST_F(DemoSetup, RelativeAndShortToolFoldersAreRecordedComplete) {
  for (const std::string folder : {"b", "./ab"}) {
    SCOPED_TRACE(folder);
    const RunResult run = RunMachine({"--unattended", "--no-open", "--tool-dir", folder});
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::string tool = work + "/" + (folder == "b" ? "b" : "ab") + "/LX";
    EXPECT_TRUE(fs::exists(tool + "/lexor.exe"));
    const std::string store = vltest::ReadFileText(MachineWide().registry);
    EXPECT_NE(store.find("RootDir=" + tool + "\n"), std::string::npos) << store;
    const std::string entry =
        vltest::ReadFileText(MachineWide().applications + "/Verbolante/Lexorium.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + tool + "/lexor.exe\"\n"), std::string::npos) << entry;
  }
  // A tool root folder that is a file says so.
  vltest::WriteFileText(work + "/plain", "x");
  const RunResult run = RunMachine({"--unattended", "--no-open", "--tool-dir", "plain"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(work + "/plain"), std::string::npos) << run.err;
  EXPECT_EQ(vltest::ReadFileText(work + "/plain"), "x");
}

// A second setup into the same folder while a run holds its journal leaves that run alone.
TEST_F(Upgrade, ASecondSetupLeavesARunInProgressAlone) {
  const std::string journal = tool + "/.vlsetup-journal";
  vltest::WriteFileText(journal, "BEGIN\n");
  fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  old = State();
  // "flock" holds the journal, as a run in progress does, while the second setup runs.
  const RunResult locked = setuptest::RunProcess({"flock", "-x", journal, setup, "--unattended", "--no-open"},
                                                 MachineEnv(), "", work);
  EXPECT_EQ(locked.exit, 1);
  EXPECT_NE(locked.err.find("Another setup is installing into " + tool), std::string::npos) << locked.err;
  EXPECT_TRUE(State() == old);
  // Once the run is gone, its journal is undone and the next run installs.
  const RunResult next = RunMachine({"--unattended", "--no-open"});
  EXPECT_EQ(next.exit, 0) << next.err;
  ExpectInstalled(MachineWide());
  ExpectNoLeftovers();
}

TEST_F(Upgrade, ReadOnlyTargetFailsTheRunAndChangesNothing) {
  fs::permissions(tool + "/readme.txt",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  old = State();
  const RunResult run = RunMachine({"--unattended", "--no-open"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("readme.txt"), std::string::npos) << run.err;
  EXPECT_TRUE(State() == old);
  ExpectNoLeftovers();
}

// Links planted below the tool folder are never followed: a folder link fails the run, and so does a
// link in the project file's place (kept, as a file newer than the package's, so the Deployed mark
// would have to go through it); nothing is written outside either time.
TEST_F(Upgrade, PlantedLinksAreNeverFollowed) {
  const std::string outside = work + "/outside";
  fs::create_directories(outside);
  vltest::WriteFileText(outside + "/secret", "keep\n");
  fs::remove_all(tool + "/data");
  fs::create_directory_symlink(outside, tool + "/data");
  const std::string project = MachineWide().root + "/Demo/demo.lxp";
  fs::remove(project);
  fs::create_symlink(outside + "/secret", project);
  old = State();
  const RunResult run = RunMachine({"--unattended", "--no-open"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(vl::ListDirectory(outside), std::vector<std::string>{"secret"});
  EXPECT_EQ(vltest::ReadFileText(outside + "/secret"), "keep\n");
  EXPECT_TRUE(State() == old);

  EXPECT_NE(run.err.find("data"), std::string::npos) << run.err;

  fs::remove(tool + "/data");
  old = State();
  const RunResult second = RunMachine({"--unattended", "--no-open"});
  EXPECT_EQ(second.exit, 1);
  EXPECT_NE(second.err.find("demo.lxp"), std::string::npos) << second.err;
  EXPECT_EQ(vltest::ReadFileText(outside + "/secret"), "keep\n");
  EXPECT_EQ(vl::ListDirectory(outside), std::vector<std::string>{"secret"});
  EXPECT_TRUE(State() == old);
  ExpectNoLeftovers();
}

// The data a setup program carries lie from the overlay's start (the footer's first field) to the
// end of the file. A sample of single-byte changes over that region: each one is refused by the
// start-up check (scripts/flip-sweep.sh tries every byte).
TEST_F(DemoSetup, DamagedProgramIsRefusedAtStartUpForEverySampledFlip) {
  const vltest::Bytes good = vltest::ReadFileBytes(setup);
  uint64_t start = 0;
  for (int i = 7; i >= 0; --i) start = start << 8 | good[good.size() - 32 + static_cast<size_t>(i)];
  ASSERT_LT(start, good.size());
  const RunResult intact = RunMachine({"--check"});
  EXPECT_EQ(intact.exit, 0) << intact.err;
  EXPECT_EQ(intact.out, setup + ": the data it carries are intact.\n");

  const size_t region = good.size() - start;
  constexpr size_t kSamples = 24;
  for (size_t i = 0; i < kSamples; ++i) {
    // Spread over the region, the last bytes (table and footer) always among them.
    const size_t pos = i + 1 == kSamples ? good.size() - 1 : start + region * i / kSamples + i * 7919 % 97;
    vltest::Bytes bad = good;
    bad[pos] ^= static_cast<uint8_t>(1 + i * 37 % 255);
    vltest::WriteFileBytes(setup, bad);
    EXPECT_EQ(RunMachine({"--check"}).exit, 1) << "byte " << pos;
  }

  // A damaged payload at a normal start: one message, exit 1, nothing written anywhere.
  vltest::Bytes bad = good;
  bad[start + region / 2] ^= 0x01;
  vltest::WriteFileBytes(setup, bad);
  const RunResult run = RunMachine({"--unattended", "--no-open"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, setup + vl::kDamagedProgramMiddle + "LEXORIUM" + vl::kDamagedProgramSuffix + "\n");
  EXPECT_FALSE(fs::exists(work + "/machine"));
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
