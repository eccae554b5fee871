// The GTK front's layout: caption texts in GTK's terms, the room of labels that size themselves,
// the scale factor, and - in a real window on a private X server, with several theme fonts - that
// every text fits its control and no two controls overlap.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/Platform.h"
#include "setup/GtkTestSupport.h"
#include "setup/SetupTestSupport.h"
#include "setup/gtk/Layout.h"
#include "setup/gtk/WizardWindow.h"

namespace {

namespace fs = std::filesystem;

TEST(GtkLayout, CaptionsBecomeGtkMnemonics) {
  struct Case {
    const char* caption;
    const char* mnemonic;
  };
  for (const Case& c : {Case{"< &Back", "< _Back"}, Case{"&Next >", "_Next >"}, Case{"Cancel", "Cancel"},
                        Case{"Salt && &Pepper", "Salt & _Pepper"}, Case{"snake_case &x", "snake__case _x"},
                        Case{"end&", "end"}, Case{"", ""}}) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(vl::GtkMnemonic(c.caption), c.mnemonic);
  }
}

TEST(GtkLayout, TextsBecomeUtf8) {
  EXPECT_EQ(vl::DisplayText("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");  // already UTF-8
  EXPECT_EQ(vl::DisplayText("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");              // Windows-1252
  EXPECT_EQ(vl::DisplayText("\x81\x9F"), "\xC2\x81\xC5\xB8");                          // unassigned byte kept
  EXPECT_EQ(vl::DisplayText("\xC0\xAF"), "\xC3\x80\xC2\xAF");                  // overlong form: not UTF-8
  EXPECT_EQ(vl::DisplayText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");  // surrogate: not UTF-8
}

// The labels that size themselves have room up to their neighbour on the line, or to the margin.
TEST(GtkLayout, RoomOfSelfSizingLabels) {
  setuptest::ScriptedFront front;
  vl::TMainForm form(front);
  const std::vector<vl::TControl*> controls = form.Controls();
  EXPECT_EQ(vl::RoomToTheRight(controls, form.Label6, 385), 72 - 8 - 4);  // "Description:" up to Description
  EXPECT_EQ(vl::RoomToTheRight(controls, form.Label1, 385), 48 - 8 - 4);  // "Author:" up to Author
  EXPECT_EQ(vl::RoomToTheRight(controls, form.Label4, 385), 264 - 216 - 4);  // "Created:" up to Created
  EXPECT_EQ(vl::RoomToTheRight(controls, form.Description, 385), 385 - 72 - 8);
  EXPECT_EQ(vl::RoomToTheRight(controls, form.Label5, 385), 385 - 8 - 8);
}

TEST(GtkLayout, FactorFitsEveryNeedButRunawayTexts) {
  EXPECT_DOUBLE_EQ(vl::FontRatio(6.0, 13.0), 1.0);
  EXPECT_DOUBLE_EQ(vl::FontRatio(3.0, 6.5), 1.0);  // never below the design
  EXPECT_DOUBLE_EQ(vl::FontRatio(9.0, 13.0), 1.5);
  EXPECT_DOUBLE_EQ(vl::FontRatio(6.0, 26.0), 2.0);

  EXPECT_DOUBLE_EQ(vl::FitFactor(1.2, {}), 1.2);
  // A control's frame always counts; rounded to pixels the scaled length still holds the need.
  const double f = vl::FitFactor(1.2, {{25, 34, false}});
  EXPECT_GE(vl::Scaled(25, f), 34);
  EXPECT_LT(f, 1.4);
  // A text counts up to 1.5 times the font's ratio; a longer one is cut short instead.
  EXPECT_GE(vl::Scaled(60, vl::FitFactor(1.2, {{60, 100, true}})), 100);
  EXPECT_DOUBLE_EQ(vl::FitFactor(1.2, {{60, 300, true}}), 1.2);
  EXPECT_GT(vl::FitFactor(1.2, {{60, 300, false}}), 4.9);
}

// ---------------------------------------------------------------------------------------------------
// The window itself, with the theme's font set to each of several fonts and sizes.
// ---------------------------------------------------------------------------------------------------

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Inside(const Rect& outer) const {
    return x >= outer.x && y >= outer.y && x + w <= outer.x + outer.w && y + h <= outer.y + outer.h;
  }
  bool Overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

// Where a widget lies in its window.
Rect PlaceOf(GtkWidget* widget) {
  GtkAllocation a{};
  gtk_widget_get_allocation(widget, &a);
  Rect r{0, 0, a.width, a.height};
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &r.x, &r.y);
  return r;
}

int TextWidth(GtkWidget* label) {
  PangoLayout* layout = gtk_widget_create_pango_layout(label, gtk_label_get_text(GTK_LABEL(label)));
  pango_layout_set_attributes(layout, gtk_label_get_attributes(GTK_LABEL(label)));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width;
}

void Settle() {
  for (int i = 0; i < 100; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(2000);
  }
}

class GtkWindowFit : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!gtktest::HaveTool("Xvfb")) {
      std::cerr << "\n*** SKIPPED: the GTK window layout tests need Xvfb (scripts/install-deps.sh installs "
                   "it) ***\n\n";
      GTEST_SKIP() << "Xvfb is not installed";
    }
    xvfb = std::make_unique<gtktest::Xvfb>(temp.Path());
    ASSERT_FALSE(xvfb->Display().empty()) << vltest::ReadFileText(temp / "xvfb.err");
    ::setenv("DISPLAY", xvfb->Display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    g_object_set(gtk_settings_get_default(), "gtk-font-name", GetParam(), nullptr);
  }

  vltest::TempDir temp;
  std::unique_ptr<gtktest::Xvfb> xvfb;
};

