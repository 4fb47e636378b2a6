// The colour-scheme chooser on a temporary registry: the default scheme, saving with its
// refusals and the overwrite question, deleting, changing a colour, the preview.
#include <QComboBox>
#include <QListWidget>

#include <gtest/gtest.h>

#include "lists/orb_color_links.h"
#include "orb/orb_registry.h"
#include "qxtest/temp_registry.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

const std::string kPath = "SOFTWARE\\Orb\\Wavecraft\\Colors";

class ColorLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    links = std::make_unique<TOrbColorLinks>();
    links->ShowWarning = [this](const QString& t) { warnings.push_back(t.toStdString()); };
    links->AskOverwrite = [this] { return overwrite; };
    links->ChooseColor = [this](vcl::TColor& c) {
      c = chosen;
      return true;
    };
  }
  qxtest::TempRegistry registry;
  std::unique_ptr<TOrbColorLinks> links;
  std::vector<std::string> warnings;
  bool overwrite = false;
  vcl::TColor chosen = vcl::RGB(1, 2, 3);
};

TEST_F(ColorLinks, FreshPathGetsTheDefaultSchemeFirst) {
  OrbRegistry(HKEY_CURRENT_USER, kPath + "\\Alpha").WriteInteger("Background", 5);
  links->SetRegistryPath(kPath);
  ASSERT_EQ(links->SchemeNames().size(), 2u);
  EXPECT_EQ(links->SchemeNames()[0], TOrbColorLinks::kDefaultScheme);
  OrbRegistry def(HKEY_CURRENT_USER, kPath + "\\Default Color Scheme");
  std::vector<std::string> names;
  def.ReadNames(names);
  EXPECT_EQ(names.size(), 14u);
  EXPECT_EQ(def.ReadInteger("DigWaveform", 0), vcl::RGB(28, 240, 171));
  EXPECT_EQ(def.ReadInteger("MarkerBorder", 0), vcl::RGB(36, 188, 255));
  EXPECT_EQ(links->SchemeBox()->ItemIndex(), 0);
  // Selecting a scheme loads it (a missing value keeps the colour).
  links->SchemeBox()->SetItemIndex(1);
  EXPECT_EQ(links->Color(4), 5);
  EXPECT_EQ(links->Color(0), vcl::RGB(28, 240, 171));
}

TEST_F(ColorLinks, SavingRefusesBadNamesAndAsksBeforeOverwriting) {
  links->SetRegistryPath(kPath);
  EXPECT_FALSE(links->SaveAsOk("   "));
  EXPECT_FALSE(links->SaveAsOk("Default Color Scheme"));
  EXPECT_EQ(warnings, (std::vector<std::string>{"Preset name can't be empty",
                                                "The Default Preset cannot be overwritten."}));
  links->ElementList()->setCurrentRow(4);
  links->ChangeColor();
  EXPECT_EQ(links->Color(4), vcl::RGB(1, 2, 3));
  // Nothing is written until a scheme is saved.
  OrbRegistry def(HKEY_CURRENT_USER, kPath + "\\Default Color Scheme");
  EXPECT_EQ(def.ReadInteger("Background", -1), 0);
  EXPECT_TRUE(links->SaveAsOk("Mine"));
  EXPECT_EQ(OrbRegistry(HKEY_CURRENT_USER, kPath + "\\Mine").ReadInteger("Background", -1), vcl::RGB(1, 2, 3));
  EXPECT_EQ(links->SchemeBox()->Text(), "Mine");
  chosen = vcl::RGB(9, 9, 9);
  links->ChangeColor();
  EXPECT_FALSE(links->SaveAsOk("Mine"));  // overwrite declined: the dialog stays open
  EXPECT_EQ(OrbRegistry(HKEY_CURRENT_USER, kPath + "\\Mine").ReadInteger("Background", -1), vcl::RGB(1, 2, 3));
  overwrite = true;
  EXPECT_TRUE(links->SaveAsOk("Mine"));
  EXPECT_EQ(OrbRegistry(HKEY_CURRENT_USER, kPath + "\\Mine").ReadInteger("Background", -1), vcl::RGB(9, 9, 9));
  EXPECT_EQ(links->SchemeBox()->Count(), 2);
}

TEST_F(ColorLinks, DeletingTheLastOwnSchemeLoadsTheDefault) {
  links->SetRegistryPath(kPath);
  links->ElementList()->setCurrentRow(4);
  links->ChangeColor();
  ASSERT_TRUE(links->SaveAsOk("Mine"));
  links->DeleteScheme();
  EXPECT_FALSE(OrbRegistry(HKEY_CURRENT_USER, kPath).KeyExists("Mine"));
  EXPECT_EQ(links->SchemeBox()->Text(), "Default Color Scheme");
  EXPECT_EQ(links->Color(4), 0);  // the default's black background again
  links->DeleteScheme();
  EXPECT_EQ(warnings.back(), "The default color scheme can not be deleted.");
  EXPECT_TRUE(OrbRegistry(HKEY_CURRENT_USER, kPath).KeyExists("Default Color Scheme"));
}

