// The bundled demo setup installs, and its uninstaller (or the setup with --uninstall) removes, as
// processes in a temporary folder: machine-wide through the VERBOLANTE_* overrides, per user as a
// normal user (nobody, when the tests run as root). After an uninstall nothing of ours remains but
// the files the user changed and the tool's user files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "setup/ProcessSupport.h"

namespace {

namespace fs = std::filesystem;
using setuptest::Environment;
using setuptest::RunResult;

// Where one kind of run puts things.
struct Places {
  // The registry store file; ExpectRemoved reads it as text and searches it for the product's key
  // path.
  std::string registry;
  std::string menu;  // the Verbolante Start-menu folder
  std::string root;  // the tool root folder
  std::string Tool() const { return root + "/LX"; }
  std::string Uninstaller() const { return Tool() + "/uninstall"; }
};

// Each test gets a fresh work folder under the temporary folder, holding a copy of the built demo
// setup. Every run is a separate process with work as its current folder and an environment built
// here, so nothing reaches outside work.
class Uninstall : public vltest::TempDirTest {
 protected:
  void SetUp() override {
    work = temp / "work";
    fs::create_directories(work);
    fs::permissions(work, fs::perms::all);  // runs as nobody write here
    setup = work + "/verbolante-demo-setup";
    fs::copy_file(setuptest::BinaryDir() + "/demo/verbolante-demo-setup", setup);
  }

  // RunProcess inherits nothing, so PATH and LANG must be given here. HOME and the XDG folders
  // point into work/home, so per-user runs land there. Machine-wide runs add the VERBOLANTE_*
  // overrides, which redirect the registry, menu and program folders into work/machine.
  Environment Env(bool machine) const {
    Environment env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                    {"HOME", work + "/home"},
                    {"XDG_DATA_HOME", work + "/home/.local/share"},
                    {"XDG_CONFIG_HOME", work + "/home/.config"},
                    {"LANG", "C"}};
    if (machine) {
      env.push_back({"VERBOLANTE_REGISTRY", work + "/machine/registry"});
      env.push_back({"VERBOLANTE_APPLICATIONS", work + "/machine/applications"});
      env.push_back({"VERBOLANTE_PROGRAM_FILES", work + "/machine/opt"});
    }
    return env;
  }
  // Must agree with Env field by field. For example, machine-wide the tool root is
  // work/machine/opt/Verbolante, while per user it is work/home/.local/share/Verbolante; Tool()
  // then appends /LX.
  Places Where(bool machine) const {
    if (machine) {
      return {work + "/machine/registry", work + "/machine/applications/Verbolante",
              work + "/machine/opt/Verbolante"};
    }
    return {work + "/home/.config/verbolante/registry", work + "/home/.local/share/applications/Verbolante",
            work + "/home/.local/share/Verbolante"};
  }
  // Per-user runs go as a normal user where the tests run as root.
  bool AsNobody(bool machine) const { return !machine && ::geteuid() == 0; }

  RunResult Run(bool machine, const std::string& program, const std::vector<std::string>& args,
                const std::string& input = "") {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // The program path becomes argv[0], ahead of the caller's arguments.
    return setuptest::RunProcess(argv, Env(machine), input, work, AsNobody(machine));
  }
  RunResult Install(bool machine, std::vector<std::string> args = {}) {
    // The fixed options go first and the caller's follow: {"--log", f} becomes --unattended
    // --no-open --log f.
    args.insert(args.begin(), {"--unattended", "--no-open"});
    return Run(machine, setup, args);
  }

  // Every file below folder, relative to it.
  static std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    // A missing folder gives an empty set instead of throwing, so a check against {} still works
    // after the root is gone.
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      // Only files are listed; an empty folder left behind would not show up, which is why
      // ExpectRemoved checks the root separately.
      if (!e.is_directory()) files.insert(fs::relative(e.path(), folder).string());
    }
    return files;
  }

  // Nothing of ours remains but the files named (relative to the tool root folder), and the folders
  // that hold them.
  void ExpectRemoved(const Places& places, const std::set<std::string>& kept) {
    EXPECT_EQ(FilesBelow(places.root), kept);
    // The root must be gone only when nothing is kept; kept files keep the folders that hold them.
    if (kept.empty()) {
      EXPECT_FALSE(fs::exists(places.root));
    }
    EXPECT_FALSE(fs::exists(places.menu));
    const std::string store = vltest::ReadFileText(places.registry);
    // The product's key path appearing nowhere in the store counts as the registry entries being
    // removed.
    EXPECT_EQ(store.find("Verbolante\\Lexorium"), std::string::npos) << store;
  }

  std::string work, setup;
};