TEST_P(GtkWindowFit, TextsFitAndControlsDoNotOverlap) {
  setuptest::ScriptedFront front;
  vl::TMainForm form(front);
  // Texts as the demo package gives them, and the progress shown.
  form.Description.Caption = "English-Latin demo dictionary";
  form.Author.Caption = "Verbolante Setup developers";
  form.Created.Caption = vl::FormatDateTime(45658.4375);
  form.VLDirectory.Text = "/opt/Verbolante";
  form.ProgressBarLabel.Visible = true;
  form.ProgressBar.Visible = true;

  vl::WizardWindow window(form, {});
  window.Show();
  const std::vector<vl::TControl*> controls = form.Controls();
  for (size_t page = 0; page < form.Notebook.Pages.size(); ++page) {
    const std::string pageName = form.Notebook.Pages[page];
    SCOPED_TRACE("page " + pageName);
    form.Notebook.SetPageIndex(static_cast<int>(page));
    window.Mirror();
    Settle();
    const Rect surface = PlaceOf(window.PageOf(pageName));
    const Rect client = PlaceOf(gtk_bin_get_child(GTK_BIN(window.Window())));
    std::vector<std::pair<vl::TControl*, Rect>> shown;
    for (vl::TControl* control : controls) {
      const std::string on = vl::SurfaceOf(controls, *control);
      GtkWidget* widget = window.WidgetOf(*control);
      if ((on != pageName && !on.empty()) || !gtk_widget_get_visible(widget)) continue;
      if (control->Kind == vl::ControlKind::Notebook) continue;
      SCOPED_TRACE(control->Name);
      const Rect place = PlaceOf(widget);
      EXPECT_TRUE(place.Inside(on.empty() ? client : surface)) << place;
      GtkRequisition minimum{}, natural{};
      gtk_widget_get_preferred_size(widget, &minimum, &natural);
      switch (control->Kind) {
        case vl::ControlKind::Label:
          if (static_cast<vl::TLabel*>(control)->WordWrap) {
            int lines = 0, unused = 0;
            gtk_widget_get_preferred_height_for_width(widget, place.w, &lines, &unused);
            EXPECT_LE(lines, place.h);
          } else {
            EXPECT_LE(TextWidth(widget), place.w) << "cut short";
          }
          break;
        case vl::ControlKind::Button:
        case vl::ControlKind::CheckBox:
          EXPECT_LE(natural.width, place.w);
          EXPECT_LE(natural.height, place.h);
          break;
        default:
          EXPECT_LE(minimum.height, place.h);
          break;
      }
      shown.emplace_back(control, place);
    }
    // A group box holds its controls; nothing else overlaps.
    for (size_t i = 0; i < shown.size(); ++i) {
      for (size_t k = i + 1; k < shown.size(); ++k) {
        const auto& [a, ra] = shown[i];
        const auto& [b, rb] = shown[k];
        const bool aHolds = a->Kind == vl::ControlKind::GroupBox && b->Parent == a->Name;
        const bool bHolds = b->Kind == vl::ControlKind::GroupBox && a->Parent == b->Name;
        if (aHolds || bHolds) {
          EXPECT_TRUE(aHolds ? rb.Inside(ra) : ra.Inside(rb)) << a->Name << " and " << b->Name;
          continue;
        }
        EXPECT_FALSE(ra.Overlaps(rb)) << a->Name << " " << ra << " and " << b->Name << " " << rb;
      }
    }
  }
  // The window keeps the form's proportions: its client area is the design scaled by one factor.
  const Rect client = PlaceOf(gtk_bin_get_child(GTK_BIN(window.Window())));
  EXPECT_EQ(client.w, vl::Scaled(form.ClientWidth, window.Factor()));
  EXPECT_EQ(client.h, vl::Scaled(form.ClientHeight, window.Factor()));
  EXPECT_GE(window.Factor(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, GtkWindowFit,
                         ::testing::Values("DejaVu Sans 10", "DejaVu Sans 7", "DejaVu Sans 15",
                                           "Liberation Sans 9", "DejaVu Serif 12",
                                           "Liberation Sans Narrow 11"),
                         [](const ::testing::TestParamInfo<const char*>& font) {
                           std::string name;
                           for (const char* c = font.param; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