TEST_F(ColorLinks, PreviewAndBlend) {
  links->SetRegistryPath(kPath);
  const QImage& p = links->Preview();
  ASSERT_EQ(p.width(), 241);
  // The background away from every line, the centre line across the middle.
  EXPECT_EQ(vcl::FromQColor(p.pixelColor(115, 10)), 0);
  EXPECT_EQ(vcl::FromQColor(p.pixelColor(230, p.height() / 2)), vcl::RGB(164, 38, 38));
  // The range marker background blended at 245 of 255.
  EXPECT_EQ(vcl::FromQColor(p.pixelColor(100, 10)), vcl::RGB(62, 62, 62));
  // The play cursor at w * 0.5 / 8.
  EXPECT_EQ(vcl::FromQColor(p.pixelColor(15, 100)), vcl::RGB(255, 255, 255));
  vcl::TBitmap b(4, 4);
  b.Canvas().Brush.Color = vcl::RGB(100, 0, 200);
  b.Canvas().FillRect(vcl::Rect(0, 0, 4, 4));
  TOrbColorLinks::BlendRect(b, 51, vcl::RGB(255, 255, 0), 1, 1, 3, 3);
  // 100 * 0.8 + 0.2 * 255 = 131; 0 + 51 = 51; 200 * 0.8 = 160.
  EXPECT_EQ(b.Canvas().Pixel(1, 1), vcl::RGB(131, 51, 160));
  EXPECT_EQ(b.Canvas().Pixel(3, 3), vcl::RGB(100, 0, 200));
  // Only the two registry roots are taken.
  links->SetRootKey("HKEY_CLASSES_ROOT");
  EXPECT_EQ(links->RootKey(), "HKEY_CURRENT_USER");
  links->SetRootKey("HKEY_LOCAL_MACHINE");
  EXPECT_EQ(links->RootKey(), "HKEY_LOCAL_MACHINE");
}

}  // namespace

namespace {

// A scheme's name never reaches another key: names with a backslash are refused when saving,
// and deleting such a name leaves the default scheme; a fresh path's default scheme gets the
// default colours, not those of the scheme shown before.
TEST_F(ColorLinks, NamesAreNeverPaths) {
  OrbRegistry(HKEY_CURRENT_USER, kPath + "\\Alpha").WriteInteger("Background", 5);
  links->SetRegistryPath(kPath);
  links->ElementList()->setCurrentRow(4);
  links->ChangeColor();  // Background 1, 2, 3
  OrbRegistry def(HKEY_CURRENT_USER, kPath + "\\Default Color Scheme");
  for (const char* name : {"Default Color Scheme\\", "\\Default Color Scheme", "Studio\\Night", "\\"}) {
    SCOPED_TRACE(name);
    warnings.clear();
    EXPECT_FALSE(links->SaveAsOk(name));
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(def.ReadInteger("Background", -1), 0);
  }
  EXPECT_FALSE(OrbRegistry(HKEY_CURRENT_USER, kPath).KeyExists("Studio"));
  EXPECT_EQ(links->SchemeBox()->Count(), 2);
  // A name with a backslash in the box (as no save puts it there any more) deletes nothing.
  links->SchemeBox()->AddItem("\\Default Color Scheme");
  links->SchemeBox()->SetItemIndex(2);
  links->DeleteScheme();
  EXPECT_TRUE(OrbRegistry(HKEY_CURRENT_USER, kPath).KeyExists(TOrbColorLinks::kDefaultScheme));
  EXPECT_EQ(def.ReadInteger("DigWaveform", -1), vcl::RGB(28, 240, 171));

  links->SchemeBox()->SetItemIndex(1);  // Alpha: Background 5
  ASSERT_EQ(links->Color(4), 5);
  const std::string fresh = "SOFTWARE\\Orb\\Wavecraft\\Other";
  links->SetRegistryPath(fresh);
  OrbRegistry freshDefault(HKEY_CURRENT_USER, fresh + "\\Default Color Scheme");
  for (int i = 0; i < TOrbColorLinks::kElements; ++i)
    EXPECT_EQ(freshDefault.ReadInteger(TOrbColorLinks::Elements()[i].valueName, -1),
              int32_t(TOrbColorLinks::Elements()[i].color))
        << TOrbColorLinks::Elements()[i].valueName;
}

}  // namespace
