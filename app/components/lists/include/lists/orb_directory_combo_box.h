#pragma once
// TOrbDirectoryComboBox: a skinned, non-editable combo box for choosing a folder. Its list
// holds, from the top, the folders the user chose before (in the registry under RegistryKey,
// most recent first, at most MaxFoldersCount), the special folders documents, videos, music
// and pictures (each switchable), and a browse entry that opens the folder browser; a folder
// chosen there joins the list at the top. Each entry shows its icon and display name; the
// chosen folder's path is DirectoryName.
//
// Registry values under HKEY_CURRENT_USER\RegistryKey: "ItemPath"n and "ItemDisplayName"n for
// the user folders from the top (n from 0), and "LastIndex".
//
// GUI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orb/orb_shell_ids.h"
#include "shell/shell.h"
#include "skin/skin_controls.h"

namespace orb {

enum TElementType { etUserFolder = 0, etSpecialFolder = 1, etBrowseItem = 2 };
using TElementTypes = unsigned;  // bit n for TElementType n
constexpr TElementTypes kAllElements = 7;
constexpr TElementTypes Kind(TElementType t) { return 1u << t; }

struct DIRINFO {
  int ImageIndex = -1;
  QString Path;
  QString DisplayName;
  TElementType ElementType = etUserFolder;
};

using TElementTypesEvent = std::function<void(TElementTypes kinds)>;

// Which special folders the list shows. Each setter stores a changed value and fires OnChange
// with the special-folder kind, so the combo rebuilds them.
class TSpecialFolders {
 public:
  bool MyDocuments() const { return myDocuments_; }
  bool MyVideo() const { return myVideo_; }
  bool MyMusic() const { return myMusic_; }
  bool MyPictures() const { return myPictures_; }
  void SetMyDocuments(bool on) { Set(myDocuments_, on); }
  void SetMyVideo(bool on) { Set(myVideo_, on); }
  void SetMyMusic(bool on) { Set(myMusic_, on); }
  void SetMyPictures(bool on) { Set(myPictures_, on); }
  // Copies the four switches without firing OnChange.
  void Assign(const TSpecialFolders& source);
  TElementTypesEvent OnChange;

 private:
  void Set(bool& field, bool on);
  bool myDocuments_ = true, myVideo_ = true, myMusic_ = true, myPictures_ = true;
};

// The browse entry and the folder browser it opens. The setters of Enabled and BrowseItem
// store a changed value and fire OnChange with the browse kind; the others are plain values.
class TBrowseDialog {
 public:
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  QString BrowseItem() const { return browseItem_; }
  void SetBrowseItem(const QString& text);
  QString Title = QStringLiteral("Select Directory");
  OrbUTILS::OrbSelDirParams Options = 0;
  QString InitDirectory;
  // Copies Enabled, Title and Options (not BrowseItem, not InitDirectory) without firing
  // OnChange.
  void Assign(const TBrowseDialog& source);
  TElementTypesEvent OnChange;

 private:
  bool enabled_ = true;
  QString browseItem_ = QStringLiteral("<Browse...>");
};

class TOrbDirectoryComboBox : public skin::TspSkinComboBox {
 public:
  explicit TOrbDirectoryComboBox(QWidget* parent = nullptr);
  ~TOrbDirectoryComboBox() override;

  QString DirectoryName() const { return directoryName_; }
  QString RegistryKey() const { return registryKey_; }
  void SetRegistryKey(const QString& key);
  bool AutoSave = true;
  int MaxFoldersCount() const { return maxFolders_; }
  void SetMaxFoldersCount(int n);
  // Owned; a changed switch rebuilds the kind it belongs to.
  TSpecialFolders* SpecialFolders() const { return specialFolders_.get(); }
  TBrowseDialog* BrowseDialog() const { return browseDialog_.get(); }
  // Takes over a dialog other than the current one (none is refused) and rebuilds the
  // browse entry from it.
  void SetBrowseDialog(std::unique_ptr<TBrowseDialog> dialog);
  vcl::TNotifyEvent OnItemClick;
  // The folder browser; by default the desktop's dialog (SelectDirectory). Returns false when
  // cancelled.
  std::function<bool(const QString& title, QString& folder, OrbUTILS::OrbSelDirParams options)> SelectFolder;
  // Tells the user why a folder chosen in the browser is not taken (Qt's text of a name that is
  // not UTF-8, OrbUTILS::NamesEntryNotUtf8); by default a warning box.
  std::function<void(const QString& text)> ShowWarning;

  int Count() const { return static_cast<int>(entries_.size()); }
  const DIRINFO& Entry(int i) const { return *entries_[i]; }
  int FirstOf(TElementType t) const;
  int LastOf(TElementType t) const;

  void Add(const QString& displayName, const QString& path);
  bool AddUserFolder(const QString& path, const QString& displayName);
  void Rebuild(TElementTypes kinds);
  void Clear() { ClearObjects(kAllElements); }
  bool LoadUserFolders();
  bool SaveUserFolders();
  void LoadItemIndex();
  void SaveItemIndex();
  void DoSave();
  void SetItemIndex(int index);
  void SetDefaultItemIndex();
  void DeleteUnnecessaryFolders();
  void BrowseItemClick();

 private:
  void AddItem(int index, std::unique_ptr<DIRINFO> entry);
  void AddSpecFolder(shell::TSpecialFolder folder);
  void LoadSpecFolders();
  void AddBrowseItem();
  void ClearObjects(TElementTypes kinds);
  void RemoveAt(int index);
  void ItemClick();
  int ValueCount() const;

  std::unique_ptr<TSpecialFolders> specialFolders_;
  std::unique_ptr<TBrowseDialog> browseDialog_;
  std::vector<std::unique_ptr<DIRINFO>> entries_;
  QString directoryName_;
  QString registryKey_;
  int maxFolders_ = 8;
  int remembered_ = 0;
  bool building_ = false;
  bool justChanged_ = false;
};

}  // namespace orb
