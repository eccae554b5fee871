/*
 * Builds a GTK window that mirrors a TMainForm, turning each control into a widget on a GtkFixed:
 * either the form's surface or one page of a tab-less GtkStack. The constructor runs Build, then
 * ComputeFactor, which measures the theme's font and every widget's need to find one scale factor,
 * then ApplyFactor, which moves and sizes everything by that factor, then Mirror. Mirror copies
 * the form's state into the widgets and is called again whenever the form changes. Button clicks,
 * Escape and closing go out through the Events callbacks, while edits and check boxes write
 * straight back into their controls. The mirroring_ flag keeps Mirror's own changes from being
 * written back.
 */
#include "setup/gtk/WizardWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "setup/gtk/Layout.h"

namespace vl {

namespace {

// The form's controls keep the theme's look, but their height is the design's (scaled): the theme's
// minimum heights of buttons and edits would otherwise stretch the whole layout.
constexpr const char* kControlCss = "button, entry { min-height: 0; }\n";

// A font given by its cell height (a positive height: internal leading included) is this many
// times its em size for Arial and the fonts made to its metrics.
constexpr double kArialCellPerEm = 1.149;

// Families that stand in for a named Windows font.
std::string FontFamilies(const std::string& name) {
  // Arial is followed by families made to its metrics and then the generic Sans. Any other name
  // falls back to Sans alone.
  if (name == "Arial") return "Arial,Liberation Sans,Arimo,Nimbus Sans,Helvetica,Sans";
  return name + ",Sans";
}

GdkPixbuf* PixbufOf(const TPicture& picture) {
  // The RGBA buffer must hold exactly width × height × 4 bytes, so a 32×32 picture needs 4096
  // bytes; any other size gives no pixbuf.
  if (picture.Width <= 0 || picture.Height <= 0 ||
      picture.Rgba.size() != static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 4) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, picture.Width, picture.Height);
  if (pixbuf == nullptr) return nullptr;
  // Pixbuf rows may be padded past width × 4 bytes, so each row is copied to its own stride
  // offset.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const size_t row = static_cast<size_t>(picture.Width) * 4;
  for (int y = 0; y < picture.Height; ++y) {
    std::memcpy(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride),
                &picture.Rgba[static_cast<size_t>(y) * row], row);
  }
  return pixbuf;
}

struct PixelSize {
  int Width = 0;
  int Height = 0;
};

PixelSize NaturalSize(GtkWidget* widget) {
  GtkRequisition minimum{}, natural{};
  gtk_widget_get_preferred_size(widget, &minimum, &natural);
  return {natural.width, natural.height};
}

// The size of a label's text on one line, in the label's fonts. (The label's own natural width is
// kept small, see MakeWidget.)
PixelSize TextSize(GtkWidget* label) {
  // A fresh layout with the label's attributes (the fonts ApplyFactor sets) measures the text
  // unwrapped, so the label's max_width_chars of 1 does not shrink the result.
  PangoLayout* layout = gtk_widget_create_pango_layout(label, gtk_label_get_text(GTK_LABEL(label)));
  pango_layout_set_attributes(layout, gtk_label_get_attributes(GTK_LABEL(label)));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return {width, height};
}

}  // namespace

WizardWindow::WizardWindow(TMainForm& form, Events events)
    : form_(form), events_(std::move(events)), controls_(form.Controls()) {
  Build();
  factor_ = ComputeFactor();
  ApplyFactor();
  // Besides copying the form's state, this hides the widgets that ComputeFactor showed for
  // measuring.
  Mirror();
}

WizardWindow::~WizardWindow() {
  // Destroying the toplevel also destroys every child widget. The CSS provider is released
  // separately because this object holds its own reference from gtk_css_provider_new.
  gtk_widget_destroy(window_);
  g_object_unref(css_);
}

// ---------------------------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------------------------