// The tool's user files, which the uninstaller keeps unless purging.
const std::set<std::string> kUserFiles{"LX/lexor.vll", "LX/lexor.vlm"};

TEST_F(Uninstall, InstallsTheUninstallerAndItsMenuEntryAndRecordsTheRun) {
  const Places places = Where(true);
  const std::string runLog = work + "/install-run.log";
  ASSERT_EQ(Install(true, {"--log", runLog}).exit, 0);
  EXPECT_TRUE(fs::is_regular_file(places.Uninstaller()));
  // The uninstaller must be executable by its owner, because the menu entry runs it directly.
  EXPECT_NE(fs::status(places.Uninstaller()).permissions() & fs::perms::owner_exec, fs::perms::none);
  const std::string entry = vltest::ReadFileText(places.menu + "/Uninstall Lexorium.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + places.Uninstaller() + "\"\n"), std::string::npos) << entry;
  // The uninstaller carries no payload: the setup's own program, not the package.
  EXPECT_LT(fs::file_size(places.Uninstaller()), fs::file_size(setup));

  const std::string log = vltest::ReadFileText(places.Tool() + "/install.log");
  // rfind with start 0 only matches at position 0, so this checks that the log begins with the
  // header line.
  EXPECT_EQ(log.rfind("Verbolante install log 1\n", 0), 0u);
  // Each line is searched for anywhere in the log. Lines that start with a tab match only the end
  // of a log line, so whatever fields come before the path are not checked.
  for (const std::string& line :
       {"\t" + places.root + "/Demo/demo.lxp\n", "\t" + places.Tool() + "/uninstall\n",
        "folder\t" + places.root + "\n", "folder\t" + places.Tool() + "/data\n",
        "value\t\\Software\\Verbolante\\Lexorium\\4.0\tRootDir\t" + places.Tool() + "\n",
        "menu-folder\t" + places.menu + "\n", "\t" + places.menu + "/Uninstall Lexorium.desktop\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  const std::string record = vltest::ReadFileText(runLog);
  for (const std::string& line : std::vector<std::string>{
           "Wrote " + places.Tool() + "/readme.txt\n", "Message: Verbolante Dictionary setup complete.\n",
           "Registry value \\Software\\Verbolante\\Lexorium\\4.0\\Vendor = 0\n", "Outcome: success\n"}) {
    EXPECT_NE(record.find(line), std::string::npos) << line << record;
  }

  // A second run replaces and keeps, and says so; the log still lists every file once.
  vltest::WriteFileText(places.Tool() + "/lexor.vll", "my words");
  // Before this second run the user file lexor.vll was overwritten, so the install must keep it
  // and report that.
  ASSERT_EQ(Install(true, {"--log", runLog}).exit, 0);
  const std::string again = vltest::ReadFileText(runLog);
  EXPECT_NE(again.find("Replaced " + places.Tool() + "/readme.txt\n"), std::string::npos) << again;
  EXPECT_NE(again.find("Kept " + places.Tool() + "/lexor.vll: the user's own file, never replaced\n"),
            std::string::npos);
  const std::string merged = vltest::ReadFileText(places.Tool() + "/install.log");
  // Equal first and last positions mean readme.txt appears at most once; a second entry added by
  // the second run would make them differ.
  EXPECT_EQ(merged.find("readme.txt\n"), merged.rfind("readme.txt\n"));
  EXPECT_NE(merged.find("lexor.vll\n"), std::string::npos);  // from the first run
}

TEST_F(Uninstall, RemovesEverythingButChangedAndUserFilesMachineWideAndPerUser) {
  // As root, the per-user half can only run as nobody via setpriv, so without setpriv the whole
  // test is skipped.
  if (::geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no setpriv";
  // Both kinds of run share one work folder; their places do not overlap, so the second check is
  // not disturbed by the first.
  for (const bool machine : {true, false}) {
    SCOPED_TRACE(machine ? "machine-wide" : "per user");
    const Places places = Where(machine);
    ASSERT_EQ(Install(machine).exit, 0);
    // Changing an installed file after the install turns it into a changed file, which the
    // uninstaller must keep and list.
    vltest::WriteFileText(places.Tool() + "/readme.txt", "my notes");
    const RunResult run = Run(machine, places.Uninstaller(), {"--unattended"});
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
    EXPECT_NE(
        run.out.find("Lexorium and the dictionary were removed from your computer.\n\nKept, changed since "
                     "they were installed:\n  " +
                     places.Tool() + "/readme.txt\n"),
        std::string::npos)
        << run.out;
    ExpectRemoved(places, {"LX/readme.txt", "LX/lexor.vll", "LX/lexor.vlm"});
  }
}

TEST_F(Uninstall, InstallTwiceThenTheSetupUninstallsAndPurges) {
  const Places places = Where(true);
  ASSERT_EQ(Install(true).exit, 0);
  // Installing twice merges the logs; the uninstall must still find everything from both runs.
  ASSERT_EQ(Install(true).exit, 0);
  const std::string runLog = work + "/uninstall-run.log";
  const RunResult run = Run(true, setup, {"--uninstall", "--unattended", "--purge", "--log", runLog});
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  // With --purge even the user files go, so nothing is kept and the tool root itself must be gone.
  ExpectRemoved(places, {});
  const std::string record = vltest::ReadFileText(runLog);
  for (const std::string& line : std::vector<std::string>{
           "Removed " + places.Tool() + "/lexor.vll\n", "Removed folder " + places.root + "\n",
           "Removed registry key \\Software\\Verbolante\\Lexorium\\4.0\n", "Outcome: removed\n"}) {
    EXPECT_NE(record.find(line), std::string::npos) << line << record;
  }
  // Nothing left to remove.
  const RunResult again = Run(true, setup, {"--uninstall", "--unattended"});
  // A second uninstall finds no log and fails with exit 1 and exactly this message.
  EXPECT_EQ(again.exit, 1);
  EXPECT_EQ(again.err, "No installation of Lexorium was found.\n");
}

TEST_F(Uninstall, ConsoleAsksFirstAndNoKeepsEverything) {
  const Places places = Where(true);
  ASSERT_EQ(Install(true).exit, 0);
  const std::set<std::string> before = FilesBelow(places.root);
  // The single "n" line answers the first question with no; exit code 3 marks the declined run.
  RunResult run = Run(true, places.Uninstaller(), {"--console"}, "n\n");
  EXPECT_EQ(run.exit, 3) << run.out << run.err;
  EXPECT_NE(run.out.find("[Question] Remove Lexorium and the dictionary from your computer?"),
            std::string::npos)
      << run.out;
  // The declined run must have changed no file and left the menu entries in place.
  EXPECT_EQ(FilesBelow(places.root), before);
  EXPECT_TRUE(fs::exists(places.menu + "/Lexorium.desktop"));

  run = Run(true, places.Uninstaller(), {"--console"}, "\n\n");  // Yes, then OK
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Removing files..."), std::string::npos);
  EXPECT_NE(run.out.find("[Information] Lexorium and the dictionary were removed from your computer."),
            std::string::npos)
      << run.out;
  ExpectRemoved(places, kUserFiles);
}

TEST_F(Uninstall, AStoppedUninstallCompletesOnTheNextRun) {
  const Places places = Where(true);
  // Stopped half-way by hand: some files, a menu entry and a registry value already gone.
  ASSERT_EQ(Install(true).exit, 0);
  // These three removals imitate an uninstall that stopped part-way; the next run must skip what
  // is already missing and still finish.
  fs::remove(places.root + "/Demo/demo.lxd");
  fs::remove_all(places.Tool() + "/data");
  fs::remove(places.menu + "/Lexorium.desktop");
  RunResult run = Run(true, places.Uninstaller(), {"--unattended"});
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  ExpectRemoved(places, kUserFiles);

  // Killed at whatever moment: the next run finishes the work.
  for (const int delay : {0, 30, 60, 120}) {
    SCOPED_TRACE(delay);
    ASSERT_EQ(Install(true).exit, 0);
    // RunProcess cannot be used here because the test needs the pid to kill the process. exec
    // makes sh become env and then the uninstaller, so SIGKILL hits the uninstaller itself.
    // Without -i, env passes on the test's own environment plus these overrides.
    const std::string command =
        "cd " + setuptest::ShellQuote(work) +
        " && exec env VERBOLANTE_REGISTRY=" + setuptest::ShellQuote(places.registry) +
        " VERBOLANTE_APPLICATIONS=" + setuptest::ShellQuote(work + "/machine/applications") +
        " VERBOLANTE_PROGRAM_FILES=" + setuptest::ShellQuote(work + "/machine/opt") + " " +
        setuptest::ShellQuote(places.Uninstaller()) + " --unattended >/dev/null 2>&1";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A killed run may already have removed the uninstaller; in that case there is nothing to
    // finish, and ExpectRemoved checks that the work was complete.
    if (fs::exists(places.Uninstaller())) {
      run = Run(true, places.Uninstaller(), {"--unattended"});
      EXPECT_EQ(run.exit, 0) << run.out << run.err;
    }
    ExpectRemoved(places, kUserFiles);
  }
}

TEST_F(Uninstall, AFileThatCannotBeRemovedIsNamedAndTheNextRunFinishes) {
  if (::geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no setpriv";
  const Places places = Where(false);
  ASSERT_EQ(Install(false).exit, 0);
  // A folder the uninstaller may not change: its files cannot be deleted.
  const std::string data = places.Tool() + "/data";
  // Deleting a file needs write permission on its folder, so every file in data becomes
  // undeletable. Root would ignore the mode, which is why this is a per-user run, done as nobody
  // under root.
  fs::permissions(data, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  RunResult run = Run(false, places.Uninstaller(), {"--unattended"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("Lexorium could not be removed completely.\n\nNot removed:\n  " + data +
                         "/grammar.dat: Permission denied"),
            std::string::npos)
      << run.err;
  // The rest went; the log and the uninstaller stay for the next run.
  EXPECT_FALSE(fs::exists(places.Tool() + "/readme.txt"));
  // The log and the uninstaller must outlive a partial run, so a later run knows what is left to
  // remove.
  EXPECT_TRUE(fs::exists(places.Tool() + "/install.log"));
  ASSERT_TRUE(fs::exists(places.Uninstaller()));

  // Restoring owner write lets the next run delete the remaining files in data.
  fs::permissions(data, fs::perms::owner_write, fs::perm_options::add);
  run = Run(false, places.Uninstaller(), {"--unattended"});
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  ExpectRemoved(places, kUserFiles);
}

TEST_F(Uninstall, ADamagedLogRemovesNothing) {
  const Places places = Where(true);
  ASSERT_EQ(Install(true).exit, 0);
  const std::set<std::string> before = FilesBelow(places.root);
  // The three damages are a missing header, a file line whose fields are malformed, and a folder
  // line with a relative path.
  for (const std::string& damage :
       {std::string("not a log\n"), std::string("Verbolante install log 1\nfile\t1\tzz\t/x\n"),
        std::string("Verbolante install log 1\nfolder\trelative\n")}) {
    SCOPED_TRACE(damage);
    vltest::WriteFileText(places.Tool() + "/install.log", damage);
    const RunResult run = Run(true, places.Uninstaller(), {"--unattended"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err.rfind("The install log is damaged at line ", 0), 0u) << run.err;
    // The log is rejected before anything is removed: every file is still in place after each
    // damaged run.
    EXPECT_EQ(FilesBelow(places.root), before);
  }
}

TEST_F(Uninstall, OptionsOfTheUninstaller) {
  const Places places = Where(true);
  ASSERT_EQ(Install(true).exit, 0);
  RunResult run = Run(true, places.Uninstaller(), {"--help"});
  EXPECT_EQ(run.exit, 0);
  EXPECT_NE(run.out.find("--purge"), std::string::npos);
  // Each argument list is a usage error, giving exit 2 and a pointer to the help; args[0] only
  // labels the failure.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--tool-dir", "/x"}, {"--unattended", "--no-open"}, {"--log"}}) {
    run = Run(true, places.Uninstaller(), args);
    EXPECT_EQ(run.exit, 2) << args[0];
    EXPECT_NE(run.err.find("see 'uninstall --help'"), std::string::npos) << run.err;
  }
  // The setup refuses --purge without --uninstall, and the refused run leaves the uninstaller in
  // place.
  run = Run(true, setup, {"--purge", "--unattended"});
  EXPECT_EQ(run.exit, 2);
  EXPECT_NE(run.err.find("--purge needs --uninstall"), std::string::npos);
  EXPECT_TRUE(fs::exists(places.Uninstaller()));
}

}  // namespace
