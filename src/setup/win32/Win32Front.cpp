#include "setup/win32/Win32Front.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "setup/Main.h"

namespace vl {

namespace {

constexpr const char* kFormClass = "VerbolanteSetupForm";
constexpr const char* kPageClass = "VerbolanteSetupPage";
constexpr int kFirstControlId = 100;

// The captions of the message dialogs, by symbol.
const char* MessageCaption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
  }
  return "";
}

std::string WindowText(HWND hwnd) {
  const int length = ::GetWindowTextLengthA(hwnd);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int n = ::GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return text;
}

// The window's own visibility, whatever its parent's.
bool IsShown(HWND hwnd) { return (::GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

void SetTextIfChanged(HWND hwnd, const std::string& text) {
  if (WindowText(hwnd) != text) ::SetWindowTextA(hwnd, text.c_str());
}

}  // namespace

struct TWin32Front::Impl {
  TWin32Front& Owner;
  TMainForm* Form = nullptr;
  HINSTANCE Instance = ::GetModuleHandleA(nullptr);
  HWND Window = nullptr;
  std::vector<HWND> Pages;
  std::map<const TControl*, HWND> Handles;
  std::map<int, TControl*> ById;
  HFONT FormFont = nullptr;
  std::vector<HFONT> ExtraFonts;
  HBITMAP Picture = nullptr;
  HICON BigIcon = nullptr;
  HICON SmallIcon = nullptr;
  HBRUSH FaceBrush = ::GetSysColorBrush(COLOR_BTNFACE);
  int Dpi = 96;
  bool Busy = false;      // the hourglass is up
  bool Mirroring = false;  // texts are being set by Mirror, not typed

  explicit Impl(TWin32Front& owner) : Owner(owner) {}

  int Scale(int pixels) const { return ::MulDiv(pixels, Dpi, 96); }

  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  void RegisterClasses();
  void CreateForm();
  void CreateControl(TControl& control);
  HFONT FontFor(const TFont& font);
  HBITMAP MakePicture(const TPicture& picture);
  static HICON MakeIcon(const TPicture& picture, int size);
  void AutoSizeLabel(const TLabel& label, HWND hwnd);
  void Mirror();
  void OnCommand(int id, int code, HWND from);
  LRESULT HandleFormMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND OwnerWindow() const { return Window != nullptr && ::IsWindowVisible(Window) ? Window : nullptr; }
  int IdOf(const TControl& control) const {
    for (const auto& [id, c] : ById) {
      if (c == &control) return id;
    }
    return 0;
  }
  void Release();
};

// ---------------------------------------------------------------------------------------------------
// Window classes and creation
// ---------------------------------------------------------------------------------------------------

void TWin32Front::Impl::RegisterClasses() {
  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = FormProc;
  form.hInstance = Instance;
  form.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  // The window's icon is the package picture.
  BigIcon = MakeIcon(PackagePicture(), ::GetSystemMetrics(SM_CXICON));
  SmallIcon = MakeIcon(PackagePicture(), ::GetSystemMetrics(SM_CXSMICON));
  form.hIcon = BigIcon;
  form.hIconSm = SmallIcon;
  form.cbWndExtra = sizeof(void*);
  ::RegisterClassExA(&form);

  WNDCLASSEXA page = form;
  page.lpfnWndProc = PageProc;
  page.lpszClassName = kPageClass;
  page.hIcon = nullptr;
  page.hIconSm = nullptr;
  ::RegisterClassExA(&page);
}

HFONT TWin32Front::Impl::FontFor(const TFont& font) {
  LOGFONTA logFont{};
  logFont.lfHeight = Scale(font.Height);
  logFont.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfQuality = DEFAULT_QUALITY;
  lstrcpynA(logFont.lfFaceName, font.Name.c_str(), LF_FACESIZE);
  return ::CreateFontIndirectA(&logFont);
}

// The picture as a device-independent bitmap, its transparent parts laid over the dialog colour and
// scaled (nearest pixel) with the DPI.
HBITMAP TWin32Front::Impl::MakePicture(const TPicture& picture) {
  if (picture.Width <= 0 || picture.Height <= 0 ||
      picture.Rgba.size() < static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 4) {
    return nullptr;
  }
  const int width = Scale(picture.Width);
  const int height = Scale(picture.Height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return bitmap;
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const int faceRgb[3] = {GetRValue(face), GetGValue(face), GetBValue(face)};
  auto* out = static_cast<uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    const int sy = y * picture.Height / height;
    for (int x = 0; x < width; ++x) {
      const int sx = x * picture.Width / width;
      const uint8_t* p = &picture.Rgba[(static_cast<size_t>(sy) * static_cast<size_t>(picture.Width) +
                                        static_cast<size_t>(sx)) * 4];
      uint8_t* q = &out[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      const int alpha = p[3];
      for (int c = 0; c < 3; ++c) {
        // BGR order in the bitmap, RGB in the picture.
        q[2 - c] = static_cast<uint8_t>((p[c] * alpha + faceRgb[c] * (255 - alpha) + 127) / 255);
      }
      q[3] = 0;
    }
  }
  return bitmap;
}

// An icon of size x size pixels with the picture's transparency (a 32-bit colour bitmap with alpha).
HICON TWin32Front::Impl::MakeIcon(const TPicture& picture, int size) {
  if (size <= 0 || picture.Width <= 0 || picture.Height <= 0 ||
      picture.Rgba.size() < static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                     nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr || bits == nullptr) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  // Each icon pixel averages the block of picture pixels it covers.
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int x0 = x * picture.Width / size, x1 = std::max(x0 + 1, (x + 1) * picture.Width / size);
      const int y0 = y * picture.Height / size, y1 = std::max(y0 + 1, (y + 1) * picture.Height / size);
      unsigned sum[4] = {0, 0, 0, 0};
      unsigned n = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = &picture.Rgba[(static_cast<size_t>(sy) * static_cast<size_t>(picture.Width) +
                                            static_cast<size_t>(sx)) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3];  // colours weighted by their coverage
          sum[3] += p[3];
          ++n;
        }
      }
      uint8_t* q = &out[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4];
      for (int c = 0; c < 3; ++c) q[2 - c] = static_cast<uint8_t>(sum[3] != 0 ? sum[c] / sum[3] : 0);
      q[3] = static_cast<uint8_t>(sum[3] / n);
    }
  }
  HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(color);
  ::DeleteObject(mask);
  return icon;
}