void WizardWindow::Build() {
  // One provider is shared by the style contexts of all controls.
  css_ = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css_, kControlCss, -1, nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_title(GTK_WINDOW(window_), DisplayText(form_.Caption).c_str());
  // A missing or malformed icon gives no pixbuf and leaves GTK's default icon. The window keeps
  // its own reference, so this one is dropped.
  if (GdkPixbuf* icon = PixbufOf(form_.Icon)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  // DeleteEvent always returns TRUE, so a close request never destroys the window directly.
  g_signal_connect(window_, "delete-event", G_CALLBACK(DeleteEvent), this);
  // After GTK's own handling: mnemonics, the default button and the focused widget come first.
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(KeyPressed), this);

  formFixed_ = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window_), formFixed_);
  gtk_widget_show(formFixed_);

  items_.reserve(controls_.size());
  // Surface finds a page only after the notebook has been handled here, so a control listed before
  // the notebook is placed on the form surface.
  for (TControl* control : controls_) {
    Item item{control, nullptr, nullptr, 0, {}};
    if (control->Kind == ControlKind::Notebook) {
      // The notebook shows no tabs: the pages change only through the form.
      stack_ = gtk_stack_new();
      gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_NONE);
      // A homogeneous stack takes the size of its largest page, so switching pages does not resize
      // the window.
      gtk_stack_set_homogeneous(GTK_STACK(stack_), TRUE);
      for (const std::string& page : static_cast<TNotebook*>(control)->Pages) {
        GtkWidget* fixed = gtk_fixed_new();
        gtk_widget_show(fixed);
        gtk_stack_add_named(GTK_STACK(stack_), fixed, page.c_str());
        // Surface looks pages up by name in this map.
        pages_[page] = fixed;
      }
      item.Widget = stack_;
    } else {
      item.Widget = MakeWidget(item);
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(item.Widget), GTK_STYLE_PROVIDER(css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    const DesignBox box = PageBox(controls_, *control);
    // Widgets start at their design coordinates; ApplyFactor moves them to scaled ones.
    gtk_fixed_put(GTK_FIXED(Surface(*control)), item.Widget, box.Left, box.Top);
    // Enter presses the default button unless another button has the focus.
    if (control->Kind == ControlKind::Button && static_cast<TButton*>(control)->Default) {
      // If several buttons are marked Default, the last one in control order becomes the window's
      // default.
      gtk_window_set_default(GTK_WINDOW(window_), item.Widget);
    }
    items_.push_back(item);
  }

  // A group box's mnemonic goes to its first control that takes the focus.
  for (Item& box : items_) {
    // Only group boxes have a Caption widget, which MakeWidget creates.
    if (box.Control->Kind != ControlKind::GroupBox) continue;
    for (const Item& child : items_) {
      // Children are matched by their Parent name. A child that cannot take the focus, such as a
      // label, is passed over.
      if (child.Control->Parent == box.Control->Name && gtk_widget_get_can_focus(child.Widget)) {
        gtk_label_set_mnemonic_widget(GTK_LABEL(box.Caption), child.Widget);
        break;
      }
    }
  }
}

