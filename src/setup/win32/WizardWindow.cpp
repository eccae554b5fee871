/*
 * Builds a native Win32 window from a TMainForm and keeps it in step with the form. Create
 * registers a form class and a page class and reads the screen DPI. It then makes one child panel
 * per notebook page and one system control per form control, recording them in pages_, handles_
 * and byId_. Mirror pushes the form's texts, check states, positions, current page, visibility and
 * enablement into those windows, setting mirroring_ so the notifications this causes are not read
 * back. Input flows the other way through FormProc and OnCommand: edits and check boxes are
 * written into the form, and button presses go to TMainForm::Click.
 */
#include "setup/win32/WizardWindow.h"

#include <commctrl.h>

#include <string>

#include "setup/win32/Picture.h"

namespace vl::win32 {

namespace {

// RegisterClasses registers these class names and the destructor unregisters them under the same
// names.
constexpr const char* kFormClass = "VerbolanteSetupForm";
constexpr const char* kPageClass = "VerbolanteSetupPage";
// Controls get ids from 100 upward in creation order, which keeps them clear of the standard
// dialog ids such as IDCANCEL; a cancel button takes IDCANCEL instead.
constexpr int kFirstControlId = 100;

// Reads the whole text: the buffer has one extra byte for the terminator and is then cut to the
// count actually copied, or to empty when that count is negative.
std::string WindowText(HWND hwnd) {
  const int length = ::GetWindowTextLengthA(hwnd);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int n = ::GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return text;
}

// The window's own visibility, whatever its parent's.
bool IsShown(HWND hwnd) {
  // Mirror compares against this style bit rather than IsWindowVisible, so it can set a page's or
  // control's state while the form itself is still hidden before Show.
  return (::GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Skipping an unchanged text avoids a needless redraw and, for an edit, a change notification.
void SetTextIfChanged(HWND hwnd, const std::string& text) {
  if (WindowText(hwnd) != text) ::SetWindowTextA(hwnd, text.c_str());
}

}  // namespace

// controls_ is the form's control list taken once here, and all windows are built at once, so
// Created tells right after construction whether the window exists.
WizardWindow::WizardWindow(TMainForm& form) : form_(form), controls_(form.Controls()) {
  Create();
}

// The window goes first, taking its child controls with it, so no control still uses a font or
// bitmap when these are deleted; the classes can be unregistered only once no window of them
// remains, and their icons are destroyed last.
WizardWindow::~WizardWindow() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  for (HFONT font : extraFonts_) ::DeleteObject(font);
  if (formFont_ != nullptr) ::DeleteObject(formFont_);
  for (HBITMAP bitmap : bitmaps_) ::DeleteObject(bitmap);
  ::UnregisterClassA(kFormClass, instance_);
  ::UnregisterClassA(kPageClass, instance_);
  if (bigIcon_ != nullptr) ::DestroyIcon(bigIcon_);
  if (smallIcon_ != nullptr) ::DestroyIcon(smallIcon_);
}

// ---------------------------------------------------------------------------------------------------
// Window classes and creation
// ---------------------------------------------------------------------------------------------------

void WizardWindow::RegisterClasses() {
  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = FormProc;
  form.hInstance = instance_;
  form.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
  // COLOR_BTNFACE + 1 is the Win32 way to give a system colour as the class background.
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  // Both icons come from the form's icon, at the system's large and small icon sizes, and are kept
  // for the destructor.
  bigIcon_ = MakeIcon(form_.Icon, ::GetSystemMetrics(SM_CXICON));
  smallIcon_ = MakeIcon(form_.Icon, ::GetSystemMetrics(SM_CXSMICON));
  form.hIcon = bigIcon_;
  form.hIconSm = smallIcon_;
  // Room for one pointer: FormProc stores the WizardWindow there on WM_NCCREATE.
  form.cbWndExtra = sizeof(void*);
  ::RegisterClassExA(&form);

  // The page class copies the form class's cursor, background and extra bytes, but has its own
  // procedure and no icons.
  WNDCLASSEXA page = form;
  page.lpfnWndProc = PageProc;
  page.lpszClassName = kPageClass;
  page.hIcon = nullptr;
  page.hIconSm = nullptr;
  ::RegisterClassExA(&page);
}

// The height goes through Scale so text grows with the DPI, and the face name is cut to fit
// LF_FACESIZE with its terminator; the caller owns the returned font.
HFONT WizardWindow::FontFor(const TFont& font) {
  LOGFONTA logFont{};
  logFont.lfHeight = Scale(font.Height);
  logFont.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfQuality = DEFAULT_QUALITY;
  lstrcpynA(logFont.lfFaceName, font.Name.c_str(), LF_FACESIZE);
  return ::CreateFontIndirectA(&logFont);
}

void WizardWindow::AutoSizeLabel(const TLabel& label, HWND hwnd) {
  // Labels without AutoSize keep their designed size.
  if (!label.AutoSize) return;
  HDC dc = ::GetDC(hwnd);
  const auto font = reinterpret_cast<HFONT>(::SendMessageA(hwnd, WM_GETFONT, 0, 0));
  // Measures with the control's own font, or with the form font when the control reports none.
  const HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : formFont_);
  RECT r{0, 0, 0, 0};
  // An empty caption is measured as a space so the label keeps one line's height.
  const std::string text = label.Caption.empty() ? std::string(" ") : label.Caption;
  ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  // A little room beyond the measured text: the static control draws from a slightly different start.
  ::SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left + Scale(3), r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Does nothing for a notebook or when the window cannot be made; otherwise records the control in
// byId_ and handles_ and gives it its font, size, image or range.
void WizardWindow::CreateControl(TControl& control) {
  // A control on a notebook page becomes a child of that page's panel, any other a child of the
  // form window; PageBox gives the position inside that parent.
  const auto page = pages_.find(SurfaceOf(controls_, control));
  const HWND parent = page != pages_.end() ? page->second : window_;
  const DesignBox box = PageBox(controls_, control);

  // Ids follow byId_'s size, so a notebook or a failed creation uses no id. A cancel button is
  // recorded under IDCANCEL yet still adds to the size: with two controls recorded before it, it
  // gets 2 and the next control 103.
  int controlId = kFirstControlId + static_cast<int>(byId_.size());
  const char* windowClass = "STATIC";
  std::string text;
  DWORD style = WS_CHILD;
  DWORD exStyle = 0;
  switch (control.Kind) {
    case ControlKind::Notebook:
      return;
    case ControlKind::Button: {
      auto& button = static_cast<TButton&>(control);
      windowClass = "BUTTON";
      text = button.Caption;
      style |= WS_TABSTOP | (button.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      if (button.Cancel) controlId = IDCANCEL;  // Escape sends IDCANCEL
      break;
    }
    case ControlKind::Label: {
      auto& label = static_cast<TLabel&>(control);
      text = label.Caption;
      // Centred text wins over word wrap; otherwise SS_LEFT wraps and SS_LEFTNOWORDWRAP keeps one
      // line.
      style |= label.Alignment == TAlignment::taCenter ? SS_CENTER
               : label.WordWrap                        ? SS_LEFT
                                                       : SS_LEFTNOWORDWRAP;
      // Without SS_NOPREFIX an ampersand in the caption is shown as an underlined mnemonic rather
      // than as itself.
      if (!label.ShowAccelChar) style |= SS_NOPREFIX;
      break;
    }
    case ControlKind::Image:
      style |= SS_BITMAP;
      break;
    case ControlKind::Edit:
      windowClass = "EDIT";
      text = static_cast<TEdit&>(control).Text;
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::GroupBox:
      windowClass = "BUTTON";
      text = static_cast<TGroupBox&>(control).Caption;
      style |= BS_GROUPBOX;
      break;
    case ControlKind::CheckBox:
      windowClass = "BUTTON";
      text = static_cast<TCheckBox&>(control).Caption;
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case ControlKind::ProgressBar:
      windowClass = PROGRESS_CLASSA;
      break;
  }
  // A zero or negative design size becomes one pixel instead of being scaled; AutoSizeLabel later
  // resizes auto-sized labels.
  const int width = control.Width > 0 ? Scale(control.Width) : 1;
  const int height = control.Height > 0 ? Scale(control.Height) : 1;
  HWND hwnd = ::CreateWindowExA(exStyle, windowClass, text.c_str(), style, Scale(box.Left), Scale(box.Top),
                                width, height, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), instance_, nullptr);
  // A control whose window failed stays out of both maps, so Mirror and OnCommand never see it.
  if (hwnd == nullptr) return;
  byId_[controlId] = &control;
  handles_[&control] = hwnd;

  // Every control gets the form font except a label that names its own font; that font is kept in
  // extraFonts_ for the destructor.
  HFONT font = formFont_;
  if (control.Kind == ControlKind::Label) {
    const auto& label = static_cast<TLabel&>(control);
    if (!label.Font.Name.empty()) {
      font = FontFor(label.Font);
      extraFonts_.push_back(font);
    }
  }
  ::SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  if (control.Kind == ControlKind::Label) AutoSizeLabel(static_cast<TLabel&>(control), hwnd);
  if (control.Kind == ControlKind::Image) {
    const TPicture& picture = static_cast<TImage&>(control).Picture;
    // Scaled (nearest pixel) with the DPI, its transparent parts over the dialog colour.
    HBITMAP bitmap =
        MakeBitmap(picture, Scale(picture.Width), Scale(picture.Height), ::GetSysColor(COLOR_BTNFACE));
    // Only a bitmap that was made is kept for deletion; STM_SETIMAGE is sent either way.
    if (bitmap != nullptr) bitmaps_.push_back(bitmap);
    ::SendMessageA(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  }
  // The range is set once here from the form; Mirror afterwards updates only the position.
  if (control.Kind == ControlKind::ProgressBar) {
    const auto& bar = static_cast<TProgressBar&>(control);
    ::SendMessageA(hwnd, PBM_SETRANGE32, static_cast<WPARAM>(bar.Min), static_cast<LPARAM>(bar.Max));
  }
  // A limit of zero sets the edit's text limit to the largest the control allows.
  if (control.Kind == ControlKind::Edit) ::SendMessageA(hwnd, EM_LIMITTEXT, 0, 0);
}

// The order matters: common controls are initialised before any progress bar exists, the classes
// before any window of them, and dpi_ before FontFor or Scale is used.
void WizardWindow::Create() {
  INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&common);
  RegisterClasses();

  HDC screen = ::GetDC(nullptr);
  dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  // A failed DPI read falls back to 96, where Scale leaves sizes unchanged; at 144 DPI Scale(100)
  // is 150.
  if (dpi_ <= 0) dpi_ = 96;
  formFont_ = FontFor(form_.Font);

  // A dialog border: a caption with the system menu, neither resizable nor minimisable.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
  // The client size is scaled and then grown to the outer frame, so the client area keeps its
  // designed size inside the border.
  RECT frame{0, 0, Scale(form_.ClientWidth), Scale(form_.ClientHeight)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT work{};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // Centred in the work area: a window 500 pixels wide in a work area from 0 to 1920 gets x = 710.
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  // this is passed as the creation parameter, which FormProc stores in the window's extra bytes.
  window_ = ::CreateWindowExA(exStyle, kFormClass, form_.Caption.c_str(), style, x, y, width, height, nullptr,
                              nullptr, instance_, this);
  // Without a window no page or control is made, and Created returns false.
  if (window_ == nullptr) return;
  ::SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);

  const TNotebook& notebook = form_.Notebook;
  // Pages exist before any control so CreateControl finds its parent in pages_; each starts hidden
  // until Mirror shows the current one.
  for (const std::string& name : notebook.Pages) {
    pages_[name] =
        ::CreateWindowExA(WS_EX_CONTROLPARENT, kPageClass, name.c_str(), WS_CHILD | WS_CLIPSIBLINGS,
                          Scale(notebook.Left), Scale(notebook.Top), Scale(notebook.Width),
                          Scale(notebook.Height), window_, nullptr, instance_, this);
  }
  // The pages' controls first, then the form's below them: the tab order of the form.
  for (TControl* control : controls_) {
    if (!control->Parent.empty()) CreateControl(*control);
  }
  for (TControl* control : controls_) {
    if (control->Parent.empty()) CreateControl(*control);
  }
}

void WizardWindow::Show() {
  // The first Mirror sets texts, pages and states while the window is still hidden, so it appears
  // complete.
  Mirror();
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::UpdateWindow(window_);
  ::SetForegroundWindow(window_);
  Mirror();  // the focus, now that the window is active
}

HWND WizardWindow::DialogOwner() const {
  // A hidden window is no owner, so dialogs shown before Show have none.
  return window_ != nullptr && ::IsWindowVisible(window_) ? window_ : nullptr;
}

const TButton* WizardWindow::DefaultButton() const {
  // The first button marked Default in control order wins.
  for (const TControl* control : controls_) {
    if (control->Kind == ControlKind::Button && static_cast<const TButton*>(control)->Default) {
      return static_cast<const TButton*>(control);
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The form's state into the windows
// ---------------------------------------------------------------------------------------------------

void WizardWindow::Mirror() {
  // Returns at once when the window was never created.
  if (window_ == nullptr) return;
  // While this is set, OnCommand ignores the EN_CHANGE and BN_CLICKED notifications that the calls
  // below cause.
  mirroring_ = true;
  SetTextIfChanged(window_, form_.Caption);
  const TNotebook& notebook = form_.Notebook;
  for (size_t i = 0; i < notebook.Pages.size(); ++i) {
    // The shown page is the notebook's current index, and none while the notebook itself is
    // hidden.
    const HWND page = pages_[notebook.Pages[i]];
    const bool shown = static_cast<int>(i) == notebook.PageIndex() && notebook.Visible;
    if (IsShown(page) != shown) ::ShowWindow(page, shown ? SW_SHOWNA : SW_HIDE);
  }
  for (const auto& [control, hwnd] : handles_) {
    switch (control->Kind) {
      case ControlKind::Button:
        SetTextIfChanged(hwnd, static_cast<const TButton*>(control)->Caption);
        break;
      case ControlKind::Label: {
        const auto* label = static_cast<const TLabel*>(control);
        // A label is re-measured only when its text actually changes.
        if (WindowText(hwnd) != label->Caption) {
          ::SetWindowTextA(hwnd, label->Caption.c_str());
          AutoSizeLabel(*label, hwnd);
        }
        break;
      }
      case ControlKind::Edit:
        SetTextIfChanged(hwnd, static_cast<const TEdit*>(control)->Text);
        break;
      case ControlKind::GroupBox:
        SetTextIfChanged(hwnd, static_cast<const TGroupBox*>(control)->Caption);
        break;
      case ControlKind::CheckBox: {
        const auto* box = static_cast<const TCheckBox*>(control);
        SetTextIfChanged(hwnd, box->Caption);
        ::SendMessageA(hwnd, BM_SETCHECK, box->Checked ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      }
      case ControlKind::ProgressBar: {
        const auto* bar = static_cast<const TProgressBar*>(control);
        // The position is set only when it differs from what the bar holds.
        if (::SendMessageA(hwnd, PBM_GETPOS, 0, 0) != bar->Position()) {
          ::SendMessageA(hwnd, PBM_SETPOS, static_cast<WPARAM>(bar->Position()), 0);
        }
        break;
      }
      case ControlKind::Notebook:
      case ControlKind::Image:
        break;
    }
    // Visibility and enablement come from the form, which may take the control's parents into
    // account, and are compared with the window's own state so unchanged controls get no call.
    const bool visible = VisibleInForm(controls_, *control);
    const bool enabled = EnabledInForm(controls_, *control);
    if (IsShown(hwnd) != visible) ::ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
    if ((::IsWindowEnabled(hwnd) != FALSE) != enabled) ::EnableWindow(hwnd, enabled);
  }
  // The focus never stays on a control that can no longer take it: it goes to the default button,
  // or else to the first control that takes it.
  HWND focus = ::GetFocus();
  // The focus is repaired only while the form is the active window, and also when it rests on the
  // form itself rather than on a control.
  if (::GetActiveWindow() == window_ &&
      (focus == nullptr || !::IsWindowVisible(focus) || !::IsWindowEnabled(focus) || focus == window_)) {
    const TButton* button = DefaultButton();
    const auto found = button != nullptr ? handles_.find(button) : handles_.end();
    HWND preferred = found != handles_.end() ? found->second : nullptr;
    // The default button must itself be visible and enabled; otherwise the first tab stop in the
    // form's dialog order takes the focus, if there is one.
    if (preferred != nullptr && ::IsWindowVisible(preferred) && ::IsWindowEnabled(preferred)) {
      ::SetFocus(preferred);
    } else if (HWND first = ::GetNextDlgTabItem(window_, nullptr, FALSE)) {
      ::SetFocus(first);
    }
  }
  mirroring_ = false;
}

void WizardWindow::Repaint() {
  if (window_ == nullptr) return;
  // Paint now, and look at the queue so that the system does not take the window for hung. Input
  // stays queued.
  ::RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  MSG pending;
  ::PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE);
}

void WizardWindow::SetBusy(bool busy) {
  // busy_ makes WM_SETCURSOR keep the wait cursor as the pointer moves over the window; setting it
  // here as well changes it without waiting for a mouse move.
  busy_ = busy;
  ::SetCursor(::LoadCursorA(nullptr, busy ? MAKEINTRESOURCEA(32514) /* IDC_WAIT */
                                          : MAKEINTRESOURCEA(32512) /* IDC_ARROW */));
}

// ---------------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------------

void WizardWindow::OnCommand(int id, int code, HWND from) {
  // Only ids that CreateControl recorded are handled; other ids, and codes a kind does not use,
  // are ignored.
  const auto found = byId_.find(id);
  if (found == byId_.end()) return;
  TControl* control = found->second;
  switch (control->Kind) {
    case ControlKind::Edit:
      // Typed text goes into the form; text that Mirror set is skipped through mirroring_.
      if (code == EN_CHANGE && !mirroring_) static_cast<TEdit*>(control)->Text = WindowText(from);
      break;
    case ControlKind::CheckBox:
      if (code == BN_CLICKED && !mirroring_) {
        // The box's state after the click is copied, since BS_AUTOCHECKBOX toggles itself.
        static_cast<TCheckBox*>(control)->Checked = ::SendMessageA(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
      }
      break;
    case ControlKind::Button:
      // Enter and Escape arrive here for the default and cancel buttons: they count only while that
      // button can be pressed.
      if (code == BN_CLICKED && form_.Click(*static_cast<TButton*>(control))) Mirror();
      break;
    default:
      break;
  }
}

LRESULT WizardWindow::HandleFormMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The low word of wParam is the control id, the high word the notification code, and lParam
      // the sending control.
      OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    // A nonzero low word of lParam means wParam is the target window; otherwise wParam chooses the
    // previous (nonzero) or next (zero) tab stop after the focus.
    case WM_NEXTDLGCTL: {
      // What a dialog does for the keyboard interface (a mnemonic on a label or group box moves the
      // focus to the control after it): a focus change, with an edit's text selected.
      HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                        : ::GetNextDlgTabItem(window_, ::GetFocus(), wParam != 0);
      // With no target the focus stays where it is.
      if (target != nullptr) {
        ::SetFocus(target);
        // Only controls that ask for selection on focus, such as edits, get their whole text
        // selected.
        if ((::SendMessageA(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
          ::SendMessageA(target, EM_SETSEL, 0, -1);
        }
      }
      return 0;
    }
    // Answers the dialog question for the default push button with its control id, or 0 when there
    // is none.
    case DM_GETDEFID: {
      const TButton* button = DefaultButton();
      const auto found = button != nullptr ? handles_.find(button) : handles_.end();
      return found != handles_.end() ? MAKELRESULT(::GetDlgCtrlID(found->second), DC_HASDEFID) : 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
      // The brush is the system's button-face brush, which is not deleted in this class, so static
      // and button controls paint on the dialog colour.
      return reinterpret_cast<LRESULT>(faceBrush_);
    }
    case WM_SETCURSOR:
      if (busy_) {
        ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32514) /* IDC_WAIT */));
        // Returning TRUE stops DefWindowProc from resetting the cursor.
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Closing the window is Cancel: the form closes and nothing is installed.
      form_.Close();
      // Returning without DefWindowProc keeps the window from being destroyed here; the form
      // decides what follows.
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK WizardWindow::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages before WM_NCCREATE find no pointer yet and go to DefWindowProc.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<WizardWindow*>(::GetWindowLongPtrA(hwnd, 0));
  if (window == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  return window->HandleFormMessage(hwnd, message, wParam, lParam);
}

// A page passes its controls' notifications and colour questions on to the form.
LRESULT CALLBACK WizardWindow::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // Controls on a page are the page's children, so their notifications reach the page first;
      // forwarding lets OnCommand and the colour handling treat them like the form's own controls.
      return ::SendMessageA(::GetParent(hwnd), message, wParam, lParam);
    default:
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace vl::win32
