// The folder combo box on a temporary registry and folders: loading and saving user folders,
// the order of the list, the browse entry, the folder limit and the remembered index.
#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lists/orb_directory_combo_box.h"
#include "orb/orb_registry.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

const std::string kKey = "Software\\Corvana\\Test\\Folders";

class DirectoryCombo : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    for (int i = 0; i < 10; ++i) std::filesystem::create_directory(dir / ("f" + std::to_string(i)));
  }
  QString F(int i) { return QString::fromStdString(dir / ("f" + std::to_string(i))); }
  std::unique_ptr<TOrbDirectoryComboBox> Make() {
    auto c = std::make_unique<TOrbDirectoryComboBox>();
    TSpecialFolders none;
    for (auto set : {&TSpecialFolders::SetMyDocuments, &TSpecialFolders::SetMyVideo, &TSpecialFolders::SetMyMusic,
                     &TSpecialFolders::SetMyPictures})
      (none.*set)(false);
    c->SpecialFolders()->Assign(none);
    c->Rebuild(Kind(etSpecialFolder));
    c->SelectFolder = [this](const QString&, QString& folder, OrbUTILS::OrbSelDirParams) {
      if (chosen.isEmpty()) return false;
      folder = chosen;
      return true;
    };
    return c;
  }
  std::string Order(TOrbDirectoryComboBox& c) {
    std::string s;
    for (int i = 0; i < c.Count(); ++i) s += c.Entry(i).DisplayName.toStdString() + " ";
    return s;
  }
  qxtest::TempRegistry registry;
  qxtest::TempDir dir;
  QString chosen;
};

TEST_F(DirectoryCombo, LoadsPairsWithFolderZeroOnTopAndDropsMissingOnes) {
  OrbRegistry reg(HKEY_CURRENT_USER, kKey);
  reg.WriteInteger("LastIndex", 1);
  reg.WriteString("ItemPath0", F(0).toStdString());
  reg.WriteString("ItemDisplayName0", "zero");
  reg.WriteString("ItemPath1", (dir / "gone").c_str());
  reg.WriteString("ItemDisplayName1", "gone");
  reg.WriteString("ItemPath2", F(2).toStdString());
  reg.WriteString("ItemDisplayName2", "two");
  {
    auto c = Make();
    c->SetRegistryKey(QString::fromStdString(kKey));
    EXPECT_EQ(Order(*c), "zero two <Browse...> ");
    EXPECT_EQ(c->ItemIndex(), 1);
    EXPECT_EQ(c->DirectoryName(), F(2));
  }
  // Saved again at destruction, renumbered from 0.
  EXPECT_EQ(reg.ReadString("ItemDisplayName1", ""), "two");
  EXPECT_EQ(reg.ReadString("ItemPath2", "none"), "none");
  EXPECT_EQ(reg.ReadInteger("LastIndex", -1), 1);
}

TEST_F(DirectoryCombo, BrowseAddsOnTopSelectsKnownAndKeepsTheLimit) {
  auto c = Make();
  c->SetRegistryKey(QString::fromStdString(kKey));
  for (int i = 0; i < 8; ++i) c->Add(QString("d%1").arg(i), F(i));
  EXPECT_EQ(Order(*c), "d7 d6 d5 d4 d3 d2 d1 d0 <Browse...> ");
  chosen = F(8);
  c->Combo()->setCurrentIndex(c->FirstOf(etBrowseItem));
  EXPECT_EQ(c->Entry(0).DisplayName, F(8));
  EXPECT_EQ(c->ItemIndex(), 0);
  EXPECT_EQ(c->DirectoryName(), F(8));
  EXPECT_EQ(c->Count(), 9);  // the oldest one went
  EXPECT_EQ(c->Entry(7).DisplayName, "d1");
  // A folder already listed is selected, not added.
  chosen = F(5);
  c->Combo()->setCurrentIndex(c->FirstOf(etBrowseItem));
  EXPECT_EQ(c->DirectoryName(), F(5));
  EXPECT_EQ(c->Count(), 9);
  // Cancelling selects entry 0.
  chosen.clear();
  c->Combo()->setCurrentIndex(c->FirstOf(etBrowseItem));
  EXPECT_EQ(c->ItemIndex(), 0);
  // Lowering the limit removes one folder a call.
  c->SetMaxFoldersCount(2);
  EXPECT_EQ(c->Count(), 8);
  EXPECT_EQ(c->Entry(2).DisplayName, "d5");  // the third folder, d6, went
  c->SetItemIndex(-5);
  EXPECT_EQ(c->ItemIndex(), 0);
}

