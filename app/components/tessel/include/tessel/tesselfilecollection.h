#pragma once
// A collection of the children of one folder, chosen by path or by the name of a special folder:
// filtered by kind, extension and attributes, kept current by the directory watcher, sortable,
// with thumbnails of picture files made in the background on the task engine.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <QImage>
#include <QString>
#include <QStringList>

#include "tessel/tesselfilecontroller.h"
#include "tessel/tesselstandardlistcollection.h"
#include "tessel/tesseltasks.h"

class TesselContainer;
class TesselFileCollection;

// Shell attribute bits of a file item.
enum : unsigned long {
  SFGAO_LINK = 0x00010000,
  SFGAO_READONLY = 0x00040000,
  SFGAO_HIDDEN = 0x00080000,
  SFGAO_COMPRESSED = 0x04000000,
  SFGAO_FOLDER = 0x20000000,
};
// The attribute bits of an absolute id list (0 when it names nothing).
unsigned long TesselFileAttributes(PCItemIDList pidl);
// The path an absolute id list names, as the file system's bytes (names need not be UTF-8).
std::string TesselPathBytes(PCItemIDList pidl);
// The name after the last '/' of a path.
std::string TesselNameBytes(const std::string& path);

class TesselFileItem : public TesselStandardListItem {
 public:
  TesselFileItem() = default;
  // Takes the id list over.
  explicit TesselFileItem(PItemIDList pidl);
  ~TesselFileItem() override;

  void SetPidl(PItemIDList pidl);
  PCItemIDList Pidl() const { return pidl_; }
  // The full path, or with full false the name after the last '/'; empty without an id list.
  // For display: a name that is not UTF-8 shows its undecodable bytes as U+FFFD.
  QString GetFileName(bool full) const;
  // The same as the file system's bytes, which name the entry again.
  std::string GetFileNameBytes(bool full) const;
  // Only for an item of a file collection.
  bool TestItemFlag(unsigned long mask) const;
  bool IsFolder() const { return TestItemFlag(SFGAO_FOLDER); }
  bool IsCompressed() const { return TestItemFlag(SFGAO_COMPRESSED); }
  bool IsReadOnly() const { return TestItemFlag(SFGAO_READONLY); }
  bool IsHidden() const { return TestItemFlag(SFGAO_HIDDEN); }
  bool IsShortcut() const { return TestItemFlag(SFGAO_LINK); }
  void RefreshItemInfo();
  // A file collection's system images come to hold the item's icon.
  void SetCollection(TesselCollection* collection) override;
  int IconIndex = -1;

 private:
  PItemIDList pidl_ = nullptr;
};

class TesselImageFileItem : public TesselFileItem {
 public:
  using TesselFileItem::TesselFileItem;
  virtual void SetSkipLoadingThumbnail(bool value);
  bool SkipLoadingThumbnail() const { return skip_; }
  // Asks the item's collection for a thumbnail of the size; it arrives later as the item's graphic.
  void LoadThumbnail(int width, int height, TesselContainer* container);
  int ImageWidth = 0;
  int ImageHeight = 0;

 private:
  bool skip_ = false;
};

// The "*.ext;*.ext" pattern lists.
class TesselPatternList {
 public:
  void Parse(const QString& text);
  QString Format() const;
  // An empty list or one starting with "*" accepts everything.
  bool Matches(const QString& fileName) const;
  const QStringList& Entries() const { return entries_; }

 private:
  QStringList entries_;
};

class TesselFileFilters {
 public:
  virtual ~TesselFileFilters() = default;
  virtual bool Check(PCItemIDList pidl);
  virtual bool CheckExtensions(PCItemIDList pidl);
  virtual bool CheckFileAttributes(PCItemIDList pidl);
  virtual void OnFilterChanged() {
    if (OnChange) OnChange(this);
  }
  QString Extensions() const { return extensions_.Format(); }
  void SetExtensions(const QString& text);
  bool ShowFolders() const { return showFolders_; }
  bool ShowFiles() const { return showFiles_; }
  bool ShowHidden() const { return showHidden_; }
  bool ShowReadOnly() const { return showReadOnly_; }
  void SetShowFolders(bool v) { SetFlag(showFolders_, v); }
  void SetShowFiles(bool v) { SetFlag(showFiles_, v); }
  void SetShowHidden(bool v) { SetFlag(showHidden_, v); }
  void SetShowReadOnly(bool v) { SetFlag(showReadOnly_, v); }
  std::function<void(TesselFileFilters*)> OnChange;

