#pragma once
// The front of the wizard: whatever shows TMainForm to the user (a GTK or Win32 window, a terminal,
// or nobody at all for unattended installs) and answers its modal calls.
//
// How a front drives TMainForm:
//  - Setup creates the front, then TMainForm with it, calls FormCreate and hands the form to
//    Run. TMainForm holds the state of every control (captions, texts, visibility, enabled flags,
//    check box, progress position, the notebook's page index, the form caption); a front has no
//    state of its own that matters. After every event it forwards, the front mirrors that state into
//    its widgets: Controls() lists every control with its parent, position and size.
//  - A front presses a button with TMainForm::Click, which runs the button's OnClick (the form binds
//    every handler) only while the button is visible and enabled, and reports an escaping exception
//    with an error message, as the application's generic error report would. Enter presses the
//    button marked Default and Escape the one marked Cancel. Typing goes straight into the edits'
//    Text and the check boxes' Checked; nothing else reacts. A front finds everything it shows in
//    the controls' own properties (kind, parent, texts, flags, styles), never by asking which
//    control it is, so a new page or button needs no change in any front.
//  - During Install the form runs synchronously inside NextButtonClick. It calls StateChanged when
//    the progress label appears and on every progress step: a GUI front repaints there (and may
//    pump pending paint events) so the user sees the progress while no event loop runs. Modal calls
//    can come at any time inside a handler; a front brings its widgets up to date before it shows one.
//  - Terminate asks the application to end: the front leaves its loop once the current handler has
//    returned. The form also sets Closed when it closes itself (Cancel, end of Install).

#include <optional>
#include <string>

namespace vl {

class TMainForm;

// The symbol of a modal message.
enum class TMsgDlgType { mtError, mtInformation, mtConfirmation };
enum class TCursor { crDefault, crHourGlass };

class WizardFront {
 public:
  virtual ~WizardFront() = default;

  // Shows a message with the symbol and a single OK button; returns when the user dismissed it.
  virtual void MessageDlg(const std::string& text, TMsgDlgType type) = 0;
  // Asks a question with the confirmation symbol and the buttons Yes (the default) and No. Escape,
  // or closing the question without choosing, counts as No. True for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // The folder-selection dialog: opens at start (or the current folder when start cannot be
  // entered), lets the user type a folder that does not exist yet, and has no Help button. The
  // chosen folder, or nothing on Cancel.
  virtual std::optional<std::string> SelectDirectory(const std::string& start) = 0;
  // The screen cursor: the hourglass during Install.
  virtual void SetCursor(TCursor cursor) { (void)cursor; }
  // The form's state changed inside a long handler: show it now.
  virtual void StateChanged() {}
  // Progress of a run that shows no wizard page (the uninstaller): a caption and 0 to 100.
  virtual void ShowProgress(const std::string& caption, int percent) {
    (void)caption;
    (void)percent;
  }
  // Sets the application title ("Verbolante Dictionary Setup").
  virtual void SetTitle(const std::string& title) { Title = title; }
  // Asks the application to end once the current handler returns.
  virtual void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // Shows the form and runs until the application is asked to end; returns when it has.
  virtual void Run(TMainForm& form) = 0;

  std::string Title;

 private:
  bool terminated_ = false;
};

}  // namespace vl
