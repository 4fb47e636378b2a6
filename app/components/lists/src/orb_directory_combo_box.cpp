// The folder combo box: user folders in the registry, special folders, the browse entry.
#include "lists/orb_directory_combo_box.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include "orb/orb_files.h"
#include "orb/orb_gui.h"
#include "orb/orb_registry.h"

namespace orb {

namespace {

// A setting's setter: a changed value is stored and announced with the kind it rebuilds.
template <class T>
void StoreAndAnnounce(T& field, const T& value, const TElementTypesEvent& onChange, TElementType kind) {
  // Storing an equal value announces nothing, so no rebuild follows and the choice in the list is
  // not disturbed.
  if (field == value) return;
  field = value;
  if (onChange) onChange(Kind(kind));
}

}  // namespace

void TSpecialFolders::Set(bool& field, bool on) { StoreAndAnnounce(field, on, OnChange, etSpecialFolder); }

// Copies the fields directly and so announces nothing; a combo box showing these folders is not
// rebuilt by it. OnChange stays with the object it was set on.
void TSpecialFolders::Assign(const TSpecialFolders& source) {
  myDocuments_ = source.myDocuments_;
  myVideo_ = source.myVideo_;
  myMusic_ = source.myMusic_;
  myPictures_ = source.myPictures_;
}

void TBrowseDialog::SetEnabled(bool on) { StoreAndAnnounce(enabled_, on, OnChange, etBrowseItem); }

void TBrowseDialog::SetBrowseItem(const QString& text) { StoreAndAnnounce(browseItem_, text, OnChange, etBrowseItem); }

void TBrowseDialog::Assign(const TBrowseDialog& source) {
  enabled_ = source.enabled_;
  Title = source.Title;
  Options = source.Options;
}

TOrbDirectoryComboBox::TOrbDirectoryComboBox(QWidget* parent)
    : skin::TspSkinComboBox(parent),
      specialFolders_(std::make_unique<TSpecialFolders>()),
      browseDialog_(std::make_unique<TBrowseDialog>()) {
  specialFolders_->OnChange = [this](TElementTypes kinds) { Rebuild(kinds); };
  browseDialog_->OnChange = [this](TElementTypes kinds) { Rebuild(kinds); };
  SelectFolder = [this](const QString& title, QString& folder, OrbUTILS::OrbSelDirParams options) {
    std::string f = folder.toStdString();
    if (!OrbUTILS::SelectDirectory(title.toStdString(), f, options, this)) return false;
    folder = QString::fromStdString(f);
    return true;
  };
  ShowWarning = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Warning!"), text); };
  // A pick of another entry changes the index (then activates); a pick of the same entry
  // only activates. Either runs ItemClick once.
  QObject::connect(Combo(), &QComboBox::currentIndexChanged, this, [this] {
    if (building_) return;
    justChanged_ = true;
    // A change made by code is not followed by activated. The timer then clears the flag, which
    // would otherwise swallow the next pick of the same entry.
    QTimer::singleShot(0, this, [this] { justChanged_ = false; });
    ItemClick();
  });
  QObject::connect(Combo(), &QComboBox::activated, this, [this] {
    if (!justChanged_) ItemClick();
    justChanged_ = false;
  });
  // The entries come first, as the stored index counts positions in the finished list.
  Rebuild(kAllElements);
  LoadItemIndex();
}

TOrbDirectoryComboBox::~TOrbDirectoryComboBox() { DoSave(); }

void TOrbDirectoryComboBox::SetBrowseDialog(std::unique_ptr<TBrowseDialog> dialog) {
  if (!dialog || dialog.get() == browseDialog_.get()) return;
  browseDialog_ = std::move(dialog);
  browseDialog_->OnChange = [this](TElementTypes kinds) { Rebuild(kinds); };
  Rebuild(Kind(etBrowseItem));
}

int TOrbDirectoryComboBox::ValueCount() const {
  std::vector<std::string> names;
  OrbRegistry(HKEY_CURRENT_USER, registryKey_.toStdString()).ReadNames(names);
  return static_cast<int>(names.size());
}

void TOrbDirectoryComboBox::SetRegistryKey(const QString& key) {
  if (key == registryKey_) return;
  registryKey_ = key;
  Rebuild(Kind(etUserFolder));
  LoadItemIndex();
}

void TOrbDirectoryComboBox::SetMaxFoldersCount(int n) {
  if (n < 0) return;
  maxFolders_ = n;
  DeleteUnnecessaryFolders();
}

int TOrbDirectoryComboBox::FirstOf(TElementType t) const {
  for (int i = 0; i < Count(); ++i)
    if (entries_[i]->ElementType == t) return i;
  return -1;
}
int TOrbDirectoryComboBox::LastOf(TElementType t) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (entries_[i]->ElementType == t) return i;
  return -1;
}