void TWin32Front::Impl::AutoSizeLabel(const TLabel& label, HWND hwnd) {
  if (!label.AutoSize) return;
  HDC dc = ::GetDC(hwnd);
  const auto font = reinterpret_cast<HFONT>(::SendMessageA(hwnd, WM_GETFONT, 0, 0));
  const HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : FormFont);
  RECT r{0, 0, 0, 0};
  const std::string text = label.Caption.empty() ? std::string(" ") : label.Caption;
  ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  // A little room beyond the measured text: the static control draws from a slightly different start.
  ::SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left + Scale(3), r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Front::Impl::CreateControl(TControl& control) {
  // The parent window and the offset of the control within it. Group boxes do not pass on their
  // children's notifications, so a group box's controls are the page's children, placed over it.
  HWND parent = Window;
  int left = control.Left;
  int top = control.Top;
  const auto& pages = Form->Notebook.Pages;
  std::string parentName = control.Parent;
  for (TControl* box : Form->Controls()) {
    if (box->Kind == TControlKind::GroupBox && box->Name == parentName) {
      left += box->Left;
      top += box->Top;
      parentName = box->Parent;
      break;
    }
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] == parentName && i < Pages.size()) parent = Pages[i];
  }

  const int id = kFirstControlId + static_cast<int>(ById.size());
  int controlId = id;
  const char* windowClass = "STATIC";
  std::string text;
  DWORD style = WS_CHILD;
  DWORD exStyle = 0;
  switch (control.Kind) {
    case TControlKind::Notebook:
      return;
    case TControlKind::Button: {
      auto& button = static_cast<TButton&>(control);
      windowClass = "BUTTON";
      text = button.Caption;
      style |= WS_TABSTOP | (button.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      if (button.Cancel) controlId = IDCANCEL;  // Escape sends IDCANCEL
      break;
    }
    case TControlKind::Label: {
      auto& label = static_cast<TLabel&>(control);
      text = label.Caption;
      style |= label.Alignment == TAlignment::taCenter ? SS_CENTER
               : label.WordWrap                        ? SS_LEFT
                                                       : SS_LEFTNOWORDWRAP;
      // The texts of the support record are shown as they are: "&" marks no accelerator there.
      if (&control == &Form->Description || &control == &Form->Author || &control == &Form->Created) {
        style |= SS_NOPREFIX;
      }
      break;
    }
    case TControlKind::Image:
      style |= SS_BITMAP;
      break;
    case TControlKind::Edit:
      windowClass = "EDIT";
      text = static_cast<TEdit&>(control).Text;
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case TControlKind::GroupBox:
      windowClass = "BUTTON";
      text = static_cast<TGroupBox&>(control).Caption;
      style |= BS_GROUPBOX;
      break;
    case TControlKind::CheckBox:
      windowClass = "BUTTON";
      text = static_cast<TCheckBox&>(control).Caption;
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case TControlKind::ProgressBar:
      windowClass = PROGRESS_CLASSA;
      break;
  }
  const int width = control.Width > 0 ? Scale(control.Width) : 1;
  const int height = control.Height > 0 ? Scale(control.Height) : 1;
  HWND hwnd = ::CreateWindowExA(exStyle, windowClass, text.c_str(), style, Scale(left), Scale(top), width, height,
                                parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), Instance, nullptr);
  if (hwnd == nullptr) return;
  ById[controlId] = &control;
  Handles[&control] = hwnd;

  HFONT font = FormFont;
  if (control.Kind == TControlKind::Label) {
    const auto& label = static_cast<TLabel&>(control);
    if (!label.Font.Name.empty()) {
      font = FontFor(label.Font);
      ExtraFonts.push_back(font);
    }
  }
  ::SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  if (control.Kind == TControlKind::Label) AutoSizeLabel(static_cast<TLabel&>(control), hwnd);
  if (control.Kind == TControlKind::Image) {
    Picture = MakePicture(static_cast<TImage&>(control).Picture);
    ::SendMessageA(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(Picture));
  }
  if (control.Kind == TControlKind::ProgressBar) {
    const auto& bar = static_cast<TProgressBar&>(control);
    ::SendMessageA(hwnd, PBM_SETRANGE32, static_cast<WPARAM>(bar.Min), static_cast<LPARAM>(bar.Max));
  }
  if (control.Kind == TControlKind::Edit) ::SendMessageA(hwnd, EM_LIMITTEXT, 0, 0);
}