 private:
  void SetFlag(bool& field, bool v) {
    if (field == v) return;
    field = v;
    OnFilterChanged();
  }
  TesselPatternList extensions_;
  bool showFolders_ = true, showFiles_ = true, showHidden_ = true, showReadOnly_ = true;
};

enum TesselCaptionContentKind : unsigned char { cckFullPath = 0, cckFullName = 1, cckNameAsInSystem = 2 };
enum TesselThumbLoadCallbackMode : unsigned char { tlcmAsync = 0, tlcmSync = 1 };

// What a thumbnail task reads of its collection on the worker. The collection closes it when it
// is freed, after any handler call in flight has returned; a task whose worker outlives the
// collection (a file system that did not answer) then finds it closed and touches nothing more.
struct TesselThumbnailSource {
  std::mutex lock;
  std::condition_variable idle;
  TesselFileCollection* collection = nullptr;
  int calls = 0;  // handler calls in flight
};

// Makes one thumbnail on the worker thread.
class TesselTaskLoadThumbnail : public TesselTask {
 public:
  TesselTaskLoadThumbnail(TesselFileCollection* collection, int width, int height, TesselItem* item,
                          TesselContainer* container, const QString& fileName);
  // The path as the file system's bytes; FileName is its display form.
  TesselTaskLoadThumbnail(TesselFileCollection* collection, int width, int height, TesselItem* item,
                          TesselContainer* container, const std::string& path);
  bool Process() override;
  virtual bool LoadImage(QImage& picture);
  virtual bool LoadImageFromFile(QImage& picture);
  virtual bool LoadAsync(QImage& picture);
  virtual bool LoadSync(QImage& picture);
  virtual QImage GetThumbnailImage(const QImage& picture);
  // The size of the thumbnail of a picture of the size: it covers the requested size keeping the
  // picture's proportions, but is never larger than the picture itself, nor on either side more
  // than MaxThumbnailSideFactor times the request's larger side (a picture of extreme proportions
  // would otherwise give a thumbnail of hundreds of megabytes the item could never show).
  QSize ThumbnailSize(int pictureWidth, int pictureHeight) const;
  static constexpr int MaxThumbnailSideFactor = 16;

  TesselFileCollection* Collection;
  int RequestedWidth, RequestedHeight;
  int ImageWidth = 0, ImageHeight = 0;
  TesselItem* Item;
  TesselContainer* Container;
  QString FileName;
  std::string Path;
  QImage Thumbnail;
  // The processor has the task (queued or running).
  bool Handed = false;

 private:
  // Runs f (collection) while the collection cannot be freed; false when it is gone.
  template <class F>
  bool WithCollection(F&& f);
  std::shared_ptr<TesselThumbnailSource> source_;
  // The size of the file's picture when it was read at a smaller size.
  QSize sourceSize_;
};

class TesselFileCollection : public TesselStandardListCollection {
 public:
  TesselFileCollection();
  ~TesselFileCollection() override;

  void SetDirectory(const QString& text);
  // Lists the folder of an absolute id list (the caller keeps it), such as a folder item's:
  // a folder whose name is not UTF-8 is listed too, which no text can name. Directory() is
  // then Qt's text of its path.
  void SetDirectory(PCItemIDList pidl);
  QString Directory() const { return directory_; }
  void LoadDirectory();
  void Refresh() { LoadDirectory(); }
  bool CanLevelUp() const;
  void LevelUp();
  static PItemIDList GetParentPidl(PCItemIDList pidl);
  PCItemIDList FolderPidl() const { return folderPidl_; }
  void Sort();
  virtual int FileCompare(TesselFileItem* first, TesselFileItem* second);
  // The first file item whose name (without path) equals name ignoring case.
  int IndexOf(const QString& name);
  using TesselStandardListCollection::IndexOf;