// Keeps entries_ and the combo box's items in step: entry i describes item i. building_ silences
// the index signal while the two differ; its former value is put back because Rebuild calls this
// with it already set.
void TOrbDirectoryComboBox::AddItem(int index, std::unique_ptr<DIRINFO> entry) {
  bool was = building_;
  building_ = true;
  QIcon icon;
  if (entry->ImageIndex != -1) icon = QIcon(QPixmap::fromImage(OrbUTILS::SystemIcon(entry->ImageIndex, false)));
  // Qt chooses the first item of a list where none is chosen when one is inserted; an entry
  // added leaves the choice as it was (none), so the face never shows a folder DirectoryName
  // does not name.
  const bool noneChosen = Combo()->currentIndex() < 0;
  Combo()->insertItem(index, icon, entry->DisplayName);
  if (noneChosen) Combo()->setCurrentIndex(-1);
  entries_.insert(entries_.begin() + index, std::move(entry));
  building_ = was;
}

void TOrbDirectoryComboBox::RemoveAt(int index) {
  bool was = building_;
  building_ = true;
  entries_.erase(entries_.begin() + index);
  Combo()->removeItem(index);
  building_ = was;
}

// Puts the folder at the front, so the newest user folder is entry 0. Returns false, adding
// nothing, for an empty path, one that is no directory or one without an item list. It does not
// look for the same folder already listed.
bool TOrbDirectoryComboBox::AddUserFolder(const QString& path, const QString& displayName) {
  if (path.isEmpty() || !QFileInfo(path).isDir()) return false;
  OrbUTILS::PItemIDList list = OrbUTILS::PathToPIDL(QDir(path).absolutePath().toStdString());
  if (!list) return false;
  auto entry = std::make_unique<DIRINFO>();
  entry->Path = path;
  entry->DisplayName = displayName;
  entry->ElementType = etUserFolder;
  entry->ImageIndex = OrbUTILS::ImageIndex(list, false, false);
  OrbUTILS::DisposePIDL(list);
  AddItem(0, std::move(entry));
  return true;
}

void TOrbDirectoryComboBox::Add(const QString& displayName, const QString& path) {
  AddUserFolder(path, displayName);
  DeleteUnnecessaryFolders();
}

void TOrbDirectoryComboBox::AddSpecFolder(shell::TSpecialFolder folder) {
  QString path = shell::SpecialFolder(folder);
  if (path.isEmpty() || !QFileInfo(path).isDir()) return;
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  OrbUTILS::PItemIDList list = OrbUTILS::PathToPIDL(path.toStdString());
  if (!list) return;
  auto entry = std::make_unique<DIRINFO>();
  entry->DisplayName = QString::fromStdString(OrbUTILS::DisplayNameABS("/", list, false));
  entry->ImageIndex = OrbUTILS::ImageIndex(list, false, false);
  entry->Path = path;
  entry->ElementType = etSpecialFolder;
  OrbUTILS::DisposePIDL(list);
  // With two user folders the entry goes to index 2, ahead of special folders added earlier; with
  // none it goes just before the browse entry, or to the end if there is none.
  int at = LastOf(etUserFolder) + 1;
  if (at == 0) at = FirstOf(etBrowseItem) >= 0 ? FirstOf(etBrowseItem) : Count();
  AddItem(at, std::move(entry));
}

void TOrbDirectoryComboBox::LoadSpecFolders() {
  if (specialFolders_->MyPictures()) AddSpecFolder(shell::TSpecialFolder::MyPictures);
  if (specialFolders_->MyMusic()) AddSpecFolder(shell::TSpecialFolder::MyMusic);
  if (specialFolders_->MyVideo()) AddSpecFolder(shell::TSpecialFolder::MyVideo);
  if (specialFolders_->MyDocuments()) AddSpecFolder(shell::TSpecialFolder::Personal);
}

void TOrbDirectoryComboBox::AddBrowseItem() {
  if (!browseDialog_->Enabled()) return;
  auto entry = std::make_unique<DIRINFO>();
  entry->DisplayName = browseDialog_->BrowseItem();
  entry->ElementType = etBrowseItem;
  int last = LastOf(etSpecialFolder);
  AddItem(last >= 0 ? last + 1 : Count(), std::move(entry));
}

