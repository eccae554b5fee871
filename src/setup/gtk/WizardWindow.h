#pragma once
// The wizard form as a GTK window: a dialog-style window that is not resizable, centred, holding a
// GtkFixed with the notebook (a GtkStack of one GtkFixed per page, without tabs) and the buttons.
// Every control of TMainForm::Controls() gets its GTK widget at its design position; the whole
// layout is scaled by one factor so that the texts of the theme's font fit their controls.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/Main.h"
#include "setup/WizardFront.h"

namespace vl {

class WizardWindow {
 public:
  // What the window passes on to the front. Typing into the edits and clicking the check box go
  // straight into the form's state; everything else comes here.
  struct Events {
    std::function<void(TButton&)> Click;  // a button was pressed: by mouse, mnemonic, Enter or Escape
    std::function<void()> Close;          // the user closes the window
  };

  WizardWindow(TMainForm& form, Events events);
  ~WizardWindow();
  WizardWindow(const WizardWindow&) = delete;
  WizardWindow& operator=(const WizardWindow&) = delete;

  // Brings every widget up to date with the form's state.
  void Mirror();
  // Shows the window with the focus on the default button.
  void Show();
  void SetCursor(TCursor cursor);
  GtkWindow* Window() const { return GTK_WINDOW(window_); }
  // The factor by which the design layout was scaled.
  double Factor() const { return factor_; }
  // The widget that shows a control (a group box's frame, the notebook's stack), or null.
  GtkWidget* WidgetOf(const TControl& control) const;
  // The GtkFixed of a notebook page, or null.
  GtkWidget* PageOf(const std::string& page) const;

 private:
  struct Item {
    TControl* Control;
    GtkWidget* Widget;
    GtkWidget* Caption = nullptr;  // a group box's label
    int Room = 0;                  // a label sizing itself to its text: its room to the right (design)
    std::string Sized;             // the text it was last sized to
  };

  void Build();
  GtkWidget* MakeWidget(Item& item);
  double ComputeFactor();
  void ApplyFactor();
  void MirrorItem(Item& item);
  GtkWidget* Surface(const TControl& control);

  static void Clicked(GtkButton* button, gpointer self);
  static void EditChanged(GtkEditable* editable, gpointer self);
  static void CheckToggled(GtkToggleButton* button, gpointer self);
  static gboolean DeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean KeyPressed(GtkWidget* widget, GdkEventKey* event, gpointer self);

  TMainForm& form_;
  Events events_;
  std::vector<TControl*> controls_;
  std::vector<Item> items_;
  GtkWidget* window_ = nullptr;
  GtkWidget* formFixed_ = nullptr;
  GtkWidget* stack_ = nullptr;
  std::map<std::string, GtkWidget*> pages_;
  GtkCssProvider* css_ = nullptr;
  double factor_ = 1.0;
  bool mirroring_ = false;
  TCursor cursor_ = TCursor::crDefault;
};

}  // namespace vl
