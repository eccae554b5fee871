// The bundled demo setup in its GTK window on a private X server (Xvfb), driven with keyboard input
// through xdotool: the pages and their captions, Install, the messages, the overwrite question,
// Cancel by Escape, and the choice between the GTK and the terminal front. Every run has its own
// home, XDG folders and Verbolante places below the test's folder. Screenshots of the pages go to
// screenshots/ in the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "setup/GtkTestSupport.h"

namespace {

namespace fs = std::filesystem;
using gtktest::Process;
using setuptest::Environment;
using setuptest::RunResult;

constexpr const char* kAppTitle = "Verbolante Dictionary Setup";
constexpr const char* kPrefix = "Verbolante Dictionary Setup - ";
constexpr auto kExitLimit = std::chrono::seconds(60);

class GtkWizard : public vltest::TempDirTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!gtktest::HaveTool(tool)) {
        std::cerr << "\n*** SKIPPED: the GTK front's window tests need " << tool
                  << " (scripts/install-deps.sh installs xvfb and xdotool) ***\n\n";
        GTEST_SKIP() << tool << " is not installed";
      }
    }
    work = temp / "work";
    fs::create_directories(work + "/run");
    fs::permissions(work + "/run", fs::perms::owner_all);  // XDG_RUNTIME_DIR must be private
    xvfb = std::make_unique<gtktest::Xvfb>(work);
    ASSERT_FALSE(xvfb->Display().empty())
        << "Xvfb did not start: " << vltest::ReadFileText(work + "/xvfb.err");
    setup = work + "/verbolante-demo-setup";
    fs::copy_file(setuptest::BinaryDir() + "/demo/verbolante-demo-setup", setup);
    root = work + "/programs/Verbolante";
  }

  void TearDown() override {
    if (HasFailure() && xvfb && !xvfb->Display().empty()) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      Shot("root", std::string("failure-") + info->name());
    }
    app.reset();
    xvfb.reset();
  }

  // Everything the setup (and the tools) see: nothing of the caller's environment.
  Environment Env() const {
    return {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"DISPLAY", xvfb->Display()},
            {"HOME", work + "/home"},
            {"XDG_DATA_HOME", work + "/home/.local/share"},
            {"XDG_CONFIG_HOME", work + "/home/.config"},
            {"XDG_CACHE_HOME", work + "/home/.cache"},
            {"XDG_RUNTIME_DIR", work + "/run"},
            {"VERBOLANTE_REGISTRY", work + "/registry"},
            {"VERBOLANTE_APPLICATIONS", work + "/applications"},
            {"VERBOLANTE_PROGRAM_FILES", work + "/programs"},
            {"LEXOR_DEMO_LOG", work + "/lexor.log"},
            {"LANG", "C.UTF-8"},
            // No accessibility bus and no settings daemon on a bare X server.
            {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"}};
  }

  void Start(const std::vector<std::string>& args = {}, const std::string& program = "") {
    std::vector<std::string> argv{program.empty() ? setup : program};
    argv.insert(argv.end(), args.begin(), args.end());
    app = std::make_unique<Process>(argv, Env(), work, work + "/out", work + "/err");
  }

  // The setup's exit status; its output goes with a failure.
  int Exit() {
    const int status = app->Wait(kExitLimit);
    if (status != 0) std::cerr << "setup stdout:\n" << Out() << "\nsetup stderr:\n" << Err() << '\n';
    return status;
  }
  std::string Out() const { return vltest::ReadFileText(work + "/out"); }
  std::string Err() const { return vltest::ReadFileText(work + "/err"); }

  RunResult Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"timeout", "20", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return setuptest::RunProcess(argv, Env(), "", work);
  }

  // The first visible window titled exactly so, once there is one.
  std::string WaitWindow(const std::string& title) {
    const RunResult found =
        Xdo({"search", "--sync", "--onlyvisible", "--name", gtktest::ExactPattern(title)});
    const std::string id = found.out.substr(0, found.out.find('\n'));
    EXPECT_FALSE(id.empty()) << "no window '" << title << "' appeared: " << found.err << "\nsetup stderr:\n"
                             << Err();
    return id;
  }

  // Keys typed into the window: it gets the keyboard focus first (there is no window manager).
  void Keys(const std::string& window, const std::vector<std::string>& keys) {
    std::vector<std::string> args{"windowfocus", "--sync", window, "key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    const RunResult typed = Xdo(args);
    EXPECT_EQ(typed.exit, 0) << typed.err;
  }

  // The next visible window with the application's title other than the given one (the message that
  // follows a question, in a window of its own).
  std::string WaitOtherMessage(const std::string& other) {
    std::string message;
    for (int i = 0; i < 400; ++i) {
      const RunResult found = Xdo({"search", "--onlyvisible", "--name", gtktest::ExactPattern(kAppTitle)});
      message = found.out.substr(0, found.out.find('\n'));
      if (!message.empty() && message != other) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(message, other) << "no message window followed";
    return message;
  }

  // A dictionary file of the user's in the dictionary folder, newer than the package's.
  void PlaceNewerUserFile() {
    fs::create_directories(root + "/Demo");
    vltest::WriteFileText(root + "/Demo/demo.lxd", "the user's own data");
    ASSERT_TRUE(vl::SetFileDosTime(root + "/Demo/demo.lxd", vl::PackDosDateTime({2040, 1, 1, 12, 0, 0})));
  }

  // Waits until no visible window is titled exactly so.
  void WaitGone(const std::string& title) {
    for (int i = 0; i < 400; ++i) {
      if (Xdo({"search", "--onlyvisible", "--name", gtktest::ExactPattern(title)}).out.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "window '" << title << "' stays open";
  }

  void Type(const std::string& window, const std::string& text) {
    const RunResult typed = Xdo({"windowfocus", "--sync", window, "type", "--delay", "5", text});
    EXPECT_EQ(typed.exit, 0) << typed.err;
  }

  std::string Caption(const std::string& window) {
    const std::string name = Xdo({"getwindowname", window}).out;
    return name.substr(0, name.find('\n'));
  }

  // A PNG of the window ("root": the whole screen) in screenshots/ of the build folder, taken once
  // two shots in a row agree (GTK paints a moment after it changes a title).
  void Shot(const std::string& window, const std::string& name) {
    if (window.empty() || !gtktest::HaveTool("import")) return;
    const std::string folder = setuptest::BinaryDir() + "/screenshots";
    fs::create_directories(folder);
    const std::string path = folder + "/gtk-" + name + ".png";
    std::string last;
    for (int i = 0; i < 20; ++i) {
      setuptest::RunProcess({"timeout", "20", "import", "-window", window, path}, Env(), "", work);
      const std::string shot = vltest::ReadFileText(path);
      if (!shot.empty() && shot == last) return;
      last = shot;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The pages up to "&Install", with a screenshot of each when asked.
  std::string ToTheLastPage(bool shots) {
    const std::string window = WaitWindow(kPrefix + std::string("Welcome"));
    if (shots) Shot(window, "page0-welcome");
    Keys(window, {"Return"});
    WaitWindow(kPrefix + std::string("Lexorium"));
    if (shots) Shot(window, "page1-lexorium");
    Keys(window, {"alt+n"});
    WaitWindow(kPrefix + std::string("Dictionary"));
    if (shots) Shot(window, "page2-dictionary");
    return window;
  }

  // Waits for the message with the application's title and answers it with the keys.
  void Answer(const std::vector<std::string>& keys, const std::string& screenshot) {
    const std::string message = WaitWindow(kAppTitle);
    Shot(message, screenshot);
    Keys(message, keys);
  }

  std::string work, setup, root;
  std::unique_ptr<gtktest::Xvfb> xvfb;
  std::unique_ptr<Process> app;
};

TEST_F(GtkWizard, InstallsThroughAllThreePages) {
  Start();
  const std::string window = ToTheLastPage(true);
  Keys(window, {"Return"});  // "&Install" is the default button
  const std::string message = WaitWindow(kAppTitle);
  Shot("root", "install-complete");
  Shot(message, "message-complete");
  Keys(message, {"Return"});
  ASSERT_EQ(Exit(), 0);

  // Both payloads, the registry store, the menu entries, the deployed mark and the started tool.
  const std::string tool = root + "/LX";
  for (const char* name :
       {"lexor.exe", "lexor.pdf", "linguist.pdf", "lexor.vlm", "lexor.vll", "data/stems.dat"}) {
    EXPECT_TRUE(vl::FileExists(tool + "/" + name)) << name;
  }
  EXPECT_TRUE(vl::FileExists(root + "/Demo/demo.lxd"));
  const std::string project = vltest::ReadFileText(root + "/Demo/demo.lxp");
  EXPECT_NE(project.find("Deployed=1\r\n"), std::string::npos) << project;
  const std::string store = vltest::ReadFileText(work + "/registry");
  EXPECT_NE(store.find("[Software\\Verbolante\\Lexorium\\4.0]\nRootDir=" + tool + "\nVendor=0\n"),
            std::string::npos)
      << store;
  EXPECT_EQ(vl::ListDirectory(work + "/applications/Verbolante"),
            (std::vector<std::string>{"Lexorium User's Manual.desktop", "Lexorium.desktop",
                                      "Translator's Manual.desktop", "Uninstall Lexorium.desktop"}));
  std::string log;
  for (int i = 0; i < 400 && log.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    log = vltest::ReadFileText(work + "/lexor.log");
  }
  EXPECT_NE(log.find("\t" + root + "/Demo/demo.lxp\n"), std::string::npos) << log;
}

// The uninstaller asks in a window of its own (Escape is No, Enter Yes) and closes with a message.
TEST_F(GtkWizard, UninstallerConfirmsAndReportsInItsWindows) {
  Start({"--unattended", "--no-open"});
  ASSERT_EQ(Exit(), 0);
  const std::string uninstaller = root + "/LX/uninstall";
  ASSERT_TRUE(vl::FileExists(uninstaller));
  constexpr const char* kUninstallTitle = "Verbolante Lexorium Uninstall";

  Start({}, uninstaller);
  std::string question = WaitWindow(kUninstallTitle);
  Shot(question, "uninstall-question");
  Keys(question, {"Escape"});
  EXPECT_EQ(app->Wait(kExitLimit), 3) << Err();  // cancelled: everything stays
  EXPECT_TRUE(vl::FileExists(root + "/LX/lexor.exe"));

  Start({}, uninstaller);
  question = WaitWindow(kUninstallTitle);
  Keys(question, {"Return"});
  // The progress window, of the same title, may show before the message and goes when the message
  // shows: Return goes to each new window of the title until the uninstaller ends.
  std::vector<std::string> tried{question};
  const auto end = std::chrono::steady_clock::now() + kExitLimit;
  while (!app->Ended() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::istringstream found(
        Xdo({"search", "--onlyvisible", "--name", gtktest::ExactPattern(kUninstallTitle)}).out);
    for (std::string window; std::getline(found, window);) {
      if (std::find(tried.begin(), tried.end(), window) != tried.end()) continue;
      tried.push_back(window);
      Shot(window, "uninstall-complete");
      Xdo({"windowfocus", "--sync", window, "key", "--delay", "30", "Return"});
      break;
    }
  }
  ASSERT_EQ(Exit(), 0);
  EXPECT_FALSE(vl::FileExists(root + "/LX/lexor.exe"));
  EXPECT_FALSE(fs::exists(uninstaller));
  EXPECT_FALSE(fs::exists(work + "/applications/Verbolante"));
  EXPECT_EQ(vl::ListDirectory(root + "/LX"), (std::vector<std::string>{"lexor.vll", "lexor.vlm"}));
}

TEST_F(GtkWizard, EscapeOnTheFirstPageInstallsNothing) {
  Start();
  const std::string window = WaitWindow(kPrefix + std::string("Welcome"));
  Keys(window, {"Escape"});
  EXPECT_EQ(app->Wait(kExitLimit), 3) << Err();  // cancelled
  EXPECT_FALSE(fs::exists(work + "/programs"));
  EXPECT_FALSE(fs::exists(work + "/registry"));
  EXPECT_FALSE(fs::exists(work + "/applications/Verbolante"));
  EXPECT_FALSE(fs::exists(work + "/lexor.log"));
}

TEST_F(GtkWizard, CaptionFollowsThePage) {
  Start();
  const std::string window = WaitWindow(kPrefix + std::string("Welcome"));
  EXPECT_EQ(Caption(window), kPrefix + std::string("Welcome"));
  // Forward with Enter (Next is the default button) and with Next's mnemonic.
  Keys(window, {"Return"});
  WaitWindow(kPrefix + std::string("Lexorium"));
  EXPECT_EQ(Caption(window), kPrefix + std::string("Lexorium"));
  Keys(window, {"alt+n"});
  WaitWindow(kPrefix + std::string("Dictionary"));
  EXPECT_EQ(Caption(window), kPrefix + std::string("Dictionary"));
  // Back: the focus moves from Next to Back, and Enter presses the focused button, not the default.
  Keys(window, {"shift+Tab", "Return"});
  WaitWindow(kPrefix + std::string("Lexorium"));
  EXPECT_EQ(Caption(window), kPrefix + std::string("Lexorium"));
  Keys(window, {"Return"});
  WaitWindow(kPrefix + std::string("Welcome"));
  EXPECT_EQ(Caption(window), kPrefix + std::string("Welcome"));
  Keys(window, {"Escape"});
  EXPECT_EQ(app->Wait(kExitLimit), 3) << Err();
  EXPECT_FALSE(fs::exists(work + "/programs"));
}

// The overwrite question: Yes is the default (Enter), Escape answers No.
TEST_F(GtkWizard, NewerFileQuestionTakesEnterAsYesAndEscapeAsNo) {
  struct Case {
    const char* key;
    bool replaced;
  };
  for (const Case& c : {Case{"Escape", false}, Case{"Return", true}}) {
    SCOPED_TRACE(c.key);
    fs::remove_all(work + "/programs");
    ASSERT_NO_FATAL_FAILURE(PlaceNewerUserFile());
    Start();
    const std::string window = ToTheLastPage(false);
    Keys(window, {"Return"});
    const std::string question = WaitWindow(kAppTitle);
    if (c.replaced) Shot(question, "message-newer-file");
    Keys(question, {c.key});
    // The run goes on to its message, in a window of its own.
    const std::string message = WaitOtherMessage(question);
    ASSERT_NE(message, question);
    Keys(message, {"Return"});
    ASSERT_EQ(Exit(), 0);
    EXPECT_EQ(vltest::ReadFileText(root + "/Demo/demo.lxd") == "the user's own data", !c.replaced);
    EXPECT_TRUE(vl::FileExists(root + "/LX/lexor.exe"));
  }
}

// While the run waits in its question, the wizard window takes no keys (not even those that would
// reach the question, or press Install again) and does not close; the run then ends as answered.
TEST_F(GtkWizard, RunTakesNoInputAndCannotBeClosed) {
  ASSERT_NO_FATAL_FAILURE(PlaceNewerUserFile());
  Start();
  const std::string window = ToTheLastPage(false);
  Keys(window, {"Return"});
  const std::string question = WaitWindow(kAppTitle);
  Shot("root", "install-running");
  // Escape would answer No if it reached the question; alt+i, Return would start a second run.
  Keys(window, {"Escape", "alt+b", "alt+i", "Return"});
  ASSERT_TRUE(gtktest::RequestClose(xvfb->Display(), window));
  // X delivers in order: once the question has its answer, the keys before it have been handled.
  Keys(question, {"Return"});
  const std::string message = WaitOtherMessage(question);
  ASSERT_NE(message, question);
  EXPECT_EQ(Caption(window), kPrefix + std::string("Dictionary"));
  Keys(message, {"Return"});
  ASSERT_EQ(Exit(), 0);
  EXPECT_EQ(vltest::ReadFileText(root + "/Demo/demo.lxd"),
            vltest::ReadFileText(setuptest::SourceDir() + "/demo/package/dictionary/demo.lxd"));
  EXPECT_TRUE(vl::FileExists(root + "/LX/lexor.exe"));
  // One run: the tool was started once.
  std::string log;
  for (int i = 0; i < 400 && log.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    log = vltest::ReadFileText(work + "/lexor.log");
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Browse opens GTK's folder chooser: a typed folder that does not exist yet is taken as it is,
// Cancel keeps the folder, and either way the dictionary folder follows the tool's.
TEST_F(GtkWizard, BrowseTakesATypedNewFolderAndCancelKeepsIt) {
  const std::string chosen = work + "/chosen place/Verbolante";
  Start();
  const std::string window = WaitWindow(kPrefix + std::string("Welcome"));
  Keys(window, {"Return"});
  WaitWindow(kPrefix + std::string("Lexorium"));
  // From Next back past Back to Browse, and Enter presses it.
  Keys(window, {"shift+Tab", "shift+Tab", "Return"});
  std::string chooser = WaitWindow("Select Folder");
  Shot(chooser, "folder-chooser");
  Keys(chooser, {"ctrl+a"});
  Type(chooser, chosen);
  Keys(chooser, {"Return"});
  WaitGone("Select Folder");
  EXPECT_FALSE(fs::exists(work + "/chosen place"));  // the dialog creates nothing
  // Browse again, and cancel.
  Keys(window, {"Return"});
  chooser = WaitWindow("Select Folder");
  Keys(chooser, {"Escape"});
  WaitGone("Select Folder");
  Keys(window, {"alt+n"});
  WaitWindow(kPrefix + std::string("Dictionary"));
  Keys(window, {"alt+i"});
  Answer({"Return"}, "message-complete-chosen-folder");
  ASSERT_EQ(Exit(), 0);
  EXPECT_TRUE(vl::FileExists(chosen + "/LX/lexor.exe"));
  EXPECT_TRUE(vl::FileExists(chosen + "/Demo/demo.lxp"));
  EXPECT_FALSE(fs::exists(work + "/programs"));
}

TEST_F(GtkWizard, MissingSupportRecordIsReportedInAWindow) {
  // The plain setup program, without resources and without side files.
  const std::string bare = work + "/pkg";
  fs::copy_file(setuptest::BinaryDir() + "/src/setup/vlsetup", bare);
  Start({}, bare);
  Answer({"Return"}, "message-missing-support");
  EXPECT_EQ(Exit(), 1);
  EXPECT_FALSE(fs::exists(work + "/programs"));
}

// The terminal front where no window can be shown, or where it is asked for.
TEST_F(GtkWizard, TerminalFrontWithoutDisplayOrOnRequest) {
  struct Case {
    const char* name;
    const char* display;  // nullptr: none set
    bool console;
  };
  const std::string welcome = "== Verbolante Dictionary Setup - Welcome ==";
  for (const Case& c : {Case{"no DISPLAY", nullptr, false}, Case{"DISPLAY without a server", ":65000", false},
                        Case{"--console", "", true}}) {
    SCOPED_TRACE(c.name);
    Environment env;
    for (const auto& [name, value] : Env()) {
      if (name != "DISPLAY") env.push_back({name, value});
    }
    if (c.display != nullptr) env.push_back({"DISPLAY", *c.display != '\0' ? c.display : xvfb->Display()});
    std::vector<std::string> argv{setup};
    if (c.console) argv.push_back("--console");
    const RunResult run = setuptest::RunProcess(argv, env, "", work);
    EXPECT_EQ(run.exit, 3) << run.out << run.err;  // the end of the input cancels
    EXPECT_NE(run.out.find(welcome), std::string::npos) << run.out;
  }
  EXPECT_FALSE(fs::exists(work + "/programs"));
}

}  // namespace