GtkWidget* WizardWindow::MakeWidget(Item& item) {
  TControl* control = item.Control;
  switch (control->Kind) {
    case ControlKind::Button: {
      auto* button = static_cast<TButton*>(control);
      GtkWidget* widget = gtk_button_new_with_mnemonic(GtkMnemonic(button->Caption).c_str());
      g_signal_connect(widget, "clicked", G_CALLBACK(Clicked), this);
      // can-default has to be set before Build makes this button the window's default.
      if (button->Default) gtk_widget_set_can_default(widget, TRUE);
      return widget;
    }
    case ControlKind::Label: {
      auto* label = static_cast<TLabel*>(control);
      GtkWidget* widget = gtk_label_new(nullptr);
      // Only taCenter centres the text; every other alignment is placed at the left.
      gtk_label_set_xalign(GTK_LABEL(widget), label->Alignment == TAlignment::taCenter ? 0.5f : 0.0f);
      // A label taller than its text keeps the text at the top.
      gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
      gtk_label_set_justify(GTK_LABEL(widget),
                            label->Alignment == TAlignment::taCenter ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
      // A label asks for no more width than it is given: GtkFixed would otherwise make the page, and
      // the window, as wide as its longest text on one line.
      gtk_label_set_max_width_chars(GTK_LABEL(widget), 1);
      if (label->WordWrap) {
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
      } else {
        // A text longer than its room is cut short with "…" rather than running into its neighbours.
        gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
      }
      // Only auto-size labels without a design width get a room, and a Room above zero marks them
      // for sizing in MirrorItem. A label at Left 12 on a 400-pixel form with nothing to its right
      // gets 392 − 12 = 380.
      if (label->AutoSize && control->Width == 0) {
        item.Room = RoomToTheRight(
            controls_, *control, Surface(*control) == formFixed_ ? form_.ClientWidth : form_.Notebook.Width);
      }
      gtk_label_set_text(GTK_LABEL(widget), DisplayText(ShownCaption(*label)).c_str());
      return widget;
    }
    case ControlKind::Image: {
      GtkWidget* widget = gtk_image_new();
      // The picture is set in ApplyFactor, once its scale is known.
      return widget;
    }
    case ControlKind::Edit: {
      GtkWidget* widget = gtk_entry_new();
      // Enter in an edit presses the default button.
      gtk_entry_set_activates_default(GTK_ENTRY(widget), TRUE);
      gtk_entry_set_text(GTK_ENTRY(widget), DisplayText(static_cast<TEdit*>(control)->Text).c_str());
      // Typing flows back into TEdit::Text through EditChanged.
      g_signal_connect(widget, "changed", G_CALLBACK(EditChanged), this);
      return widget;
    }
    case ControlKind::GroupBox: {
      GtkWidget* widget = gtk_frame_new(nullptr);
      // The caption is kept in the item so that Build can bind its mnemonic and MirrorItem can
      // update its text.
      item.Caption =
          gtk_label_new_with_mnemonic(GtkMnemonic(static_cast<TGroupBox*>(control)->Caption).c_str());
      gtk_widget_show(item.Caption);
      gtk_frame_set_label_widget(GTK_FRAME(widget), item.Caption);
      return widget;
    }
    case ControlKind::CheckBox: {
      auto* box = static_cast<TCheckBox*>(control);
      GtkWidget* widget = gtk_check_button_new_with_mnemonic(GtkMnemonic(box->Caption).c_str());
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), box->Checked ? TRUE : FALSE);
      g_signal_connect(widget, "toggled", G_CALLBACK(CheckToggled), this);
      return widget;
    }
    case ControlKind::ProgressBar:
      return gtk_progress_bar_new();
    case ControlKind::Notebook:
      break;
  }
  // Build gives notebooks a stack without calling here, so this empty label is only a fallback.
  return gtk_label_new(nullptr);
}

// The page (or the form) a control is drawn on.
GtkWidget* WizardWindow::Surface(const TControl& control) {
  // A control whose surface names no page goes on the form.
  const auto page = pages_.find(SurfaceOf(controls_, control));
  return page != pages_.end() ? page->second : formFixed_;
}

// ---------------------------------------------------------------------------------------------------
// Scaling
// ---------------------------------------------------------------------------------------------------

