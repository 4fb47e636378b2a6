#include "tessel/tesselfilecollection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include "orb/orb_gui.h"
#include "tessel/tesselcontainer.h"
#include "tessel/tesselutils.h"
#include "tessel/tesselview.h"

namespace {

QString NamePart(const QString& path) {
  const int slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

std::string TesselPathBytes(PCItemIDList pidl) {
  if (!pidl) return std::string();
  const std::string path = OrbUTILS::DisplayNameABS(std::string(), pidl, true);
  return path.empty() ? std::string("/") : path;
}

std::string TesselNameBytes(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

unsigned long TesselFileAttributes(PCItemIDList pidl) {
  if (!pidl) return 0;
  // On the path's own bytes: a name that is not UTF-8 names its entry only so.
  const std::string path = TesselPathBytes(pidl);
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) return 0;
  struct stat target;
  const bool resolved = S_ISLNK(link.st_mode) ? stat(path.c_str(), &target) == 0 : (target = link, true);
  unsigned long bits = 0;
  if (resolved && S_ISDIR(target.st_mode)) bits |= SFGAO_FOLDER;
  if (S_ISLNK(link.st_mode)) bits |= SFGAO_LINK;
  if (TesselNameBytes(path).rfind('.', 0) == 0) bits |= SFGAO_HIDDEN;
  if (access(path.c_str(), W_OK) != 0) bits |= SFGAO_READONLY;
  return bits;
}

// ---- patterns ---------------------------------------------------------------------------------

void TesselPatternList::Parse(const QString& source) {
  entries_.clear();
  QString text = source;
  int bar = text.indexOf('|');
  if (bar >= 0) {
    text = text.mid(bar + 1);
    bar = text.indexOf('|');
    if (bar >= 0) text = text.left(bar);
  }
  text = text.trimmed();
  while (!text.isEmpty()) {
    const int semi = text.indexOf(';');
    QString part = (semi < 0 ? text : text.left(semi)).trimmed();
    text = semi < 0 ? QString() : text.mid(semi + 1).trimmed();
    if (part.size() < 2 || !part.startsWith(QLatin1String("*."))) continue;
    part = part.mid(2);
    if (part == QLatin1String("*"))
      entries_.prepend(part);
    else
      entries_.append(part);
  }
}

QString TesselPatternList::Format() const {
  QStringList masks;
  for (const QString& e : entries_) masks << QStringLiteral("*.") + e;
  return masks.join(';');
}

bool TesselPatternList::Matches(const QString& fileName) const {
  if (entries_.isEmpty() || entries_.front() == QLatin1String("*")) return true;
  const QString name = NamePart(fileName);
  const int dot = name.lastIndexOf('.');
  if (dot < 0) return false;
  const QString ext = name.mid(dot + 1).toUpper();
  if (ext.isEmpty()) return false;
  for (const QString& e : entries_)
    if (e == QLatin1String("*") || e.toUpper() == ext) return true;
  return false;
}

// ---- filters ----------------------------------------------------------------------------------

void TesselFileFilters::SetExtensions(const QString& text) {
  extensions_.Parse(text);
  OnFilterChanged();
}

bool TesselFileFilters::CheckExtensions(PCItemIDList pidl) {
  return pidl && extensions_.Matches(TesselFileController::PathOf(pidl));
}

bool TesselFileFilters::CheckFileAttributes(PCItemIDList pidl) {
  const unsigned long bits = TesselFileAttributes(pidl);
  if (!showHidden_ && (bits & SFGAO_HIDDEN)) return false;
  return showReadOnly_ || !(bits & SFGAO_READONLY);
}

bool TesselFileFilters::Check(PCItemIDList pidl) {
  const bool accepted = (TesselFileAttributes(pidl) & SFGAO_FOLDER) ? showFolders_ : showFiles_ && CheckExtensions(pidl);
  return accepted && CheckFileAttributes(pidl);
}

// ---- items ------------------------------------------------------------------------------------

TesselFileItem::TesselFileItem(PItemIDList pidl) { SetPidl(pidl); }

TesselFileItem::~TesselFileItem() { OrbUTILS::DisposePIDL(pidl_); }

void TesselFileItem::SetPidl(PItemIDList pidl) {
  if (pidl == pidl_) return;
  OrbUTILS::DisposePIDL(pidl_);
  pidl_ = pidl;
  RefreshItemInfo();
}

QString TesselFileItem::GetFileName(bool full) const {
  if (!pidl_) return QString();
  const QString path = TesselFileController::PathOf(pidl_);
  return full ? path : NamePart(path);
}

std::string TesselFileItem::GetFileNameBytes(bool full) const {
  if (!pidl_) return std::string();
  const std::string path = TesselPathBytes(pidl_);
  return full ? path : TesselNameBytes(path);
}

bool TesselFileItem::TestItemFlag(unsigned long mask) const {
  if (!pidl_ || !dynamic_cast<TesselFileCollection*>(Collection)) return false;
  return (TesselFileAttributes(pidl_) & mask) == mask;
}

void TesselFileItem::SetCollection(TesselCollection* collection) {
  TesselStandardListItem::SetCollection(collection);
  if (auto* files = dynamic_cast<TesselFileCollection*>(collection)) files->BindSystemImage(IconIndex);
}

void TesselFileItem::RefreshItemInfo() {
  if (!pidl_) {
    IconIndex = -1;
    return;
  }
  IconIndex = OrbUTILS::ImageIndex(pidl_, false, false);
  auto* files = dynamic_cast<TesselFileCollection*>(Collection);
  if (files) files->BindSystemImage(IconIndex);
  if (!files) {
    StoreCaption(GetFileName(false));
    return;
  }
  switch (files->CaptionContent()) {
    case cckFullPath: StoreCaption(GetFileName(true)); break;
    case cckFullName: StoreCaption(GetFileName(false)); break;
    // This system shows names with their extensions.
    case cckNameAsInSystem: StoreCaption(GetFileName(false)); break;
  }
}

void TesselImageFileItem::SetSkipLoadingThumbnail(bool value) {
  if (value == skip_) return;
  skip_ = value;
  ItemChange(nullptr);
}

void TesselImageFileItem::LoadThumbnail(int width, int height, TesselContainer* container) {
  if (auto* files = dynamic_cast<TesselFileCollection*>(Collection)) files->LoadThumbnail(width, height, this, container);
}

// ---- the thumbnail task -----------------------------------------------------------------------

TesselTaskLoadThumbnail::TesselTaskLoadThumbnail(TesselFileCollection* collection, int width, int height,
                                                 TesselItem* item, TesselContainer* container, const QString& fileName)
    : TesselTaskLoadThumbnail(collection, width, height, item, container, fileName.toStdString()) {}

TesselTaskLoadThumbnail::TesselTaskLoadThumbnail(TesselFileCollection* collection, int width, int height,
                                                 TesselItem* item, TesselContainer* container, const std::string& path)
    : Collection(collection), RequestedWidth(width), RequestedHeight(height), Item(item), Container(container),
      FileName(QString::fromStdString(path)), Path(path),
      source_(collection ? collection->ThumbnailSource() : std::make_shared<TesselThumbnailSource>()) {}

template <class F>
bool TesselTaskLoadThumbnail::WithCollection(F&& f) {
  {
    std::lock_guard<std::mutex> lock(source_->lock);
    if (!source_->collection) return false;
    ++source_->calls;
  }
  struct Done {
    TesselThumbnailSource& s;
    ~Done() {
      {
        std::lock_guard<std::mutex> lock(s.lock);
        --s.calls;
      }
      s.idle.notify_all();
    }
  } done{*source_};
  f(source_->collection);
  return true;
}

bool TesselTaskLoadThumbnail::Process() {
  try {
    QImage picture;
    sourceSize_ = QSize();
    if (!LoadImage(picture) || picture.width() <= 0 || picture.height() <= 0) return false;
    const QSize size = sourceSize_.isValid() ? sourceSize_ : picture.size();
    ImageWidth = size.width();
    ImageHeight = size.height();
    Thumbnail = GetThumbnailImage(picture);
    return !Thumbnail.isNull();
  } catch (...) {
    return false;
  }
}

bool TesselTaskLoadThumbnail::LoadImage(QImage& picture) {
  bool allowDefault = true, sync = false;
  if (!WithCollection([&](TesselFileCollection* c) {
        allowDefault = c->AllowDefaultThumbLoading;
        sync = c->ThumbLoadCallbackMode == tlcmSync;
      }))
    return false;
  auto callback = [&] { return sync ? LoadSync(picture) : LoadAsync(picture); };
  if (allowDefault) return LoadImageFromFile(picture) || callback();
  return callback() || LoadImageFromFile(picture);
}

bool TesselTaskLoadThumbnail::LoadImageFromFile(QImage& picture) {
  // Only a regular file is opened for its contents: opening or reading a named pipe, socket or
  // device with a picture's name may wait without end. The open does not wait (O_NONBLOCK) in
  // case the entry was replaced since the look, and what was opened is looked at again.
  struct stat st;
  if (Path.empty() || stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    return false;
  }
  // The contents decide the format (a file may lie about its type); the extension names it
  // only for contents no reader recognises.
  QByteArray format = QImageReader::imageFormat(&file);
  if (format.isEmpty()) {
    const QString name = FileName.mid(FileName.lastIndexOf('/') + 1);
    const int dot = name.lastIndexOf('.');
    if (dot >= 0) format = name.mid(dot + 1).toLower().toLatin1();
  }
  QImageReader reader(&file, format);
  reader.setAutoTransform(false);
  // A picture too large for the reader's allocation limit is decoded at its thumbnail's size:
  // a large valid picture is not taken for a damaged one.
  const QSize full = reader.size();
  QSize scaled;
  if (!TesselPictureSizeAllowed(full.width(), full.height())) {
    scaled = ThumbnailSize(full.width(), full.height());
    if (scaled.isEmpty()) return false;
    reader.setScaledSize(scaled);
  }
  QImage image = reader.read();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
  sourceSize_ = scaled.isValid() ? full : QSize();
  picture = image;
  return true;
}

bool TesselTaskLoadThumbnail::LoadAsync(QImage& picture) {
  QImage given;
  bool defaultLoading = false, assigned = false;
  const bool present = WithCollection([&](TesselFileCollection* c) {
    if (!c->OnLoadThumb) return;
    assigned = true;
    try {
      c->OnLoadThumb(c, FileName, given, defaultLoading);
    } catch (...) {
      given = QImage();
    }
  });
  if (!present) return false;
  if (!assigned) return true;
  if (!given.isNull() && given.width() > 0 && given.height() > 0) {
    picture = given;
    return true;
  }
  return !defaultLoading;
}

bool TesselTaskLoadThumbnail::LoadSync(QImage& picture) {
  return !picture.isNull() && picture.width() > 0 && picture.height() > 0;
}

QSize TesselTaskLoadThumbnail::ThumbnailSize(int pictureWidth, int pictureHeight) const {
  if (pictureWidth <= 0 || pictureHeight <= 0 || RequestedWidth <= 0 || RequestedHeight <= 0) return QSize();
  double tw = pictureWidth, th = pictureHeight;
  if (RequestedWidth < pictureWidth || RequestedHeight < pictureHeight) {
    const double rx = tw / RequestedWidth, ry = th / RequestedHeight;
    if (rx >= ry) {
      tw = std::trunc(tw / ry);
      th = RequestedHeight;
    } else {
      th = std::trunc(th / rx);
      tw = RequestedWidth;
    }
  }
  const double side = static_cast<double>(MaxThumbnailSideFactor) * std::max(RequestedWidth, RequestedHeight);
  const double boxW = std::min<double>(pictureWidth, side), boxH = std::min<double>(pictureHeight, side);
  if (tw > boxW || th > boxH) {
    const double s = std::min(boxW / tw, boxH / th);
    tw = std::max(1.0, std::trunc(tw * s));
    th = std::max(1.0, std::trunc(th * s));
  }
  return QSize(static_cast<int>(tw), static_cast<int>(th));
}

QImage TesselTaskLoadThumbnail::GetThumbnailImage(const QImage& picture) {
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0 || RequestedWidth <= 0 || RequestedHeight <= 0)
    return QImage();
  const QSize size = sourceSize_.isValid() ? ThumbnailSize(sourceSize_.width(), sourceSize_.height())
                                           : ThumbnailSize(picture.width(), picture.height());
  const int tw = size.width(), th = size.height();
  QImage given;
  bool generated = false;
  const bool present = WithCollection([&](TesselFileCollection* c) {
    if (!c->OnGenerateThumb) return;
    generated = true;
    c->OnGenerateThumb(c, picture, tw, th, given);
  });
  if (!present) return QImage();
  if (generated) return given;
  QImage thumb(std::max(1, tw), std::max(1, th), QImage::Format_ARGB32);
  QPainter p(&thumb);
  // A large checker board of white and grey behind pictures with transparency.
  const int cell = 8;
  for (int y = 0; y < thumb.height(); y += cell)
    for (int x = 0; x < thumb.width(); x += cell)
      p.fillRect(x, y, cell, cell, ((x / cell + y / cell) & 1) ? QColor(159, 159, 159) : QColor(255, 255, 255));
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(0, 0, tw, th), picture);
  return thumb;
}

