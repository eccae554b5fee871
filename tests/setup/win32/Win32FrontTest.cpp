// The Win32 front shows the form with the layout of the form table: every control where the table
// puts it, at 96 DPI, in "MS Sans Serif" 8 pt, with the default and cancel buttons and the common
// controls' progress bar.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// commctrl.h needs the types of windows.h
#include <commctrl.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "setup/Main.h"
#include "setup/win32/Win32Front.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

// A snapshot of one child window, taken while the form is shown.
struct Seen {
  std::string cls;
  std::string text;
  std::string parentText;  // the page's name, or the form's caption
  RECT rect{};             // relative to the parent's client area
  LONG style = 0;
  int id = 0;
  HWND hwnd = nullptr;
};

// Text longer than the 512-byte buffer comes back cut short.
std::string TextOf(HWND hwnd) {
  char text[512] = {};
  ::GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// Callback for EnumChildWindows, which also visits grandchildren, so controls on the pages are
// collected too; param is the vector to fill, and returning TRUE continues the walk.
BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
  auto* seen = reinterpret_cast<std::vector<Seen>*>(param);
  Seen s;
  char cls[128] = {};
  ::GetClassNameA(hwnd, cls, sizeof cls);
  s.cls = cls;
  s.text = TextOf(hwnd);
  // For a control on a page this is the page's name; for a direct child of the form it is the
  // form's caption.
  s.parentText = TextOf(::GetParent(hwnd));
  ::GetWindowRect(hwnd, &s.rect);
  ::MapWindowPoints(nullptr, ::GetParent(hwnd), reinterpret_cast<POINT*>(&s.rect), 2);
  s.style = ::GetWindowLongA(hwnd, GWL_STYLE);
  s.id = ::GetDlgCtrlID(hwnd);
  s.hwnd = hwnd;
  seen->push_back(s);
  return TRUE;
}

struct ShownLayout {
  bool shown = false;
  std::string caption;
  RECT client{};
  std::vector<Seen> controls;
  LOGFONTA font{};
};

// Inspect is a timer callback that takes no user data, so it reaches the layout and the form
// through these. Show sets them before the message loop runs and clears them afterwards.
ShownLayout* gLayout = nullptr;
TMainForm* gForm = nullptr;

// Runs once, 300 ms after Show arms it, from inside the front's message loop. It finds the form by
// its window class, records it, reads the font of the Next button, then closes the form. If no
// form is found, shown stays false.
void CALLBACK Inspect(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  HWND form = ::FindWindowA("VerbolanteSetupForm", nullptr);
  if (form != nullptr) {
    gLayout->shown = true;
    gLayout->caption = TextOf(form);
    ::GetClientRect(form, &gLayout->client);
    ::EnumChildWindows(form, Collect, reinterpret_cast<LPARAM>(&gLayout->controls));
    for (const Seen& s : gLayout->controls) {
      if (s.text == "&Next >") {
        const auto font = reinterpret_cast<HFONT>(::SendMessageA(s.hwnd, WM_GETFONT, 0, 0));
        ::GetObjectA(font, sizeof gLayout->font, &gLayout->font);
      }
    }
  }
  // Close is called even when no window was found, so that Run returns; the posted WM_NULL wakes
  // the message loop so it notices the close.
  gForm->Close();
  ::PostMessageA(form, WM_NULL, 0, 0);
}

class Win32Window : public vltest::TempDirTest {
 protected:
  // Builds the form from a program file, shows it through the real Win32 front, and returns
  // whatever Inspect recorded before the form closed.
  ShownLayout Show() {
    // A program file whose side file 1 holds the support record.
    const std::string program = temp / "pkg.exe";
    vltest::WriteFileText(temp / "pkg.lx1", "x\tDiction\tA demo\tSomebody\t37179.698201\r\n");
    Win32Front front;
    TMainForm form(front);
    form.ProgramFile = program;
    form.Dispatch(&TMainForm::FormCreate);
    ShownLayout layout;
    gLayout = &layout;
    gForm = &form;
    ::SetTimer(nullptr, 0, 300, Inspect);
    front.Run(form);
    gLayout = nullptr;
    gForm = nullptr;
    return layout;
  }

  // The class name is compared ignoring case, an empty text matches any text, and the parent must
  // match exactly; the first match wins.
  static const Seen* Find(const ShownLayout& layout, const std::string& cls, const std::string& text,
                          const std::string& parent) {
    for (const Seen& s : layout.controls) {
      if (_stricmp(s.cls.c_str(), cls.c_str()) == 0 && (text.empty() || s.text == text) &&
          s.parentText == parent) {
        return &s;
      }
    }
    return nullptr;
  }
};

