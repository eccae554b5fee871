// What every front reads off the controls: captions without their accelerator marks, the
// accelerator letter, and the controls as a tree of pages and group boxes.

#include <gtest/gtest.h>

#include "setup/Controls.h"
#include "setup/Main.h"
#include "setup/SetupTestSupport.h"

namespace {

TEST(Controls, CaptionsLoseTheirAcceleratorMarks) {
  struct Case {
    const char* caption;
    const char* plain;
    char accelerator;
  };
  for (const Case& c : {Case{"< &Back", "< Back", 'b'}, Case{"&Next >", "Next >", 'n'},
                        Case{"Cancel", "Cancel", 0}, Case{"Salt && &Pepper", "Salt & Pepper", 'p'},
                        Case{"Fish && Chips", "Fish & Chips", 0}, Case{"end&", "end", 0}, Case{"", "", 0}}) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(vl::PlainCaption(c.caption), c.plain);
    EXPECT_EQ(vl::AcceleratorOf(c.caption), c.accelerator);
  }
  // A label that shows no accelerator (a text of the package) keeps every "&".
  vl::TLabel label("Label", "", 0, 0, 0, 0, "Salt & &Pepper");
  EXPECT_EQ(vl::ShownCaption(label), "Salt  Pepper");
  label.ShowAccelChar = false;
  EXPECT_EQ(vl::ShownCaption(label), "Salt & &Pepper");
}

TEST(Controls, GroupBoxesPlaceHideAndDisableWhatTheyHold) {
  setuptest::ScriptedFront front;
  vl::TMainForm form(front);
  const std::vector<vl::TControl*> controls = form.Controls();
  EXPECT_EQ(vl::GroupBoxOf(controls, form.VLDirectory), &form.GroupBox2);
  EXPECT_EQ(vl::GroupBoxOf(controls, form.Label5), nullptr);
  EXPECT_EQ(vl::SurfaceOf(controls, form.VLDirectory), "Lexorium");
  EXPECT_EQ(vl::SurfaceOf(controls, form.OpenDictionary), "Dictionary");
  EXPECT_EQ(vl::SurfaceOf(controls, form.NextButton), "");
  // A group box's controls lie at their group box's position plus their own.
  const vl::DesignBox edit = vl::PageBox(controls, form.VLDirectory);
  EXPECT_EQ(edit.Left, 8 + 8);
  EXPECT_EQ(edit.Top, 32 + 16);
  EXPECT_EQ(edit.Width, 265);
  EXPECT_EQ(edit.Height, 21);

  EXPECT_TRUE(vl::VisibleInForm(controls, form.VLDirectoryButton));
  form.GroupBox2.Visible = false;
  form.GroupBox1.Enabled = false;
  EXPECT_FALSE(vl::VisibleInForm(controls, form.VLDirectoryButton));
  EXPECT_TRUE(vl::EnabledInForm(controls, form.VLDirectoryButton));
  EXPECT_TRUE(vl::VisibleInForm(controls, form.DictionaryDirectory));
  EXPECT_FALSE(vl::EnabledInForm(controls, form.DictionaryDirectory));
  EXPECT_TRUE(vl::EnabledInForm(controls, form.OpenDictionary));
}

}  // namespace