void TWin32Front::Impl::CreateForm() {
  INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&common);
  RegisterClasses();

  HDC screen = ::GetDC(nullptr);
  Dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  if (Dpi <= 0) Dpi = 96;
  FormFont = FontFor(Form->Font);

  // A dialog border: a caption with the system menu, neither resizable nor minimisable.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
  RECT frame{0, 0, Scale(Form->ClientWidth), Scale(Form->ClientHeight)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT work{};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  Window = ::CreateWindowExA(exStyle, kFormClass, Form->Caption.c_str(), style, x, y, width, height, nullptr,
                             nullptr, Instance, this);
  if (Window == nullptr) return;
  ::SendMessageA(Window, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont), FALSE);

  const TNotebook& notebook = Form->Notebook;
  for (size_t i = 0; i < notebook.Pages.size(); ++i) {
    HWND page = ::CreateWindowExA(WS_EX_CONTROLPARENT, kPageClass, notebook.Pages[i].c_str(),
                                  WS_CHILD | WS_CLIPSIBLINGS, Scale(notebook.Left), Scale(notebook.Top),
                                  Scale(notebook.Width), Scale(notebook.Height), Window, nullptr, Instance, this);
    Pages.push_back(page);
  }
  // The pages' controls first, then the buttons below them: the tab order of the form.
  for (TControl* control : Form->Controls()) {
    if (!control->Parent.empty()) CreateControl(*control);
  }
  for (TControl* control : Form->Controls()) {
    if (control->Parent.empty()) CreateControl(*control);
  }
}

