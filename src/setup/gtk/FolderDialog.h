#pragma once
// The folder-selection dialog in GTK: GTK's select-folder chooser with a "Folder:" line below it.
// The line starts with the given folder and follows the folder the user picks; whatever it holds
// when the user presses Select is the answer, so a folder that does not exist yet can be typed.
// The dialog creates no folder.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace vl {

struct FolderArgs {
  GtkWindow* Parent = nullptr;
  std::string Start;  // the folder the dialog opens at (the current folder when it cannot be entered)
};

class FolderDialog {
 public:
  explicit FolderDialog(const FolderArgs& args);
  ~FolderDialog();
  FolderDialog(const FolderDialog&) = delete;
  FolderDialog& operator=(const FolderDialog&) = delete;

  // Shows the dialog until the user answers: the folder on Select, nothing on Cancel or when the
  // dialog is closed.
  std::optional<std::string> Run();

 private:
  static void SelectionChanged(GtkFileChooser* chooser, gpointer self);
  static void FolderChanged(GtkFileChooser* chooser, gpointer self);
  void Show(const std::string& folder);
  static gboolean Configured(GtkWidget* widget, GdkEventConfigure* event, gpointer);
  static gboolean Mapped(GtkWidget* widget, GdkEvent* event, gpointer self);

  std::string start_;
  std::string initial_;  // the folder the chooser opened at
  bool moved_ = false;   // the chooser has left it
  GtkWidget* dialog_ = nullptr;
  GtkWidget* entry_ = nullptr;
};

}  // namespace vl
