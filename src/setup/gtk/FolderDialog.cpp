#include "setup/gtk/FolderDialog.h"

#include <algorithm>

#include "platform/Platform.h"
#include "setup/gtk/Layout.h"

namespace vl {

namespace {

// The most of the screen's work area that the chooser takes.
constexpr double kMaxScreenShare = 0.9;

bool IsFolder(const std::string& path) {
  const int32_t attributes = GetFileAttr(path);
  return attributes != -1 && (attributes & faDirectory) != 0;
}

}  // namespace

FolderDialog::FolderDialog(const FolderArgs& args) : start_(args.Start) {
  dialog_ =
      gtk_file_chooser_dialog_new("Select Folder", args.Parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog_), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, FALSE);

  initial_ = IsFolder(args.Start) ? args.Start : CurrentDirectory();
  if (!initial_.empty()) gtk_file_chooser_set_current_folder(chooser, initial_.c_str());

  // The typed folder: the start, as given, even when it does not exist.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* label = gtk_label_new_with_mnemonic("_Folder:");
  entry_ = gtk_entry_new();
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry_);
  gtk_entry_set_text(GTK_ENTRY(entry_), DisplayText(args.Start).c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
  gtk_widget_set_hexpand(entry_, TRUE);
  gtk_widget_set_hexpand(box, TRUE);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry_, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  gtk_file_chooser_set_extra_widget(chooser, box);
  g_signal_connect(chooser, "selection-changed", G_CALLBACK(SelectionChanged), this);
  g_signal_connect(chooser, "current-folder-changed", G_CALLBACK(FolderChanged), this);
  g_signal_connect(dialog_, "configure-event", G_CALLBACK(Configured), nullptr);
  g_signal_connect(dialog_, "map-event", G_CALLBACK(Mapped), this);
}

FolderDialog::~FolderDialog() {
  gtk_widget_destroy(dialog_);
}

namespace {

std::string TakeString(gchar* text) {
  if (text == nullptr) return {};
  std::string result = text;
  g_free(text);
  return result;
}

}  // namespace

// The chooser sets its size itself as it is shown and again as it loads a folder (a remembered
// size, or one made for large screens): each time, the size is kept within the screen.
gboolean FolderDialog::Configured(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkMonitor* monitor =
      window != nullptr ? gdk_display_get_monitor_at_window(gdk_window_get_display(window), window) : nullptr;
  if (monitor == nullptr) return FALSE;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int maxWidth = static_cast<int>(area.width * kMaxScreenShare);
  const int maxHeight = static_cast<int>(area.height * kMaxScreenShare);
  if (event->width <= maxWidth && event->height <= maxHeight) return FALSE;
  const int width = std::min(event->width, maxWidth);
  const int height = std::min(event->height, maxHeight);
  gtk_window_resize(GTK_WINDOW(widget), width, height);
  gtk_window_move(GTK_WINDOW(widget), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return FALSE;
}

// The chooser gives the focus to its list as it is shown; the line takes it.
gboolean FolderDialog::Mapped(GtkWidget*, GdkEvent*, gpointer self) {
  gtk_widget_grab_focus(static_cast<FolderDialog*>(self)->entry_);
  return FALSE;
}

void FolderDialog::Show(const std::string& folder) {
  if (!folder.empty()) gtk_entry_set_text(GTK_ENTRY(entry_), folder.c_str());
}

// A folder picked in the list goes into the line. With nothing picked, the chooser reports its
// current folder, which FolderChanged looks after.
void FolderDialog::SelectionChanged(GtkFileChooser* chooser, gpointer self) {
  const std::string chosen = TakeString(gtk_file_chooser_get_filename(chooser));
  if (chosen != TakeString(gtk_file_chooser_get_current_folder(chooser)))
    static_cast<FolderDialog*>(self)->Show(chosen);
}

// A folder the user went to goes into the line; opening the dialog at its first folder does not, so
// a start folder that does not exist stays in the line.
void FolderDialog::FolderChanged(GtkFileChooser* chooser, gpointer self) {
  auto* dialog = static_cast<FolderDialog*>(self);
  const std::string folder = TakeString(gtk_file_chooser_get_current_folder(chooser));
  if (!dialog->moved_ && folder == dialog->initial_) return;
  dialog->moved_ = true;
  dialog->Show(folder);
}

std::optional<std::string> FolderDialog::Run() {
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog_));
  gtk_widget_hide(dialog_);
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  const std::string typed = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (typed.empty()) return std::nullopt;
  // An untouched line gives the start back exactly as it came, whatever its encoding.
  return typed == DisplayText(start_) ? start_ : typed;
}

}  // namespace vl
