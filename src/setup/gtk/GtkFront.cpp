#include "setup/gtk/GtkFront.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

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
void DefaultEventHandler(GdkEvent* event, gpointer) {
  gtk_main_do_event(event);
}

class GtkFront : public WizardFront {
 public:
  ~GtkFront() override;

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void SetCursor(TCursor cursor) override;
  void StateChanged() override;
  void ShowProgress(const std::string& caption, int percent) override;
  void SetTitle(const std::string& title) override;
  void Run(TMainForm& form) override;

 private:
  void Click(TButton& button);
  void CloseRequested();
  // Handles what is pending (paints above all) without waiting for more.
  void Pump();
  GtkWindow* DialogParent() const;
  // The progress window of a run without the wizard window (the uninstaller) goes once a message
  // is to be shown.
  void CloseProgress();
  bool BlocksInput(const GdkEvent* event) const;
  static void FilterEvent(GdkEvent* event, gpointer self);

  TMainForm* form_ = nullptr;
  std::unique_ptr<WizardWindow> window_;
  bool filtering_ = false;
  gint64 lastPump_ = 0;
  // A run without the wizard window shows its progress here: caption and bar.
  GtkWidget* progressWindow_ = nullptr;
  GtkWidget* progressLabel_ = nullptr;
  GtkWidget* progressBar_ = nullptr;
  // A handler runs (the installation above all): the wizard window takes no input and cannot be
  // closed, and no second handler starts; modal dialogs take input as usual.
  bool busy_ = false;
};

GtkFront::~GtkFront() {
  CloseProgress();
  window_.reset();
  if (filtering_) gdk_event_handler_set(DefaultEventHandler, nullptr, nullptr);
}

GtkWindow* GtkFront::DialogParent() const {
  if (!window_ || !gtk_widget_get_visible(GTK_WIDGET(window_->Window()))) return nullptr;
  return window_->Window();
}

void GtkFront::MessageDlg(const std::string& text, TMsgDlgType type) {
  CloseProgress();
  if (window_) window_->Mirror();
  MessageDialog({DialogParent(), Title, text, type, false}).Run();
}

bool GtkFront::AskYesNo(const std::string& text) {
  CloseProgress();
  if (window_) window_->Mirror();
  return MessageDialog({DialogParent(), Title, text, TMsgDlgType::mtConfirmation, true}).Run();
}

std::optional<std::string> GtkFront::SelectDirectory(const std::string& start) {
  if (window_) window_->Mirror();
  return FolderDialog({DialogParent(), start}).Run();
}

void GtkFront::SetCursor(TCursor cursor) {
  if (window_) window_->SetCursor(cursor);
}

void GtkFront::StateChanged() {
  if (!window_) return;
  window_->Mirror();
  const gint64 now = g_get_monotonic_time();
  if (now - lastPump_ < kPumpInterval) return;
  Pump();
  lastPump_ = g_get_monotonic_time();
}

void GtkFront::ShowProgress(const std::string& caption, int percent) {
  if (window_) return;  // the wizard window shows its own progress
  if (progressWindow_ == nullptr) {
    progressWindow_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(progressWindow_);
    gtk_window_set_title(window, DisplayText(Title).c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(window, 360, -1);
    // Closing it would not stop the run: the request is refused.
    g_signal_connect(progressWindow_, "delete-event", G_CALLBACK(gtk_true), nullptr);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 16);
    progressLabel_ = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(progressLabel_), 0.0F);
    progressBar_ = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progressBar_), TRUE);
    gtk_box_pack_start(GTK_BOX(box), progressLabel_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), progressBar_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(progressWindow_), box);
    gtk_widget_show_all(progressWindow_);
    lastPump_ = 0;
  }
  gtk_label_set_text(GTK_LABEL(progressLabel_), DisplayText(caption).c_str());
  const int position = std::clamp(percent, 0, 100);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar_), position / 100.0);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progressBar_), (std::to_string(position) + "%").c_str());
  const gint64 now = g_get_monotonic_time();
  if (now - lastPump_ < kPumpInterval && position < 100) return;
  Pump();
  lastPump_ = g_get_monotonic_time();
}

void GtkFront::CloseProgress() {
  if (progressWindow_ == nullptr) return;
  gtk_widget_destroy(progressWindow_);
  progressWindow_ = progressLabel_ = progressBar_ = nullptr;
  Pump();
}

void GtkFront::SetTitle(const std::string& title) {
  WizardFront::SetTitle(title);
  g_set_application_name(DisplayText(title).c_str());
}

void GtkFront::Pump() {
  for (int i = 0; i < kMaxPumpedEvents && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

bool GtkFront::BlocksInput(const GdkEvent* event) const {
  if (!busy_ || !window_) return false;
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
  GdkWindow* wizard = gtk_widget_get_window(GTK_WIDGET(window_->Window()));
  return event->any.window != nullptr && wizard != nullptr &&
         gdk_window_get_toplevel(event->any.window) == wizard;
}

// Every event of the application passes here: while a handler runs, the input meant for the wizard
// window is dropped; paints, and everything meant for a modal dialog, go on.
void GtkFront::FilterEvent(GdkEvent* event, gpointer self) {
  if (static_cast<GtkFront*>(self)->BlocksInput(event)) return;
  gtk_main_do_event(event);
}

void GtkFront::Click(TButton& button) {
  if (busy_ || form_ == nullptr) return;  // no second handler inside the first, whatever GTK lets through
  busy_ = true;
  form_->Click(button);
  busy_ = false;
  if (window_) window_->Mirror();
}

void GtkFront::CloseRequested() {
  // Closing the window during the installation would leave it half done: the run goes on.
  if (busy_ || form_ == nullptr) return;
  form_->Close();
}

void GtkFront::Run(TMainForm& form) {
  // Start-up may already have ended the application (its message has been shown).
  if (Terminated() || form.Closed) return;
  form_ = &form;
  if (!filtering_) {
    gdk_event_handler_set(FilterEvent, this, nullptr);
    filtering_ = true;
  }
  window_ = std::make_unique<WizardWindow>(
      form, WizardWindow::Events{[this](TButton& button) { Click(button); }, [this] { CloseRequested(); }});
  window_->Show();
  while (!Terminated() && !form.Closed) gtk_main_iteration_do(TRUE);
  window_.reset();
  Pump();
  form_ = nullptr;
}

}  // namespace

std::unique_ptr<WizardFront> MakeGtkFront() {
  auto set = [](const char* name) {
    const auto value = GetEnv(name);
    return value && !value->empty();
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return nullptr;
  if (gtk_init_check(nullptr, nullptr) == FALSE) return nullptr;
  return std::make_unique<GtkFront>();
}

}  // namespace vl