// ---------------------------------------------------------------------------------------------------
// The form's state into the windows
// ---------------------------------------------------------------------------------------------------

void TWin32Front::Impl::Mirror() {
  if (Window == nullptr || Form == nullptr) return;
  Mirroring = true;
  SetTextIfChanged(Window, Form->Caption);
  const int page = Form->Notebook.PageIndex();
  for (size_t i = 0; i < Pages.size(); ++i) {
    const bool shown = static_cast<int>(i) == page && Form->Notebook.Visible;
    if (IsShown(Pages[i]) != shown) ::ShowWindow(Pages[i], shown ? SW_SHOWNA : SW_HIDE);
  }
  for (const auto& [control, hwnd] : Handles) {
    switch (control->Kind) {
      case TControlKind::Button:
        SetTextIfChanged(hwnd, static_cast<const TButton*>(control)->Caption);
        break;
      case TControlKind::Label: {
        const auto* label = static_cast<const TLabel*>(control);
        if (WindowText(hwnd) != label->Caption) {
          ::SetWindowTextA(hwnd, label->Caption.c_str());
          AutoSizeLabel(*label, hwnd);
        }
        break;
      }
      case TControlKind::Edit:
        SetTextIfChanged(hwnd, static_cast<const TEdit*>(control)->Text);
        break;
      case TControlKind::GroupBox:
        SetTextIfChanged(hwnd, static_cast<const TGroupBox*>(control)->Caption);
        break;
      case TControlKind::CheckBox: {
        const auto* box = static_cast<const TCheckBox*>(control);
        SetTextIfChanged(hwnd, box->Caption);
        ::SendMessageA(hwnd, BM_SETCHECK, box->Checked ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      }
      case TControlKind::ProgressBar: {
        const auto* bar = static_cast<const TProgressBar*>(control);
        if (::SendMessageA(hwnd, PBM_GETPOS, 0, 0) != bar->Position()) {
          ::SendMessageA(hwnd, PBM_SETPOS, static_cast<WPARAM>(bar->Position()), 0);
        }
        break;
      }
      case TControlKind::Notebook:
      case TControlKind::Image:
        break;
    }
    if (IsShown(hwnd) != control->Visible) ::ShowWindow(hwnd, control->Visible ? SW_SHOWNA : SW_HIDE);
    if ((::IsWindowEnabled(hwnd) != FALSE) != control->Enabled) ::EnableWindow(hwnd, control->Enabled);
  }
  // The focus never stays on a control that can no longer take it.
  HWND focus = ::GetFocus();
  if (::GetActiveWindow() == Window &&
      (focus == nullptr || !::IsWindowVisible(focus) || !::IsWindowEnabled(focus) || focus == Window)) {
    const auto found = Handles.find(&Form->NextButton);
    HWND next = found != Handles.end() ? found->second : nullptr;
    if (next != nullptr && ::IsWindowVisible(next) && ::IsWindowEnabled(next)) {
      ::SetFocus(next);
    } else if (HWND first = ::GetNextDlgTabItem(Window, nullptr, FALSE)) {
      ::SetFocus(first);
    }
  }
  Mirroring = false;
}

// ---------------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------------

void TWin32Front::Impl::OnCommand(int id, int code, HWND from) {
  const auto found = ById.find(id);
  if (found == ById.end()) return;
  TControl* control = found->second;
  TMainForm& form = *Form;
  if (control->Kind == TControlKind::Edit) {
    if (code == EN_CHANGE && !Mirroring) static_cast<TEdit*>(control)->Text = WindowText(from);
    return;
  }
  if (control->Kind == TControlKind::CheckBox) {
    if (code == BN_CLICKED && !Mirroring) {
      static_cast<TCheckBox*>(control)->Checked = ::SendMessageA(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    return;
  }
  if (control->Kind != TControlKind::Button || code != BN_CLICKED) return;
  // Enter and Escape arrive here for the default and cancel buttons: they count only while that
  // button can be pressed.
  if (!control->Visible || !control->Enabled) return;
  if (control == &form.BackButton) form.Dispatch(&TMainForm::BackButtonClick);
  if (control == &form.NextButton) form.Dispatch(&TMainForm::NextButtonClick);
  if (control == &form.CancelButton) form.Dispatch(&TMainForm::CancelButtonClick);
  if (control == &form.VLDirectoryButton) form.Dispatch(&TMainForm::VLDirectoryButtonClick);
  if (control == &form.DictionaryDirectoryButton) form.Dispatch(&TMainForm::DictionaryDirectoryButtonClick);
  Mirror();
}

LRESULT TWin32Front::Impl::HandleFormMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_NEXTDLGCTL: {
      // What a dialog does for the keyboard interface (a mnemonic on a label or group box moves the
      // focus to the control after it): a focus change, with an edit's text selected.
      HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                        : ::GetNextDlgTabItem(Window, ::GetFocus(), wParam != 0);
      if (target != nullptr) {
        ::SetFocus(target);
        if ((::SendMessageA(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
          ::SendMessageA(target, EM_SETSEL, 0, -1);
        }
      }
      return 0;
    }
    case DM_GETDEFID: {
      const int id = IdOf(Form->NextButton);
      return id != 0 ? MAKELRESULT(id, DC_HASDEFID) : 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(FaceBrush);
    }
    case WM_SETCURSOR:
      if (Busy) {
        ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32514) /* IDC_WAIT */));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Closing the window is Cancel: the form closes and nothing is installed.
      Form->Close();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK TWin32Front::Impl::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrA(hwnd, 0));
  if (impl == nullptr || impl->Form == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  return impl->HandleFormMessage(hwnd, message, wParam, lParam);
}

// A page passes its controls' notifications and colour questions on to the form.
LRESULT CALLBACK TWin32Front::Impl::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ::SendMessageA(::GetParent(hwnd), message, wParam, lParam);
    default:
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void TWin32Front::Impl::Release() {
  if (Window != nullptr) ::DestroyWindow(Window);
  Window = nullptr;
  Pages.clear();
  Handles.clear();
  ById.clear();
  for (HFONT font : ExtraFonts) ::DeleteObject(font);
  ExtraFonts.clear();
  if (FormFont != nullptr) ::DeleteObject(FormFont);
  FormFont = nullptr;
  if (Picture != nullptr) ::DeleteObject(Picture);
  Picture = nullptr;
  ::UnregisterClassA(kFormClass, Instance);
  ::UnregisterClassA(kPageClass, Instance);
  if (BigIcon != nullptr) ::DestroyIcon(BigIcon);
  if (SmallIcon != nullptr) ::DestroyIcon(SmallIcon);
  BigIcon = SmallIcon = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The front
// ---------------------------------------------------------------------------------------------------

TWin32Front::TWin32Front() : impl_(std::make_unique<Impl>(*this)) {
  // The shell's folder dialog (new style) needs OLE on this thread.
  ::OleInitialize(nullptr);
}

TWin32Front::~TWin32Front() {
  impl_->Release();
  ::OleUninitialize();
}

void TWin32Front::MessageDlg(const std::string& text, TMsgDlgType type) {
  impl_->Mirror();
  const UINT icon = type == TMsgDlgType::mtError         ? MB_ICONERROR
                    : type == TMsgDlgType::mtInformation ? MB_ICONINFORMATION
                                                         : MB_ICONQUESTION;
  ::MessageBoxA(impl_->OwnerWindow(), text.c_str(), MessageCaption(type), MB_OK | icon | MB_SETFOREGROUND);
}

bool TWin32Front::AskYesNo(const std::string& text) {
  impl_->Mirror();
  // Yes and No only: a question without a Cancel button cannot be dismissed without an answer.
  const int answer = ::MessageBoxA(impl_->OwnerWindow(), text.c_str(), MessageCaption(TMsgDlgType::mtConfirmation),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1 | MB_SETFOREGROUND);
  return answer == IDYES;
}

namespace {

struct TBrowseState {
  std::string start;
  std::string selected;  // the folder selected in the tree
  std::optional<std::string> typed;
};

bool IsAbsolutePath(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data) {
  auto* state = reinterpret_cast<TBrowseState*>(data);
  switch (message) {
    case BFFM_INITIALIZED:
      ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(state->start.c_str()));
      break;
    case BFFM_SELCHANGED: {
      char path[MAX_PATH] = {};
      state->selected = ::SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path) ? path : "";
      break;
    }
    case BFFM_VALIDATEFAILEDA:
      // A folder typed into the edit box that does not exist yet: taken as the answer.
      state->typed = reinterpret_cast<const char*>(lParam);
      return 0;
    default:
      break;
  }
  return 0;
}

}  // namespace

std::optional<std::string> TWin32Front::SelectDirectory(const std::string& start) {
  impl_->Mirror();
  TBrowseState state;
  const DWORD attributes = ::GetFileAttributesA(start.c_str());
  if (!start.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    state.start = start;
  } else {
    char current[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, current);
    state.start = current;
  }
  char display[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = impl_->OwnerWindow();
  info.pszDisplayName = display;
  info.lpszTitle = "Choose the destination folder:";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_VALIDATE;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&state);
  LPITEMIDLIST chosen = ::SHBrowseForFolderA(&info);
  if (chosen != nullptr) {
    char path[MAX_PATH] = {};
    const BOOL ok = ::SHGetPathFromIDListA(chosen, path);
    ::CoTaskMemFree(chosen);
    if (ok && path[0] != '\0') return std::string(path);
    return std::nullopt;
  }
  if (state.typed && !state.typed->empty()) {
    if (IsAbsolutePath(*state.typed) || state.selected.empty()) return *state.typed;
    std::string base = state.selected;
    if (base.back() != '\\') base += '\\';
    return base + *state.typed;
  }
  return std::nullopt;
}

void TWin32Front::SetCursor(TCursor cursor) {
  impl_->Busy = cursor == TCursor::crHourGlass;
  ::SetCursor(::LoadCursorA(nullptr, impl_->Busy ? MAKEINTRESOURCEA(32514) /* IDC_WAIT */
                                                  : MAKEINTRESOURCEA(32512) /* IDC_ARROW */));
}

void TWin32Front::StateChanged() {
  impl_->Mirror();
  if (impl_->Window == nullptr) return;
  // No event loop runs during the installation: paint now, and look at the queue so that the system
  // does not take the window for hung. Input stays queued.
  ::RedrawWindow(impl_->Window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  MSG pending;
  ::PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE);
}

void TWin32Front::Run(TMainForm& form) {
  if (Terminated() || form.Closed) return;
  impl_->Form = &form;
  impl_->CreateForm();
  if (impl_->Window == nullptr) {
    MessageDlg("The setup window could not be created.", TMsgDlgType::mtError);
    return;
  }
  impl_->Mirror();
  ::ShowWindow(impl_->Window, SW_SHOWNORMAL);
  ::UpdateWindow(impl_->Window);
  ::SetForegroundWindow(impl_->Window);
  impl_->Mirror();  // the focus, now that the window is active

  MSG message;
  while (!Terminated() && !form.Closed) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!::IsDialogMessageA(impl_->Window, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
  }
  impl_->Release();
  impl_->Form = nullptr;
}

}  // namespace vl
