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

struct TSpecialFolders {
  bool MyDocuments = true, MyVideo = true, MyMusic = true, MyPictures = true;
};

struct TBrowseDialog {
  bool Enabled = true;
  QString Title = QStringLiteral("Select Directory");
  OrbUTILS::OrbSelDirParams Options = 0;
  QString BrowseItem = QStringLiteral("<Browse...>");
  QString InitDirectory;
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
  // Change a switch, then Rebuild the kind it belongs to.
  TSpecialFolders SpecialFolders;
  TBrowseDialog BrowseDialog;
  vcl::TNotifyEvent OnItemClick;
  // The folder browser; by default the desktop's dialog (SelectDirectory). Returns false when
  // cancelled.
  std::function<bool(const QString& title, QString& folder, OrbUTILS::OrbSelDirParams options)> SelectFolder;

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

  std::vector<std::unique_ptr<DIRINFO>> entries_;
  QString directoryName_;
  QString registryKey_;
  int maxFolders_ = 8;
  int remembered_ = 0;
  bool building_ = false;
  bool justChanged_ = false;
};

}  // namespace orb