  void AddFile(TesselFileController* sender, PItemIDList pidl);
  void AddFileToCollection(PItemIDList pidl);
  // The file name is the full path as the file system's bytes.
  void ChangeFile(void* sender, unsigned long action, const std::string& fileName);
  virtual bool IsImageFile(PCItemIDList pidl);
  virtual TesselFileItem* CreateFileItem(PItemIDList pidl);
  void Delete(int index) override;
  TesselItem* Extract(int index) override;

  TesselFileFilters* GetFilters();
  QString HasThumbFiles() const { return thumbPatterns_.Format(); }
  void SetHasThumbFiles(const QString& text) { thumbPatterns_.Parse(text); }
  int MinThumbnailWidth() const { return minThumbW_; }
  int MinThumbnailHeight() const { return minThumbH_; }
  void SetMinThumbnailWidth(int v);
  void SetMinThumbnailHeight(int v);
  TesselCaptionContentKind CaptionContent() const { return captionContent_; }
  void SetCaptionContent(TesselCaptionContentKind kind);
  // Thumbnails as pictures with their alpha channel (TGdiplusGraphic) instead of plain bitmaps
  // over black. A change drops every item's thumbnail; the next paint asks for it again.
  bool UseGdiplusGraphicContainer() const { return useGdiplusGraphic_; }
  virtual void SetUseGdiplusGraphicContainer(bool value);
  // The system's file-type icons (32 x 32), indexed by the items' IconIndex; item views draw
  // the icons from it. It holds at least every index an item of the collection was given.
  vcl::TImageList* SystemImages() { return &systemImages_; }
  // Makes the list reach the index (the icons of the indexes before it included).
  void BindSystemImage(int index);

  // Thumbnails.
  virtual void LoadThumbnail(int width, int height, TesselItem* item, TesselContainer* container);
  void OnViewIdle(TesselContainer* container) override;
  void TaskComplete(TesselTaskProcessor* processor, TesselTask* task);
  TesselTaskProcessor* Processor() { return &processor_; }
  TesselTaskList* ThumbnailRequests() { return &requests_; }
  TesselFileController* Controller() { return &controller_; }
  const std::shared_ptr<TesselThumbnailSource>& ThumbnailSource() const { return source_; }

  bool AllowDefaultThumbLoading = true;
  TesselThumbLoadCallbackMode ThumbLoadCallbackMode = tlcmAsync;
  std::function<void(TesselFileCollection*, const QString& fileName, bool& hasThumb)> OnGetHasThumb;
  // Run on the worker thread.
  std::function<void(TesselFileCollection*, const QString& fileName, QImage& image, bool& defaultLoading)> OnLoadThumb;
  std::function<void(TesselFileCollection*, const QImage& image, int w, int h, QImage& thumbnail)> OnGenerateThumb;
  std::function<int(TesselFileCollection*, TesselFileItem*, TesselFileItem*)> OnFileCompare;

 private:
  void DropRequests();
  // Requests for the item stay until they complete, but no longer name it.
  void ForgetItem(TesselItem* item);
  void ContainerDetached(TesselContainer* container) override;
  void InvalidateContainers();
  TesselTaskLoadThumbnail* RequestFor(TesselTaskList* list, TesselContainer* container, bool onlyIdle);
  bool ViewIdle(TesselContainer* container) const;
  // Gives the item at index the entry's id list (taken over). An item whose kind (picture or
  // plain file) does not fit the entry is replaced, in its place, by one that does; fresh
  // content drops a picture's thumbnail, which is then made again. False when a handler freed
  // the collection.
  bool RenewItem(int index, PItemIDList pidl, bool freshContent);

  TesselFileController controller_;
  QString directory_;
  // LevelUp left the folder directory_ names: the same text names it again.
  bool leftDirectory_ = false;
  std::string oldName_;
  std::shared_ptr<TesselThumbnailSource> source_ = std::make_shared<TesselThumbnailSource>();
  PItemIDList folderPidl_ = nullptr;
  TesselTaskProcessor processor_;
  TesselTaskList requests_;
  TesselPatternList thumbPatterns_;
  std::unique_ptr<TesselFileFilters> filters_;
  int minThumbW_ = 100, minThumbH_ = 100;
  bool useGdiplusGraphic_ = false;
  vcl::TImageList systemImages_{32, 32};
  TesselCaptionContentKind captionContent_ = cckNameAsInSystem;
};