double WizardWindow::ComputeFactor() {
  // The theme's font against the design font: the average width of the letters and the line height.
  GtkWidget* probe = nullptr;
  // The probe is the first label that uses the theme's font. Without one, the font ratio stays at
  // 1.0.
  for (const Item& item : items_) {
    if (item.Control->Kind == ControlKind::Label && static_cast<TLabel*>(item.Control)->Font.Name.empty()) {
      probe = item.Widget;
      break;
    }
  }
  double fontRatio = 1.0;
  if (probe != nullptr) {
    PangoLayout* layout =
        gtk_widget_create_pango_layout(probe, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    // The 52 letters give the average width: a width of 364 gives 7.0 and a height of 17 gives
    // ratios of 7/6 ≈ 1.17 and 17/13 ≈ 1.31, so the font ratio is 1.31.
    fontRatio = FontRatio(width / 52.0, height);
  }

  // What every control needs at that font; a hidden widget asks for no room, so all are shown for
  // this (Mirror hides them again).
  for (const Item& item : items_) gtk_widget_show(item.Widget);
  std::vector<Fit> fits;
  for (const Item& item : items_) {
    TControl& control = *item.Control;
    const PixelSize natural = NaturalSize(item.Widget);
    switch (control.Kind) {
      case ControlKind::Label: {
        auto& label = static_cast<TLabel&>(control);
        // A label in its own font scales that font with the layout; a word-wrapped one is fitted below.
        if (!label.Font.Name.empty() || label.WordWrap) break;
        const PixelSize text = TextSize(item.Widget);
        // An auto-size label is measured against its room, others against their design width. Text
        // set to true lets FitFactor drop an overlong package text.
        fits.push_back({item.Room > 0 ? item.Room : control.Width, text.Width, true});
        fits.push_back(
            {control.Height > 0 ? control.Height : static_cast<int>(kDesignLineHeight), text.Height, true});
        break;
      }
      case ControlKind::Button:
      case ControlKind::CheckBox:
      case ControlKind::Edit:
      case ControlKind::ProgressBar:
        fits.push_back({control.Width, natural.Width, false});
        fits.push_back({control.Height, natural.Height, false});
        break;
      case ControlKind::GroupBox: {
        fits.push_back({control.Width, natural.Width, false});
        // The caption stays above the group's controls.
        int firstTop = control.Height;
        for (const TControl* child : controls_) {
          if (child->Parent == control.Name) firstTop = std::min(firstTop, child->Top);
        }
        fits.push_back({firstTop, NaturalSize(item.Caption).Height, false});
        break;
      }
      case ControlKind::Image:
      case ControlKind::Notebook:
        break;
    }
  }
  double factor = FitFactor(fontRatio, fits);

  // Word-wrapped labels: their lines at the scaled width must fit the scaled height.
  for (const Item& item : items_) {
    if (item.Control->Kind != ControlKind::Label) continue;
    const auto* label = static_cast<const TLabel*>(item.Control);
    if (!label->WordWrap || label->Width <= 0) continue;
    // The factor grows by 0.01 until the wrapped text fits, at most 200 steps per label. Any
    // growth carries over to the labels checked after it.
    for (int step = 0; step < 200; ++step) {
      int minimum = 0, natural = 0;
      gtk_widget_get_preferred_height_for_width(item.Widget, Scaled(label->Width, factor), &minimum,
                                                &natural);
      if (natural <= Scaled(label->Height, factor)) break;
      factor += 0.01;
    }
  }
  return factor;
}

void WizardWindow::ApplyFactor() {
  const double f = factor_;
  // The form's surface takes the scaled client area.
  gtk_widget_set_size_request(formFixed_, Scaled(form_.ClientWidth, f), Scaled(form_.ClientHeight, f));
  for (Item& item : items_) {
    TControl& control = *item.Control;
    const DesignBox box = PageBox(controls_, control);
    // Each position is rounded on its own from the design coordinate, so rounding does not build
    // up from control to control.
    gtk_fixed_move(GTK_FIXED(Surface(control)), item.Widget, Scaled(box.Left, f), Scaled(box.Top, f));
    if (control.Kind == ControlKind::Notebook) {
      // Every page gets the notebook's scaled size.
      for (auto& [name, page] : pages_)
        gtk_widget_set_size_request(page, Scaled(box.Width, f), Scaled(box.Height, f));
    }
    if (control.Kind == ControlKind::Image) {
      // The picture keeps its proportion to the layout.
      const TPicture& picture = static_cast<TImage&>(control).Picture;
      if (GdkPixbuf* pixbuf = PixbufOf(picture)) {
        // The image scales from its own pixel size: 164×314 at 1.25 becomes 205×393. If scaling
        // fails, the unscaled pixbuf is shown.
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, Scaled(picture.Width, f),
                                                    Scaled(picture.Height, f), GDK_INTERP_HYPER);
        gtk_image_set_from_pixbuf(GTK_IMAGE(item.Widget), scaled != nullptr ? scaled : pixbuf);
        if (scaled != nullptr) g_object_unref(scaled);
        // The GtkImage holds its own reference to what it shows, so both local references are
        // dropped.
        g_object_unref(pixbuf);
      }
      // Images get no size request and take the size of their scaled picture.
      continue;
    }
    if (control.Kind == ControlKind::Label) {
      const TFont& font = static_cast<TLabel&>(control).Font;
      if (!font.Name.empty()) {
        // A negative Height is the em size itself; a positive one is a cell height. So −16 gives
        // an em of 16, and 16 gives 16 / 1.149 ≈ 13.9.
        const double em = font.Height < 0 ? -font.Height : font.Height / kArialCellPerEm;
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, FontFamilies(font.Name).c_str());
        pango_font_description_set_weight(description, font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // An absolute size in pixels times PANGO_SCALE makes the font follow the layout factor
        // rather than the theme's font.
        pango_font_description_set_absolute_size(description, em * f * PANGO_SCALE);
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_font_desc_new(description));
        gtk_label_set_attributes(GTK_LABEL(item.Widget), attributes);
        pango_attr_list_unref(attributes);
        pango_font_description_free(description);
      }
      // A label with a room gets no fixed size here; MirrorItem sets its width from its text.
      if (item.Room > 0) continue;  // sized to its text by MirrorItem
      if (static_cast<TLabel&>(control).WordWrap) {
        // A word-wrapped label asks for the height of its lines at its own width (GtkFixed asks for
        // heights without a width): its width in characters is what fits the scaled width.
        PangoContext* context = gtk_widget_get_pango_context(item.Widget);
        PangoFontMetrics* metrics = pango_context_get_metrics(
            context, pango_context_get_font_description(context), pango_context_get_language(context));
        const int charWidth = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                       pango_font_metrics_get_approximate_digit_width(metrics));
        pango_font_metrics_unref(metrics);
        // The scaled width in Pango units divided by the character width gives the characters per
        // line: 300 at a factor of 1.2 is 360 pixels, or 51 characters at 7 pixels each. With no
        // character width, −1 clears the limit.
        const int chars = charWidth > 0 ? Scaled(control.Width, f) * PANGO_SCALE / charWidth : -1;
        gtk_label_set_width_chars(GTK_LABEL(item.Widget), chars);
        gtk_label_set_max_width_chars(GTK_LABEL(item.Widget), chars);
      }
    }
    // A control with a zero width or height keeps the size it asks for.
    if (control.Width > 0 && control.Height > 0) {
      gtk_widget_set_size_request(item.Widget, Scaled(control.Width, f), Scaled(control.Height, f));
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// mirroring_ the form
// ---------------------------------------------------------------------------------------------------

void WizardWindow::Mirror() {
  // While this flag is set, EditChanged and CheckToggled ignore the signals that the setters below
  // emit.
  mirroring_ = true;
  const std::string caption = DisplayText(form_.Caption);
  if (caption != gtk_window_get_title(GTK_WINDOW(window_)))
    gtk_window_set_title(GTK_WINDOW(window_), caption.c_str());
  for (Item& item : items_) MirrorItem(item);
  mirroring_ = false;
}

void WizardWindow::MirrorItem(Item& item) {
  TControl& control = *item.Control;
  GtkWidget* widget = item.Widget;
  gtk_widget_set_visible(widget, VisibleInForm(controls_, control) ? TRUE : FALSE);
  gtk_widget_set_sensitive(widget, EnabledInForm(controls_, control) ? TRUE : FALSE);
  // Text is set only when it differs, so unchanged captions are not set again on every Mirror.
  auto setLabel = [](GtkWidget* w, const std::string& text, auto get, auto set) {
    if (text != get(w)) set(w, text.c_str());
  };
  switch (control.Kind) {
    case ControlKind::Notebook: {
      const auto& notebook = static_cast<TNotebook&>(control);
      // A negative PageIndex becomes a huge size_t, fails the bounds check and leaves the shown
      // page as it is.
      const auto index = static_cast<size_t>(notebook.PageIndex());
      if (index < notebook.Pages.size()) {
        gtk_stack_set_visible_child_name(GTK_STACK(widget), notebook.Pages[index].c_str());
      }
      break;
    }
    case ControlKind::Button:
      setLabel(
          widget, GtkMnemonic(static_cast<TButton&>(control).Caption),
          [](GtkWidget* w) { return std::string(gtk_button_get_label(GTK_BUTTON(w))); },
          [](GtkWidget* w, const char* t) { gtk_button_set_label(GTK_BUTTON(w), t); });
      break;
    case ControlKind::Label: {
      const std::string text = DisplayText(ShownCaption(static_cast<TLabel&>(control)));
      if (text != gtk_label_get_text(GTK_LABEL(widget))) gtk_label_set_text(GTK_LABEL(widget), text.c_str());
      // Sized holds the text the width was last set for, so the label is resized only when its
      // text changes: text 250 pixels wide, with a room of 380 at a factor of 1.2 (456), gets 250.
      if (item.Room > 0 && text != item.Sized) {
        // Sized to its text, up to its room.
        gtk_widget_set_size_request(widget, std::min(TextSize(widget).Width, Scaled(item.Room, factor_)), -1);
        item.Sized = text;
      }
      break;
    }
    case ControlKind::Edit: {
      const std::string text = DisplayText(static_cast<TEdit&>(control).Text);
      if (text != gtk_entry_get_text(GTK_ENTRY(widget))) gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
      break;
    }
    case ControlKind::GroupBox:
      setLabel(
          item.Caption, GtkMnemonic(static_cast<TGroupBox&>(control).Caption),
          [](GtkWidget* w) { return std::string(gtk_label_get_label(GTK_LABEL(w))); },
          [](GtkWidget* w, const char* t) { gtk_label_set_text_with_mnemonic(GTK_LABEL(w), t); });
      break;
    case ControlKind::CheckBox: {
      auto& box = static_cast<TCheckBox&>(control);
      setLabel(
          widget, GtkMnemonic(box.Caption),
          [](GtkWidget* w) { return std::string(gtk_button_get_label(GTK_BUTTON(w))); },
          [](GtkWidget* w, const char* t) { gtk_button_set_label(GTK_BUTTON(w), t); });
      if ((gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != FALSE) != box.Checked) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), box.Checked ? TRUE : FALSE);
      }
      break;
    }
    case ControlKind::ProgressBar: {
      auto& bar = static_cast<TProgressBar&>(control);
      // When Max is not above Min, a range of 1 avoids dividing by zero. Min 0, Max 200 and
      // Position 50 give 0.25.
      const double range = bar.Max > bar.Min ? bar.Max - bar.Min : 1;
      const double fraction = std::clamp((bar.Position() - bar.Min) / range, 0.0, 1.0);
      // The bar is set only when its fraction really changes.
      if (std::fabs(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget)) - fraction) > 1e-9) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget), fraction);
      }
      break;
    }
    case ControlKind::Image:
      break;
  }
}