void TOrbDirectoryComboBox::ClearObjects(TElementTypes kinds) {
  // Counts down, since a removal shifts the entries behind it.
  for (int i = Count() - 1; i >= 0; --i)
    if (kinds & Kind(entries_[i]->ElementType)) RemoveAt(i);
  // With no entry left chosen, DirectoryName names no folder (as after a choice of none).
  if (ItemIndex() < 0) directoryName_.clear();
}

// Removes the first user folder past the limit and returns, so one call takes out at most one. New
// folders enter at the front: with a limit of 3 and four folders, the fourth goes, the one longest
// in the list.
void TOrbDirectoryComboBox::DeleteUnnecessaryFolders() {
  int users = 0;
  for (int i = 0; i < Count(); ++i) {
    if (entries_[i]->ElementType != etUserFolder) continue;
    if (++users > maxFolders_) {
      // The chosen folder removed: the combo would show its neighbour while DirectoryName
      // still named the folder gone; the default entry is chosen instead.
      const bool chosen = i == ItemIndex();
      RemoveAt(i);
      // During a rebuild the choice is left to Rebuild, which sets it at the end.
      if (chosen && !building_) SetItemIndex(0);
      return;
    }
  }
}

// Replaces the entries of the given kinds and then chooses through SetItemIndex, so ItemClick runs
// again, and with it OnItemClick, even where the same folder stays chosen. Kinds are added in the
// order user, special, browse, because the later ones look for their place behind the earlier.
// With AutoSave off, cleared user folders are not read back.
void TOrbDirectoryComboBox::Rebuild(TElementTypes kinds) {
  int remembered = ItemIndex();
  // The chosen folder, to be chosen again where the rebuild puts it: its old index may now
  // hold another folder or the browse entry, whose choice would open the folder browser.
  const bool folderChosen =
      remembered >= 0 && remembered < Count() && entries_[remembered]->ElementType != etBrowseItem;
  const QString chosenPath = folderChosen ? entries_[remembered]->Path : QString();
  const TElementType chosenKind = folderChosen ? entries_[remembered]->ElementType : etUserFolder;
  building_ = true;
  ClearObjects(kinds);
  if ((kinds & Kind(etUserFolder)) && AutoSave) LoadUserFolders();
  if (kinds & Kind(etSpecialFolder)) LoadSpecFolders();
  if (kinds & Kind(etBrowseItem)) AddBrowseItem();
  building_ = false;
  if (folderChosen) {
    remembered = -1;  // a folder gone from the list leaves the default entry chosen
    // The first pass wants the same kind and path, the second takes the path alone: a special
    // folder switched off is still found if it is also a user folder.
    for (int pass = 0; pass < 2 && remembered < 0; ++pass)
      for (int i = 0; i < Count(); ++i)
        if (entries_[i]->ElementType != etBrowseItem && entries_[i]->Path == chosenPath &&
            (pass == 1 || entries_[i]->ElementType == chosenKind)) {
          remembered = i;
          break;
        }
  } else if (remembered >= 0 && remembered < Count() && entries_[remembered]->ElementType == etBrowseItem) {
    remembered = -1;
  }
  SetItemIndex(remembered);
}

bool TOrbDirectoryComboBox::LoadUserFolders() {
  if (registryKey_.isEmpty()) return false;
  OrbRegistry reg(HKEY_CURRENT_USER, registryKey_.toStdString());
  // The key holds two values for each folder plus LastIndex: 7 values make 3 folders. An empty key
  // gives (0 - 1) / 2 = 0, as C++ divides toward zero.
  int pairs = (ValueCount() - 1) / 2;
  int n = std::min(maxFolders_, pairs);
  // Runs backwards because AddUserFolder inserts at the front: loading 2, 1, 0 leaves the order 0,
  // 1, 2. Stored folders that no longer exist are passed over.
  for (int k = n - 1; k >= 0; --k) {
    QString name = QString::fromStdString(reg.ReadString("ItemDisplayName" + std::to_string(k), ""));
    QString path = QString::fromStdString(reg.ReadString("ItemPath" + std::to_string(k), ""));
    AddUserFolder(path, name);
  }
  DeleteUnnecessaryFolders();
  return true;
}

bool TOrbDirectoryComboBox::SaveUserFolders() {
  if (registryKey_.isEmpty()) return false;
  if (!AutoSave) return true;
  OrbRegistry reg(HKEY_CURRENT_USER, registryKey_.toStdString());
  int pairs = (ValueCount() - 1) / 2;
  // The old pairs go first; otherwise, with 5 stored and 3 to write, pairs 3 and 4 would be left
  // behind and read again.
  for (int k = 0; k < pairs; ++k) {
    reg.DeleteValue("ItemPath" + std::to_string(k));
    reg.DeleteValue("ItemDisplayName" + std::to_string(k));
  }
  int k = 0;
  for (auto& e : entries_) {
    if (e->ElementType != etUserFolder) continue;
    reg.WriteString("ItemPath" + std::to_string(k), e->Path.toStdString());
    reg.WriteString("ItemDisplayName" + std::to_string(k), e->DisplayName.toStdString());
    ++k;
  }
  return true;
}