TEST_F(DirectoryCombo, AutoSaveOffKeepsTheIndexOnly) {
  {
    auto c = Make();
    c->SetRegistryKey(QString::fromStdString(kKey));
    c->Add("a", F(1));
    c->SetItemIndex(0);
    c->AutoSave = false;
  }
  OrbRegistry reg(HKEY_CURRENT_USER, kKey);
  EXPECT_EQ(reg.ReadString("ItemPath0", "none"), "none");
  EXPECT_EQ(reg.ReadInteger("LastIndex", -1), 0);
  auto c = Make();
  c->BrowseDialog()->SetEnabled(false);  // rebuilds the browse entry
  EXPECT_EQ(c->Count(), 0);
  EXPECT_EQ(c->ItemIndex(), -1);
  EXPECT_EQ(c->DirectoryName(), "");
}

}  // namespace

namespace {

// Each setter fires OnChange with its kind only when the value changes; Assign copies every
// switch without firing.
TEST(DirectoryComboSettings, SettersFireOnChangeAndAssignCopiesQuietly) {
  std::vector<TElementTypes> fired;
  TSpecialFolders folders;
  folders.OnChange = [&](TElementTypes k) { fired.push_back(k); };
  folders.SetMyMusic(true);  // unchanged
  folders.SetMyMusic(false);
  folders.SetMyPictures(false);
  EXPECT_EQ(fired, (std::vector<TElementTypes>{Kind(etSpecialFolder), Kind(etSpecialFolder)}));
  TSpecialFolders copy;
  copy.OnChange = [&](TElementTypes k) { fired.push_back(k); };
  copy.Assign(folders);
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_FALSE(copy.MyMusic());
  EXPECT_FALSE(copy.MyPictures());
  EXPECT_TRUE(copy.MyDocuments());

  fired.clear();
  TBrowseDialog dialog;
  dialog.OnChange = [&](TElementTypes k) { fired.push_back(k); };
  dialog.SetEnabled(true);
  dialog.SetBrowseItem("<Browse...>");
  EXPECT_TRUE(fired.empty());
  dialog.SetEnabled(false);
  dialog.SetBrowseItem("Other...");
  dialog.Title = "Pick";
  dialog.Options = OrbUTILS::SelDir(OrbUTILS::sdpExcludeCDROM);
  dialog.InitDirectory = "/tmp";
  EXPECT_EQ(fired, (std::vector<TElementTypes>{Kind(etBrowseItem), Kind(etBrowseItem)}));
  TBrowseDialog target;
  target.Assign(dialog);
  EXPECT_FALSE(target.Enabled());
  EXPECT_EQ(target.Title, "Pick");
  EXPECT_EQ(target.Options, OrbUTILS::SelDir(OrbUTILS::sdpExcludeCDROM));
  EXPECT_EQ(target.BrowseItem(), "<Browse...>") << "not copied";
  EXPECT_EQ(target.InitDirectory, "") << "not copied";
}

TEST_F(DirectoryCombo, ChangedSettingsRebuildTheList) {
  auto c = Make();
  ASSERT_EQ(c->Count(), 1);
  EXPECT_EQ(c->Entry(0).DisplayName, "<Browse...>");
  c->BrowseDialog()->SetBrowseItem("Choose a folder...");
  ASSERT_EQ(c->Count(), 1);
  EXPECT_EQ(c->Entry(0).DisplayName, "Choose a folder...");
  // A replacing dialog is taken over and its browse entry shown; its own changes rebuild too.
  auto off = std::make_unique<TBrowseDialog>();
  off->SetEnabled(false);
  c->SetBrowseDialog(std::move(off));
  EXPECT_EQ(c->Count(), 0);
  c->SetBrowseDialog(nullptr);  // refused
  ASSERT_NE(c->BrowseDialog(), nullptr);
  c->BrowseDialog()->SetEnabled(true);
  ASSERT_EQ(c->Count(), 1);
  EXPECT_EQ(c->Entry(0).ElementType, etBrowseItem);
  // Switching a special folder on rebuilds the special folders: the documents folder, made to
  // exist here through the user's folder settings, joins the list before the browse entry.
  const std::filesystem::path docs = dir / "docs";
  std::filesystem::create_directory(docs);
  const std::filesystem::path config = dir / "config";
  std::filesystem::create_directory(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << docs.string() << "\"\n";
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  const int before = c->Count();
  c->SpecialFolders()->SetMyDocuments(true);
  if (hadConfig) qputenv("XDG_CONFIG_HOME", oldConfig);
  else qunsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(c->Count(), before + 1);
  EXPECT_EQ(c->Entry(before - 1).ElementType, etSpecialFolder);
  EXPECT_EQ(c->Entry(before - 1).Path, QString::fromStdString(docs.string()));
  EXPECT_EQ(c->LastOf(etBrowseItem), c->Count() - 1) << "the browse entry stays last";
}

}  // namespace

namespace {

// A folder removed by the limit while it is the chosen one leaves neither its name as the
// directory nor another folder shown for it.
TEST_F(DirectoryCombo, TheChosenFolderRemovedByTheLimitIsNoLongerTheDirectory) {
  auto c = Make();
  for (int i = 0; i < 4; ++i) c->Add("f" + QString::number(i), F(i));
  ASSERT_EQ(c->Count(), 5);  // four folders and the browse entry
  c->SetItemIndex(2);
  ASSERT_EQ(c->DirectoryName(), F(1));
  int clicks = 0;
  c->OnItemClick = [&](QObject*) { ++clicks; };
  c->SetMaxFoldersCount(2);
  ASSERT_EQ(c->Count(), 4);
  EXPECT_NE(c->DirectoryName(), F(1));
  const int shown = c->ItemIndex();
  EXPECT_EQ(c->DirectoryName(), shown >= 0 ? c->Entry(shown).Path : QString()) << "the directory is the entry shown";
  EXPECT_EQ(clicks, 1);
}

}  // namespace

namespace {

// A rebuild of the special folders keeps the folder that was chosen, wherever it now stands,
// and never chooses the browse entry in its place.
TEST_F(DirectoryCombo, RebuildKeepsTheChosenFolder) {
  const std::filesystem::path config = dir / "config";
  std::filesystem::create_directory(config);
  std::ofstream xdg(config / "user-dirs.dirs");
  for (const char* kind : {"DOCUMENTS", "VIDEOS", "MUSIC", "PICTURES"}) {
    std::filesystem::create_directory(dir / kind);
    xdg << "XDG_" << kind << "_DIR=\"" << (dir / kind) << "\"\n";
  }
  xdg.close();
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  auto c = Make();
  int browsed = 0;
  c->SelectFolder = [&](const QString&, QString&, OrbUTILS::OrbSelDirParams) {
    ++browsed;
    return false;
  };
  c->Add("f0", F(0));
  c->SpecialFolders()->SetMyPictures(true);
  c->SpecialFolders()->SetMyMusic(true);
  c->SpecialFolders()->SetMyVideo(true);
  c->SpecialFolders()->SetMyDocuments(true);
  const QString docs = QString::fromStdString(dir / "DOCUMENTS");
  const QString pictures = QString::fromStdString(dir / "PICTURES");
  auto indexOf = [&](const QString& path) {
    for (int i = 0; i < c->Count(); ++i)
      if (c->Entry(i).Path == path) return i;
    return -1;
  };
  ASSERT_EQ(c->Count(), 6) << Order(*c);
  for (const QString& pick : {docs, pictures, F(0)}) {
    SCOPED_TRACE(pick.toStdString());
    c->SetItemIndex(indexOf(pick));
    ASSERT_EQ(c->DirectoryName(), pick);
    c->SpecialFolders()->SetMyPictures(false);
    if (pick != pictures) {
      EXPECT_EQ(c->DirectoryName(), pick);
      EXPECT_EQ(c->ItemIndex(), indexOf(pick));
    } else {
      EXPECT_EQ(c->ItemIndex(), 0) << "the folder gone leaves the default entry";
      EXPECT_EQ(c->DirectoryName(), c->Entry(0).Path);
    }
    c->SpecialFolders()->SetMyPictures(true);
    EXPECT_EQ(browsed, 0);
  }
  if (hadConfig) qputenv("XDG_CONFIG_HOME", oldConfig);
  else qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
