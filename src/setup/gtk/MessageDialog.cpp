/*
 * Shows one modal GTK message dialog per object. The constructor maps the wizard's message kind to
 * GTK's message type and buttons, and sets a coloured symbolic icon in place of the dialog's
 * image. Run blocks until the user answers and reduces GTK's response to a yes-or-no result. The
 * destructor frees the widget.
 */
#include "setup/gtk/MessageDialog.h"

#include "setup/gtk/Layout.h"

namespace vl {

namespace {

// GTK 3 message dialogs show no symbol of their own; the dialog's symbols are the theme's
// symbolic status icons, coloured by kind.
const char* IconName(TMsgDlgType type) {
  // Information leaves the switch and takes the fallback below.
  switch (type) {
    case TMsgDlgType::mtError:
      return "dialog-error-symbolic";
    case TMsgDlgType::mtConfirmation:
      return "dialog-question-symbolic";
    case TMsgDlgType::mtInformation:
      break;
  }
  return "dialog-information-symbolic";
}

// The classes are the ones the constructor puts on the image; the colours are the theme's named
// colours, so the symbol follows the theme.
constexpr const char* kIconCss =
    "image.vl-error { color: @error_color; }\n"
    "image.vl-information, image.vl-question { color: @theme_selected_bg_color; }\n";

GtkMessageType MessageType(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtError:
      return GTK_MESSAGE_ERROR;
    case TMsgDlgType::mtConfirmation:
      return GTK_MESSAGE_QUESTION;
    case TMsgDlgType::mtInformation:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

MessageDialog::MessageDialog(const MessageArgs& args) {
  // A Yes/No question always takes the confirmation kind whatever Type says, so its icon, GTK
  // message type and CSS class agree.
  const TMsgDlgType type = args.YesNo ? TMsgDlgType::mtConfirmation : args.Type;
  // Passing the text through "%s" keeps any "%" in it from being read as a format directive.
  dialog_ = gtk_message_dialog_new(
      args.Parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      MessageType(type), args.YesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s",
      DisplayText(args.Text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), DisplayText(args.Title).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog_),
                          args.Parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(dialog_), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog_), args.Parent != nullptr);

  GtkWidget* image = gtk_image_new_from_icon_name(IconName(type), GTK_ICON_SIZE_DIALOG);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kIconCss, -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(image);
  // The provider sits on the image's own style context only, at application priority, so it
  // overrides the theme for this image.
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, type == TMsgDlgType::mtError          ? "vl-error"
                                     : type == TMsgDlgType::mtConfirmation ? "vl-question"
                                                                           : "vl-information");
  // The style context keeps its own reference to the provider, so dropping this one does not free
  // it.
  g_object_unref(css);
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  gtk_widget_show(image);
  // The image property is the dialog's one place for a symbol; GTK 3.12 deprecated it without a
  // replacement.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog_), image);
  G_GNUC_END_IGNORE_DEPRECATIONS

  // Yes is the default button; Escape and closing the window give GTK_RESPONSE_DELETE_EVENT.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), args.YesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
}

MessageDialog::~MessageDialog() {
  gtk_widget_destroy(dialog_);
}

bool MessageDialog::Run() {
  // gtk_dialog_run runs a nested main loop until a response arrives.
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog_));
  // Hidden here and destroyed only by the destructor.
  gtk_widget_hide(dialog_);
  // No, Escape and closing the dialog (GTK_RESPONSE_DELETE_EVENT) all give false.
  return response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
}

}  // namespace vl