GtkWidget* WizardWindow::WidgetOf(const TControl& control) const {
  for (const Item& item : items_) {
    if (item.Control == &control) return item.Widget;
  }
  // A control that has no item gives nullptr.
  return nullptr;
}

GtkWidget* WizardWindow::PageOf(const std::string& page) const {
  const auto found = pages_.find(page);
  // An unknown page name gives nullptr.
  return found != pages_.end() ? found->second : nullptr;
}

void WizardWindow::Show() {
  for (const Item& item : items_) {
    // Focus goes to the default button, or to the last default if several are marked, so that
    // Enter activates it.
    if (item.Control->Kind == ControlKind::Button && static_cast<TButton*>(item.Control)->Default) {
      gtk_widget_grab_focus(item.Widget);
    }
  }
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
  // A SetCursor call made before the window had a GdkWindow only stored the shape; it takes effect
  // here.
  SetCursor(cursor_);
}

void WizardWindow::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  GdkWindow* window = gtk_widget_get_window(window_);
  if (window == nullptr) return;
  // The hourglass becomes the named "wait" cursor. Every other cursor is nullptr, which gives the
  // window its parent's cursor.
  GdkCursor* shape = cursor == TCursor::crHourGlass
                         ? gdk_cursor_new_from_name(gdk_window_get_display(window), "wait")
                         : nullptr;
  gdk_window_set_cursor(window, shape);
  if (shape != nullptr) g_object_unref(shape);
  // The flush sends the change to the display at once, without waiting for the main loop to run.
  gdk_display_flush(gdk_window_get_display(window));
}

