#include "setup/gtk/GtkFront.h"

#include <gtk/gtk.h>

#include "platform/Platform.h"
#include "setup/Main.h"
#include "setup/gtk/FolderDialog.h"
#include "setup/gtk/Layout.h"
#include "setup/gtk/MessageDialog.h"
#include "setup/gtk/WizardWindow.h"

namespace vl {

namespace {

// At most this many pending events are handled in one go while a handler runs, so that a steady
// stream of events cannot hold the installation up.
constexpr int kMaxPumpedEvents = 200;
// Progress comes at every 8 KiB of output; pending events are looked at no more often than this
// (microseconds), about once a frame.
constexpr gint64 kPumpInterval = 10000;

// GTK's own event handling, which FilterEvent stands in front of.
void DefaultEventHandler(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

class TGtkFront : public WizardFront {
 public:
  ~TGtkFront() override;

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void SetCursor(TCursor cursor) override;
  void StateChanged() override;
  void SetTitle(const std::string& title) override;
  void Run(TMainForm& form) override;

 private:
  void Click(TButton& button);
  void CloseRequested();
  // Handles what is pending (paints above all) without waiting for more.
  void Pump();
  GtkWindow* DialogParent() const;
  bool BlocksInput(const GdkEvent* event) const;
  static void FilterEvent(GdkEvent* event, gpointer self);

  TMainForm* Form = nullptr;
  std::unique_ptr<TWizardWindow> Window;
  bool Filtering = false;
  gint64 LastPump = 0;
  // A handler runs (the installation above all): the wizard window takes no input and cannot be
  // closed, and no second handler starts; modal dialogs take input as usual.
  bool Busy = false;
};

TGtkFront::~TGtkFront() {
  Window.reset();
  if (Filtering) gdk_event_handler_set(DefaultEventHandler, nullptr, nullptr);
}

GtkWindow* TGtkFront::DialogParent() const {
  if (!Window || !gtk_widget_get_visible(GTK_WIDGET(Window->Window()))) return nullptr;
  return Window->Window();
}

void TGtkFront::MessageDlg(const std::string& text, TMsgDlgType type) {
  if (Window) Window->Mirror();
  TMessageDialog({DialogParent(), Title, text, type, false}).Run();
}

bool TGtkFront::AskYesNo(const std::string& text) {
  if (Window) Window->Mirror();
  return TMessageDialog({DialogParent(), Title, text, TMsgDlgType::mtConfirmation, true}).Run();
}

std::optional<std::string> TGtkFront::SelectDirectory(const std::string& start) {
  if (Window) Window->Mirror();
  return TFolderDialog({DialogParent(), start}).Run();
}

void TGtkFront::SetCursor(TCursor cursor) {
  if (Window) Window->SetCursor(cursor);
}

void TGtkFront::StateChanged() {
  if (!Window) return;
  Window->Mirror();
  const gint64 now = g_get_monotonic_time();
  if (now - LastPump < kPumpInterval) return;
  Pump();
  LastPump = g_get_monotonic_time();
}

void TGtkFront::SetTitle(const std::string& title) {
  WizardFront::SetTitle(title);
  g_set_application_name(DisplayText(title).c_str());
}

void TGtkFront::Pump() {
  for (int i = 0; i < kMaxPumpedEvents && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

bool TGtkFront::BlocksInput(const GdkEvent* event) const {
  if (!Busy || !Window) return false;
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
    case GDK_DELETE:
      break;
    default:
      return false;
  }
  GdkWindow* wizard = gtk_widget_get_window(GTK_WIDGET(Window->Window()));
  return event->any.window != nullptr && wizard != nullptr && gdk_window_get_toplevel(event->any.window) == wizard;
}

// Every event of the application passes here: while a handler runs, the input meant for the wizard
// window is dropped; paints, and everything meant for a modal dialog, go on.
void TGtkFront::FilterEvent(GdkEvent* event, gpointer self) {
  if (static_cast<TGtkFront*>(self)->BlocksInput(event)) return;
  gtk_main_do_event(event);
}

void TGtkFront::Click(TButton& button) {
  if (Busy || Form == nullptr) return;  // no second handler inside the first, whatever GTK lets through
  TMainForm& form = *Form;
  void (TMainForm::*handler)() = nullptr;
  if (&button == &form.BackButton) handler = &TMainForm::BackButtonClick;
  if (&button == &form.NextButton) handler = &TMainForm::NextButtonClick;
  if (&button == &form.CancelButton) handler = &TMainForm::CancelButtonClick;
  if (&button == &form.VLDirectoryButton) handler = &TMainForm::VLDirectoryButtonClick;
  if (&button == &form.DictionaryDirectoryButton) handler = &TMainForm::DictionaryDirectoryButtonClick;
  if (handler == nullptr || !button.Visible || !button.Enabled) return;
  Busy = true;
  form.Dispatch(handler);
  Busy = false;
  if (Window) Window->Mirror();
}

void TGtkFront::CloseRequested() {
  // Closing the window during the installation would leave it half done: the run goes on.
  if (Busy || Form == nullptr) return;
  Form->Close();
}

void TGtkFront::Run(TMainForm& form) {
  // Start-up may already have ended the application (its message has been shown).
  if (Terminated() || form.Closed) return;
  Form = &form;
  if (!Filtering) {
    gdk_event_handler_set(FilterEvent, this, nullptr);
    Filtering = true;
  }
  Window = std::make_unique<TWizardWindow>(
      form, TWizardWindow::TEvents{[this](TButton& button) { Click(button); }, [this] { CloseRequested(); }});
  Window->Show();
  while (!Terminated() && !form.Closed) gtk_main_iteration_do(TRUE);
  Window.reset();
  Pump();
  Form = nullptr;
}

}  // namespace

std::unique_ptr<WizardFront> MakeGtkFront() {
  auto set = [](const char* name) {
    const auto value = GetEnv(name);
    return value && !value->empty();
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return nullptr;
  if (gtk_init_check(nullptr, nullptr) == FALSE) return nullptr;
  return std::make_unique<TGtkFront>();
}

}  // namespace vl