// ---- the collection ---------------------------------------------------------------------------

TesselFileCollection::TesselFileCollection() {
  AllowItemsDestroying = true;
  SetHasThumbFiles(QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png;*.tiff;*.exif;*.wmf;*.emf"));
  controller_.OnAddFile = [this](TesselFileController* c, PItemIDList pidl) { AddFile(c, pidl); };
  controller_.OnFileChange = [this](void* s, unsigned long a, const std::string& f) { ChangeFile(s, a, f); };
  source_->collection = this;
  processor_.SetProcessingMode(tpmThreadManual);
  processor_.OnTaskComplete = [this](TesselTaskProcessor* p, TesselTask* t) { TaskComplete(p, t); };
}

TesselFileCollection::~TesselFileCollection() {
  Destroying();
  controller_.OnFileChange = nullptr;
  processor_.OnTaskComplete = nullptr;
  // A task on the worker reads nothing of the collection from now on; the processor, freed
  // after this, does not wait for a worker stuck in the file system.
  {
    std::unique_lock<std::mutex> lock(source_->lock);
    source_->collection = nullptr;
    source_->idle.wait(lock, [this] { return source_->calls == 0; });
  }
  processor_.PendingTasks()->Clear();
  DropRequests();
  OrbUTILS::DisposePIDL(folderPidl_);
  folderPidl_ = nullptr;
  Clear();
}

void TesselFileCollection::DropRequests() {
  // The collection holds each request's first reference until its completion.
  requests_.Lock();
  while (TesselTask* t = requests_.GetTask(0)) {
    t->AddRef();
    requests_.Remove(t);
    static_cast<TesselTaskLoadThumbnail*>(t)->Item = nullptr;
    t->Release();  // the creator's reference
    t->Release();
  }
  requests_.Unlock();
}

TesselFileFilters* TesselFileCollection::GetFilters() {
  if (!filters_) {
    filters_ = std::make_unique<TesselFileFilters>();
    filters_->OnChange = [this](TesselFileFilters*) { Refresh(); };
  }
  return filters_.get();
}

void TesselFileCollection::SetDirectory(const QString& text) {
  if (text == directory_ && !leftDirectory_) return;
  const std::weak_ptr<const int> alive = Lifetime();
  Clear();
  if (alive.expired()) return;
  OrbUTILS::DisposePIDL(folderPidl_);
  folderPidl_ = nullptr;
  directory_ = text;
  leftDirectory_ = false;
  // The old folder is no longer watched, whatever the text names (no folder at all included).
  controller_.Watcher()->SetPidl(nullptr);
  if (text.isEmpty()) return;
  if (TesselFileController::IsSpecialFolderName(text))
    folderPidl_ = OrbUTILS::CopyPIDL(controller_.SpecialFolder(text));
  else
    folderPidl_ = controller_.GetPidlByName(text);
  LoadDirectory();
}

void TesselFileCollection::SetDirectory(PCItemIDList pidl) {
  if (!pidl) {
    SetDirectory(QString());
    return;
  }
  PItemIDList copy = OrbUTILS::CopyPIDL(pidl);  // before the old one goes: it may be that one
  const std::weak_ptr<const int> alive = Lifetime();
  Clear();
  if (alive.expired()) {
    OrbUTILS::DisposePIDL(copy);
    return;
  }
  OrbUTILS::DisposePIDL(folderPidl_);
  folderPidl_ = copy;
  directory_ = QFile::decodeName(QByteArray::fromStdString(TesselPathBytes(folderPidl_)));
  leftDirectory_ = false;
  controller_.Watcher()->SetPidl(nullptr);
  LoadDirectory();
}

void TesselFileCollection::LoadDirectory() {
  if (!folderPidl_) return;
  // A task stuck in the file system is not waited for long: its late report is dropped.
  if (processor_.Running()) processor_.Stop(1000);
  processor_.PendingTasks()->Clear();
  DropRequests();
  // A handler of the changes may free the collection: the listing stops then.
  const std::weak_ptr<const int> alive = Lifetime();
  BeginUpdate();
  Clear();
  if (alive.expired()) return;
  for (int i = 0; i < GetContainerCount(); ++i)
    if (TesselView* v = GetContainer(i)->View()) v->ResetIdle();
  controller_.CheckDirectory(folderPidl_);
  if (alive.expired()) return;
  EndUpdate();
  if (alive.expired()) return;
  processor_.Start();
}

bool TesselFileCollection::CanLevelUp() const { return folderPidl_ && OrbUTILS::PIDLSize(folderPidl_) > 2; }

void TesselFileCollection::LevelUp() {
  if (!folderPidl_ || !CanLevelUp()) return;
  PItemIDList parent = GetParentPidl(folderPidl_);
  OrbUTILS::DisposePIDL(folderPidl_);
  folderPidl_ = parent;
  // Directory keeps its text, which no longer names the folder shown.
  leftDirectory_ = true;
  LoadDirectory();
}

PItemIDList TesselFileCollection::GetParentPidl(PCItemIDList pidl) {
  if (!pidl) return nullptr;
  PItemIDList copy = OrbUTILS::CopyPIDL(pidl);
  if (!copy) return nullptr;
  PItemIDList last = OrbUTILS::StripLastID(copy);
  if (last && OrbUTILS::ItemIdSize(last) > 0) {
    auto* bytes = reinterpret_cast<unsigned char*>(last);
    bytes[0] = 0;
    bytes[1] = 0;
  }
  return copy;
}

int TesselFileCollection::IndexOf(const QString& name) {
  const QString upper = name.toUpper();
  for (int i = 0; i < GetCount(); ++i)
    if (auto* f = dynamic_cast<TesselFileItem*>(items_[i]); f && f->GetFileName(false).toUpper() == upper) return i;
  return -1;
}

bool TesselFileCollection::IsImageFile(PCItemIDList pidl) {
  const QString path = TesselFileController::PathOf(pidl);
  const QString name = NamePart(path);
  if (OnGetHasThumb) {
    bool has = false;
    OnGetHasThumb(this, name, has);
    return has;
  }
  if (TesselFileAttributes(pidl) & SFGAO_FOLDER) return false;
  return thumbPatterns_.Matches(name);
}

TesselFileItem* TesselFileCollection::CreateFileItem(PItemIDList pidl) {
  if (IsImageFile(pidl)) return new TesselImageFileItem(pidl);
  return new TesselFileItem(pidl);
}

void TesselFileCollection::AddFile(TesselFileController*, PItemIDList pidl) { AddFileToCollection(pidl); }

void TesselFileCollection::AddFileToCollection(PItemIDList pidl) {
  if (!pidl) return;
  if (!GetFilters()->Check(pidl)) {
    OrbUTILS::DisposePIDL(pidl);
    return;
  }
  TesselFileItem* item = CreateFileItem(pidl);
  if (Add(item) < 0) delete item;
}

void TesselFileCollection::ForgetItem(TesselItem* item) {
  requests_.Lock();
  for (int i = 0; TesselTask* t = requests_.GetTask(i); ++i) {
    auto* r = static_cast<TesselTaskLoadThumbnail*>(t);
    if (r->Item == item) r->Item = nullptr;
  }
  requests_.Unlock();
}

void TesselFileCollection::Delete(int index) {
  TesselItem* item = GetItem(index);
  if (!item) return;
  ForgetItem(item);
  TesselStandardListCollection::Delete(index);
}

TesselItem* TesselFileCollection::Extract(int index) {
  // The caller owns the item now and may free it before its request completes.
  if (TesselItem* item = GetItem(index)) ForgetItem(item);
  return TesselStandardListCollection::Extract(index);
}

void TesselFileCollection::ContainerDetached(TesselContainer* container) {
  // A request the processor has not taken yet is dropped; one being made completes without
  // naming the container, which may be freed by then.
  requests_.Lock();
  for (int i = 0; TesselTask* t = requests_.GetTask(i);) {
    auto* r = static_cast<TesselTaskLoadThumbnail*>(t);
    if (r->Container != container) {
      ++i;
      continue;
    }
    if (r->Handed && !processor_.PendingTasks()->Remove(r)) {
      r->Container = nullptr;  // running now
      ++i;
      continue;
    }
    r->AddRef();
    requests_.Remove(r);
    r->Item = nullptr;
    r->Release();  // the creator's reference
    r->Release();
  }
  requests_.Unlock();
}

namespace {

// The bytes of the last item of an id list: the entry's name, read without asking the file
// system (the search below runs once per change over every item).
std::string_view LastItemName(PCItemIDList pidl) {
  std::string_view name;
  for (PCItemIDList p = pidl; p && OrbUTILS::ItemIdSize(p) > 0; p = OrbUTILS::NextPIDL(p))
    name = std::string_view(reinterpret_cast<const char*>(p) + 2, OrbUTILS::ItemIdSize(p) - 2);
  return name;
}

}  // namespace

void TesselFileCollection::ChangeFile(void*, unsigned long action, const std::string& fileName) {
  // Names are compared as the file system's bytes.
  auto find = [this](const std::string& name) -> int {
    for (int i = 0; i < GetCount(); ++i)
      if (auto* f = dynamic_cast<TesselFileItem*>(items_[i]); f && f->Pidl() && LastItemName(f->Pidl()) == name)
        return i;
    return -1;
  };
  switch (action) {
    case FILE_ACTION_ADDED:
      // An entry already listed (made while the folder was being listed) is not listed twice.
      if (find(TesselNameBytes(fileName)) >= 0) break;
      if (PItemIDList p = controller_.GetPidlByName(fileName)) AddFileToCollection(p);
      break;
    case FILE_ACTION_REMOVED: {
      const std::string name = TesselNameBytes(fileName);
      if (!name.empty())
        if (int i = find(name); i >= 0) Delete(i);
      break;
    }
    case FILE_ACTION_MODIFIED:
    case FILE_ACTION_RENAMED_NEW_NAME: {
      const std::string name = action == FILE_ACTION_MODIFIED ? TesselNameBytes(fileName) : oldName_;
      if (name.empty()) break;
      int i = find(name);
      bool freshContent = false;
      if (action == FILE_ACTION_RENAMED_NEW_NAME) {
        const std::string newName = TesselNameBytes(fileName);
        if (newName != name) {
          const int replaced = find(newName);
          if (replaced >= 0 && i < 0) {
            i = replaced;  // the old name was not listed: the listed entry stays, renewed below
            freshContent = true;
          } else if (replaced >= 0) {
            // A name given over a listed entry (the way editors save, through a temporary
            // name): the listed entry stays where it is and takes the new content; the item of
            // the temporary name goes.
            const std::weak_ptr<const int> alive = Lifetime();
            Delete(i);
            if (alive.expired()) return;
            i = find(newName);
            freshContent = true;
          } else if (i < 0) {
            // An entry the list did not hold (one the filters left out) under a new name is
            // a new entry for the list.
            if (PItemIDList p = controller_.GetPidlByName(fileName)) AddFileToCollection(p);
            break;
          }
        }
      }
      if (i < 0) break;
      PItemIDList p = controller_.GetPidlByName(fileName);
      // A renamed entry takes its new name even when that is gone already (its removal is
      // reported next and finds it by that name).
      if (!p && action == FILE_ACTION_RENAMED_NEW_NAME && !fileName.empty() && fileName.front() == '/')
        p = OrbUTILS::PathToPIDL(fileName);
      if (p && action == FILE_ACTION_MODIFIED)
        static_cast<TesselFileItem*>(items_[i])->SetPidl(p);
      else if (p && !RenewItem(i, p, freshContent))
        return;
      CollectionChange(nullptr);
      break;
    }
    case FILE_ACTION_RENAMED_OLD_NAME: oldName_ = TesselNameBytes(fileName); break;
    case FILE_ACTION_CHANGES_LOST: LoadDirectory(); break;
    default: break;
  }
}

bool TesselFileCollection::RenewItem(int index, PItemIDList pidl, bool freshContent) {
  const std::weak_ptr<const int> alive = Lifetime();
  auto* item = dynamic_cast<TesselFileItem*>(GetItem(index));
  if (!item) {
    OrbUTILS::DisposePIDL(pidl);
    return true;
  }
  // A new name the filters refuse takes the item out of the list.
  if (!GetFilters()->Check(pidl)) {
    OrbUTILS::DisposePIDL(pidl);
    Delete(index);
    return !alive.expired();
  }
  // The kind follows the name (a handler decides it when there is one, and may free the
  // collection meanwhile).
  const bool picture = IsImageFile(pidl);
  if (alive.expired()) {
    OrbUTILS::DisposePIDL(pidl);
    return false;
  }
  if (index >= GetCount() || items_[index] != item) {
    // The handler moved or removed the item: it is looked for no more.
    OrbUTILS::DisposePIDL(pidl);
    return true;
  }
  if (picture != (dynamic_cast<TesselImageFileItem*>(item) != nullptr)) {
    TesselFileItem* fresh = picture ? new TesselImageFileItem(pidl) : new TesselFileItem(pidl);
    Delete(index);
    if (alive.expired()) {
      delete fresh;
      return false;
    }
    Insert(std::min(index, GetCount()), fresh);
    if (alive.expired()) return false;  // the collection held it and destroyed it
    if (!fresh->Collection) delete fresh;
    return true;
  }
  item->SetPidl(pidl);
  if (auto* image = dynamic_cast<TesselImageFileItem*>(item); image && freshContent) {
    // The picture changed: its thumbnail is made again when it is next drawn.
    ForgetItem(image);
    image->ImageWidth = 0;
    image->ImageHeight = 0;
    image->SetSkipLoadingThumbnail(false);
    if (image->GraphicContainer()) {
      image->SetGraphicContainer(nullptr);
      if (alive.expired()) return false;
    }
  }
  return true;
}

int TesselFileCollection::FileCompare(TesselFileItem* first, TesselFileItem* second) {
  // Folders first, then by name regardless of case.
  const bool fa = first->IsFolder(), fb = second->IsFolder();
  if (fa != fb) return fa ? -1 : 1;
  const int c = QString::compare(first->GetFileName(false), second->GetFileName(false), Qt::CaseInsensitive);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TesselFileCollection::Sort() {
  BeginUpdate();
  auto compare = [this](TesselFileItem* a, TesselFileItem* b) {
    return OnFileCompare ? OnFileCompare(this, a, b) : FileCompare(a, b);
  };
  for (size_t i = 1; i < items_.size(); ++i) {
    TesselItem* taken = items_[i];
    auto* a = dynamic_cast<TesselFileItem*>(taken);
    size_t j = i;
    while (j > 0 && a) {
      auto* b = dynamic_cast<TesselFileItem*>(items_[j - 1]);
      if (!b || compare(a, b) >= 0) break;
      items_[j] = items_[j - 1];
      --j;
    }
    items_[j] = taken;
  }
  // Selections no longer name the same items after the reordering.
  GetSelectedItems()->Clear();
  for (int i = 0; i < GetContainerCount(); ++i)
    if (TesselView* v = GetContainer(i)->View()) v->GetSelectedItems()->Clear();
  EndUpdate();
}

void TesselFileCollection::InvalidateContainers() {
  for (int i = 0; i < GetContainerCount(); ++i) GetContainer(i)->Invalidate();
}

void TesselFileCollection::SetCaptionContent(TesselCaptionContentKind kind) {
  if (kind == captionContent_) return;
  captionContent_ = kind;
  for (TesselItem* item : items_)
    if (auto* f = dynamic_cast<TesselFileItem*>(item)) f->RefreshItemInfo();
  InvalidateContainers();
}

void TesselFileCollection::SetUseGdiplusGraphicContainer(bool value) {
  if (value == useGdiplusGraphic_) return;
  useGdiplusGraphic_ = value;
  const std::weak_ptr<const int> alive = Lifetime();
  for (size_t i = 0; i < items_.size(); ++i) {
    auto* s = dynamic_cast<TesselStandardListItem*>(items_[i]);
    if (!s || !s->GraphicContainer()) continue;
    // Each item reports its change, whose handler may free the collection.
    s->SetGraphicContainer(nullptr);
    if (alive.expired()) return;
  }
  InvalidateContainers();
}

void TesselFileCollection::BindSystemImage(int index) {
  while (systemImages_.Count() <= index) {
    QImage icon = OrbUTILS::SystemIcon(systemImages_.Count(), true);
    if (icon.isNull()) {
      // An index without a picture keeps its place, transparent.
      icon = QImage(systemImages_.Width(), systemImages_.Height(), QImage::Format_ARGB32);
      icon.fill(Qt::transparent);
    }
    systemImages_.Add(icon);
  }
}

void TesselFileCollection::SetMinThumbnailWidth(int v) {
  if (v < 100 || v == minThumbW_) return;
  minThumbW_ = v;
  InvalidateContainers();
}

void TesselFileCollection::SetMinThumbnailHeight(int v) {
  if (v < 100 || v == minThumbH_) return;
  minThumbH_ = v;
  InvalidateContainers();
}

// ---- thumbnails -------------------------------------------------------------------------------

TesselTaskLoadThumbnail* TesselFileCollection::RequestFor(TesselTaskList* list, TesselContainer* container,
                                                          bool onlyNotHanded) {
  for (int i = 0; TesselTask* t = list->GetTask(i); ++i) {
    auto* r = dynamic_cast<TesselTaskLoadThumbnail*>(t);
    if (r && r->Container == container && (!onlyNotHanded || !r->Handed)) return r;
  }
  return nullptr;
}

bool TesselFileCollection::ViewIdle(TesselContainer* container) const {
  return container && container->View() && container->View()->IdleReached();
}

void TesselFileCollection::LoadThumbnail(int width, int height, TesselItem* item, TesselContainer* container) {
  auto* image = dynamic_cast<TesselImageFileItem*>(item);
  if (!image || image->SkipLoadingThumbnail()) return;
  if (width == 0 || height == 0) {
    width = minThumbW_;
    height = minThumbH_;
  }
  if (width < minThumbW_ || height < minThumbH_) {
    const double rx = static_cast<double>(width) / minThumbW_, ry = static_cast<double>(height) / minThumbH_;
    if (rx >= ry) {
      width = static_cast<int>(width / ry);
      height = minThumbH_;
    } else {
      width = minThumbW_;
      height = static_cast<int>(height / rx);
    }
  }
  if (image->ImageWidth > 0 && image->ImageHeight > 0) {
    const vcl::TRect fit = TesselStratchRect({0, 0, width, height}, image->ImageWidth, image->ImageHeight, stFit);
    width = fit.Width();
    height = fit.Height();
  }
  if (TesselGraphicContainer* c = image->GraphicContainer()) {
    const TGraphic* g = c->GetGraphic();
    const int gw = g ? g->GetWidth() : 0, gh = g ? g->GetHeight() : 0;
    if (gw >= image->ImageWidth || gh >= image->ImageHeight || (gw >= width && gh >= height)) return;
  }
  if (RequestFor(&requests_, container, false)) return;
  auto* task = new TesselTaskLoadThumbnail(this, width, height, item, container, image->GetFileNameBytes(true));
  requests_.Add(task);
  if (ViewIdle(container) && !RequestFor(processor_.PendingTasks(), container, false)) {
    task->Handed = true;
    processor_.PendingTasks()->Add(task);
    processor_.Start();
  }
}

void TesselFileCollection::OnViewIdle(TesselContainer* container) {
  TesselTaskLoadThumbnail* r = RequestFor(&requests_, container, true);
  if (!r) return;
  // A request is handed to the processor once: queued or running, it completes exactly once.
  r->Handed = true;
  processor_.PendingTasks()->Add(r);
  processor_.Start();
}

void TesselFileCollection::TaskComplete(TesselTaskProcessor*, TesselTask* task) {
  auto* t = dynamic_cast<TesselTaskLoadThumbnail*>(task);
  if (!t) return;
  if (!requests_.Remove(t)) return;  // dropped by a relisting; its reference went then
  const std::weak_ptr<const int> alive = Lifetime();
  // The item is looked at only once it is known to be still in the collection.
  auto* item = t->Item && IndexOf(t->Item) >= 0 ? dynamic_cast<TesselImageFileItem*>(t->Item) : nullptr;
  if (item) {
    if (t->Done && !t->Thumbnail.isNull()) {
      TesselGraphicContainer* graphic;
      if (useGdiplusGraphic_) {
        // The thumbnail with its alpha channel.
        auto* c = new TesselGdiplusGraphicContainer;
        c->GetGraphic()->SetGdiplusBitmap(new QImage(t->Thumbnail.convertToFormat(QImage::Format_ARGB32)));
        graphic = c;
      } else {
        // The thumbnail over opaque black, as a plain bitmap.
        QImage composed(t->Thumbnail.size(), QImage::Format_RGB32);
        composed.fill(Qt::black);
        QPainter(&composed).drawImage(0, 0, t->Thumbnail);
        auto* c = new TesselBitmapContainer;
        c->GetGraphic()->Assign(composed);
        graphic = c;
      }
      // The size is known when the item reports its change, whose handler may free the
      // collection (and the item with it).
      item->ImageWidth = t->ImageWidth;
      item->ImageHeight = t->ImageHeight;
      item->SetGraphicContainer(graphic);
      graphic->Release();  // the item holds it now
      if (alive.expired()) {
        t->Release();
        return;
      }
      if (t->Container) t->Container->Invalidate();
    } else {
      item->ImageWidth = 0;
      item->ImageHeight = 0;
      item->SetSkipLoadingThumbnail(true);
      if (alive.expired()) {
        t->Release();
        return;
      }
    }
  }
  TesselContainer* container = t->Container;
  t->Release();  // the creator's reference
  // The next request of the container, while its view stays idle.
  if (container && ViewIdle(container)) OnViewIdle(container);
}