// ---------------------------------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------------------------------

void WizardWindow::Clicked(GtkButton* button, gpointer self) {
  auto* window = static_cast<WizardWindow*>(self);
  for (const Item& item : window->items_) {
    // The click is forwarded only when a Click callback was given.
    if (item.Widget == GTK_WIDGET(button) && window->events_.Click) {
      window->events_.Click(static_cast<TButton&>(*item.Control));
      return;
    }
  }
}

void WizardWindow::EditChanged(GtkEditable* editable, gpointer self) {
  auto* window = static_cast<WizardWindow*>(self);
  // Entry text set by Mirror must not be written back into the form.
  if (window->mirroring_) return;
  for (const Item& item : window->items_) {
    if (item.Widget == GTK_WIDGET(editable))
      static_cast<TEdit*>(item.Control)->Text = gtk_entry_get_text(GTK_ENTRY(editable));
  }
}

void WizardWindow::CheckToggled(GtkToggleButton* button, gpointer self) {
  auto* window = static_cast<WizardWindow*>(self);
  if (window->mirroring_) return;
  for (const Item& item : window->items_) {
    if (item.Widget == GTK_WIDGET(button)) {
      // The toggle is written back into the check box's Checked.
      static_cast<TCheckBox*>(item.Control)->Checked = gtk_toggle_button_get_active(button) != FALSE;
    }
  }
}

gboolean WizardWindow::DeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WizardWindow*>(self);
  if (window->events_.Close) window->events_.Close();
  return TRUE;  // the front destroys the window when the application ends
}

gboolean WizardWindow::KeyPressed(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* window = static_cast<WizardWindow*>(self);
  // Only the default modifier mask counts, so lock keys such as Num Lock do not stop Escape, while
  // Shift+Escape and other combinations pass through.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval != GDK_KEY_Escape || modifiers != 0) return FALSE;
  // Escape presses the cancel button while it is there to be pressed.
  for (const Item& item : window->items_) {
    if (item.Control->Kind != ControlKind::Button) continue;
    auto* button = static_cast<TButton*>(item.Control);
    // The first Cancel button in control order that is both visible and enabled in the form is
    // pressed.
    if (button->Cancel && VisibleInForm(window->controls_, *button) &&
        EnabledInForm(window->controls_, *button) && window->events_.Click) {
      window->events_.Click(*button);
      return TRUE;
    }
  }
  // FALSE lets the key event go on being handled as usual.
  return FALSE;
}

}  // namespace vl