void TOrbDirectoryComboBox::LoadItemIndex() {
  if (registryKey_.isEmpty()) return;
  // Without a stored value the current index is chosen again; one past the end becomes the default
  // entry in SetItemIndex.
  SetItemIndex(OrbRegistry(HKEY_CURRENT_USER, registryKey_.toStdString()).ReadInteger("LastIndex", ItemIndex()));
}

void TOrbDirectoryComboBox::SaveItemIndex() {
  if (!registryKey_.isEmpty())
    OrbRegistry(HKEY_CURRENT_USER, registryKey_.toStdString()).WriteInteger("LastIndex", remembered_);
}

void TOrbDirectoryComboBox::DoSave() {
  // LastIndex is written first because the count of pairs relies on it: 2 folders without it are 4
  // values, and (4 - 1) / 2 finds only 1 pair.
  SaveItemIndex();
  SaveUserFolders();
}

// Entry 0 is the default unless it is the browse entry, whose choice would open the dialog; then
// none is chosen. Qt signals only a real change, so ItemClick is called directly when the index
// already fits.
void TOrbDirectoryComboBox::SetDefaultItemIndex() {
  int i = Count() > 0 && entries_[0]->ElementType != etBrowseItem ? 0 : -1;
  if (ItemIndex() == i) ItemClick();
  else Combo()->setCurrentIndex(i);  // fires ItemClick
}

void TOrbDirectoryComboBox::SetItemIndex(int index) {
  if (index < 0 || index >= Count()) index = 0;
  if (index == 0) SetDefaultItemIndex();
  else if (ItemIndex() == index) ItemClick();
  else Combo()->setCurrentIndex(index);
  // Read back from the box, as the default may have become -1 or the browse entry may have led to
  // another choice.
  remembered_ = ItemIndex();
}

// Carries the choice over to directoryName_. No choice clears it without calling OnItemClick; the
// browse entry hands over to BrowseItemClick, which ends by choosing a folder or the default.
void TOrbDirectoryComboBox::ItemClick() {
  int i = ItemIndex();
  if (i < 0 || i >= Count()) {
    directoryName_.clear();
    return;
  }
  if (entries_[i]->ElementType == etBrowseItem) {
    BrowseItemClick();
    return;
  }
  directoryName_ = entries_[i]->Path;
  setToolTip(directoryName_);
  remembered_ = ItemIndex();
  if (OnItemClick) OnItemClick(this);
}

void TOrbDirectoryComboBox::BrowseItemClick() {
  if (!browseDialog_->Enabled() || !SelectFolder) return;
  QString start;
  // With more than one entry the browser starts at InitDirectory if that exists, else at the
  // folder of entry 0. With the browse entry alone, start stays empty.
  if (Count() > 1)
    start = !browseDialog_->InitDirectory.isEmpty() && QFileInfo(browseDialog_->InitDirectory).isDir()
                ? browseDialog_->InitDirectory
                : entries_[0]->Path;
  QString folder = start;
  if (!SelectFolder(browseDialog_->Title, folder, browseDialog_->Options)) {
    SetDefaultItemIndex();
    return;
  }
  Invalidate();
  // The browser gives Qt's text of a folder whose name is not UTF-8, which names nothing, or
  // another folder (named so in UTF-8): it is not taken, and the user is told why. (A stored
  // text names the folder it was saved for, and is taken as it stands.)
  if (OrbUTILS::NamesEntryNotUtf8(QFile::encodeName(folder).toStdString())) {
    SetDefaultItemIndex();
    if (ShowWarning)
      ShowWarning(QStringLiteral("The folder cannot be used.\n\n%1\nIts name is not valid UTF-8 text, which this "
                                 "program cannot open.")
                      .arg(folder));
    return;
  }
  for (int i = 0; i < Count(); ++i)
    if (entries_[i]->Path == folder || entries_[i]->DisplayName == folder) {
      Combo()->setCurrentIndex(i);
      return;
    }
  // Once added, the new folder is entry 0, so the default chosen next is this folder. The list is
  // trimmed last: an old folder falls out, or, with a limit of 0, the new one, and the default is
  // then chosen again.
  AddUserFolder(folder, folder);
  SetDefaultItemIndex();
  DeleteUnnecessaryFolders();
}

}  // namespace orb