// Turns a rectangle into left, top, width and height: {136, 240, 211, 265} becomes {136, 240, 75,
// 25}.
std::vector<long> Box(const RECT& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

TEST_F(Win32Window, ControlsSitWhereTheFormTablePutsThem) {
  const ShownLayout layout = Show();
  ASSERT_TRUE(layout.shown) << "no window (no display?)";
  EXPECT_EQ(layout.caption, "Verbolante Dictionary Setup - Welcome");
  EXPECT_EQ(Box(layout.client), (std::vector<long>{0, 0, 385, 272}));
  EXPECT_EQ(std::string(layout.font.lfFaceName), "MS Sans Serif");
  // A negative height gives the character height in pixels: 8 pt at 96 DPI is 8 × 96 / 72 ≈ 10.7,
  // rounded to 11.
  EXPECT_EQ(layout.font.lfHeight, -11);

  const std::string caption = layout.caption;
  struct Row {
    const char* cls;
    const char* text;
    const char* parent;  // "" for the form
    std::vector<long> box;
  };
  const Row rows[] = {
      {"VerbolanteSetupPage", "Welcome", "", {0, 0, 385, 233}},
      {"VerbolanteSetupPage", "Lexorium", "", {0, 0, 385, 233}},
      {"VerbolanteSetupPage", "Dictionary", "", {0, 0, 385, 233}},
      {"Button", "< &Back", "", {136, 240, 75, 25}},
      {"Button", "&Next >", "", {216, 240, 75, 25}},
      {"Button", "Cancel", "", {304, 240, 75, 25}},
      {"Static", "Verbolante Package", "Welcome", {8, 8, 369, 24}},
      {"Static", "Somebody", "Welcome", {48, 216, 161, 13}},  // Author, from the support record
      {"Button", "&Destination Directory", "Lexorium", {8, 32, 369, 49}},
      {"Edit", "", "Lexorium", {16, 48, 265, 21}},
      {"Button", "&Browse...", "Lexorium", {288, 46, 75, 25}},
      {"Button", "&Destination Directory", "Dictionary", {8, 32, 369, 49}},
      {"Edit", "", "Dictionary", {16, 48, 265, 21}},
      {"Button", "&Browse...", "Dictionary", {288, 46, 75, 25}},
      {"Button", "&Open dictionary after installation", "Dictionary", {16, 88, 353, 17}},
      {"msctls_progress32", "", "Dictionary", {8, 208, 369, 16}},
  };
  for (const Row& row : rows) {
    if (std::string(row.text).empty() && std::string(row.cls) == "Static") continue;
    SCOPED_TRACE(std::string(row.cls) + " " + row.text + " in " + row.parent);
    // An empty parent means the form, which Collect records under its caption.
    const Seen* s = Find(layout, row.cls, row.text, *row.parent != '\0' ? row.parent : caption);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Box(s->rect), row.box);
  }
  // Labels that size themselves keep their place.
  for (const auto& [text, left, top] :
       {std::tuple{"Description:", 8L, 200L}, std::tuple{"A demo", 72L, 200L},
        std::tuple{"Author:", 8L, 216L}, std::tuple{"Created:", 216L, 216L}}) {
    const Seen* s = Find(layout, "Static", text, "Welcome");
    ASSERT_NE(s, nullptr) << text;
    EXPECT_EQ(s->rect.left, left) << text;
    EXPECT_EQ(s->rect.top, top) << text;
    EXPECT_GT(s->rect.right - s->rect.left, 0) << text;
  }
  // The support record's texts show "&" as it is; the form's own labels mark accelerators.
  for (const auto& [text, prefix] : {std::pair{"A demo", false}, std::pair{"Somebody", false},
                                     std::pair{"Description:", true}, std::pair{"Author:", true}}) {
    const Seen* s = Find(layout, "Static", text, "Welcome");
    ASSERT_NE(s, nullptr) << text;
    // Without SS_NOPREFIX, an "&" in the text marks an accelerator instead of being shown as it
    // is.
    EXPECT_EQ((s->style & SS_NOPREFIX) == 0, prefix) << text;
  }
  // The welcome text wraps within its 369 x 30 pixels.
  bool welcome = false;
  for (const Seen& s : layout.controls) {
    // rfind with start 0 is a prefix match, since the welcome text continues past this sentence.
    if (s.text.rfind("Welcome to the Verbolante Package setup program.", 0) == 0) {
      welcome = true;
      EXPECT_EQ(Box(s.rect), (std::vector<long>{8, 168, 369, 30}));
    }
  }
  EXPECT_TRUE(welcome);

  // Enter presses Next, Escape Cancel; Back is hidden on the first page, the progress bar until the run.
  const Seen* next = Find(layout, "Button", "&Next >", caption);
  const Seen* cancel = Find(layout, "Button", "Cancel", caption);
  const Seen* back = Find(layout, "Button", "< &Back", caption);
  const Seen* bar = Find(layout, "msctls_progress32", "", "Dictionary");
  ASSERT_TRUE(next && cancel && back && bar);
  // Only the default push button answers Enter, and the IDCANCEL id is what makes Escape press
  // Cancel.
  EXPECT_EQ(next->style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(cancel->id, IDCANCEL);
  EXPECT_EQ(back->style & WS_VISIBLE, 0);
  EXPECT_EQ(bar->style & WS_VISIBLE, 0);
  EXPECT_EQ(Find(layout, "VerbolanteSetupPage", "Welcome", caption)->style & WS_VISIBLE, WS_VISIBLE);
  EXPECT_EQ(Find(layout, "VerbolanteSetupPage", "Lexorium", caption)->style & WS_VISIBLE, 0);
}

}  // namespace
}  // namespace vl
