#pragma once
// The wizard form as a native Windows window: a dialog-style window (not resizable, centred) whose
// notebook pages are child panels, with the system's own controls (buttons, edits, static texts,
// group boxes, a check box and the common controls' progress bar) laid out from the form's pixel
// positions and scaled with the screen's DPI. The controls of a group box are the page's children,
// placed over the box, since a group box passes no notifications on. Every control gets its window
// from its kind and properties; clicks go to TMainForm::Click.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <map>
#include <vector>

#include "setup/Main.h"

namespace vl::win32 {

class WizardWindow {
 public:
  explicit WizardWindow(TMainForm& form);
  ~WizardWindow();
  WizardWindow(const WizardWindow&) = delete;
  WizardWindow& operator=(const WizardWindow&) = delete;

  // False when the window could not be created.
  bool Created() const { return window_ != nullptr; }
  // Shows the window and makes it the foreground window.
  void Show();
  // Brings every window up to date with the form's state.
  void Mirror();
  // Paints what changed now: no event loop runs during a handler.
  void Repaint();
  // The hourglass over the window during the installation.
  void SetBusy(bool busy);
  // The owner of modal dialogs: the window while it is shown, else none.
  HWND DialogOwner() const;
  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  int Scale(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }
  void RegisterClasses();
  void Create();
  void CreateControl(TControl& control);
  HFONT FontFor(const TFont& font);
  void AutoSizeLabel(const TLabel& label, HWND hwnd);
  // The button marked Default (Enter presses it), or null.
  const TButton* DefaultButton() const;
  void OnCommand(int id, int code, HWND from);
  LRESULT HandleFormMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  TMainForm& form_;
  std::vector<TControl*> controls_;
  HINSTANCE instance_ = ::GetModuleHandleA(nullptr);
  HWND window_ = nullptr;
  std::map<std::string, HWND> pages_;
  std::map<const TControl*, HWND> handles_;
  std::map<int, TControl*> byId_;
  HFONT formFont_ = nullptr;
  std::vector<HFONT> extraFonts_;
  std::vector<HBITMAP> bitmaps_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HBRUSH faceBrush_ = ::GetSysColorBrush(COLOR_BTNFACE);
  int dpi_ = 96;
  bool busy_ = false;       // the hourglass is up
  bool mirroring_ = false;  // texts are being set by Mirror, not typed
};

}  // namespace vl::win32
