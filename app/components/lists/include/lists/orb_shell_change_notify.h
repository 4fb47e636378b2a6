#pragma once
// TOrbShellChangeNotify: tells its owner when a watched file changes on disk. Files are
// registered by full path (AddFile) and unregistered (ReleaseFile) with reference counts per
// file and per directory. Every directory holding a registered file is watched (inotify, no
// subdirectories) by one worker thread, which hands each signal to the GUI thread and waits
// until it has been handled; there the component fires OnDirChange for the directory and
// OnFileChange for every registered file of it whose modification time changed.
//
// Paths keep their letter case: this system's file names are case-sensitive, so two names
// differing in case are two files. Directory names carry a trailing '/'.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

namespace orb {

class TOrbFileElement {
 public:
  explicit TOrbFileElement(std::string fileName);
  void AddRef();
  void ReleaseRef() { if (FRefCount > 0) --FRefCount; }
  void UpdateFileInfo();
  bool GetChanged() const;
  int FRefCount = 0;
  std::string FFileName;
  double FFileTime = 0;  // modification time in seconds, 0 until read
};

class TOrbDirElement {
 public:
  explicit TOrbDirElement(std::string dirName) : FDirName(std::move(dirName)) {}
  int GetFileElementsCount() const { return static_cast<int>(FFileElements.size()); }
  TOrbFileElement* GetFileElement(int index) const;
  void AddFileElement(TOrbFileElement* element) { FFileElements.emplace_back(element); }
  void DeleteFileElement(int index);
  void ClearFileElements() { while (!FFileElements.empty()) FFileElements.pop_back(); }
  int FindFileElement(const std::string& fileName) const;
  bool AddFile(const std::string& fileName);
  bool ReleaseFile(const std::string& fileName);
  int FRefCount = 0;
  std::string FDirName;
  std::vector<std::unique_ptr<TOrbFileElement>> FFileElements;
};

class TOrbShellChangeTread;

class TOrbShellChangeNotify : public QObject {
 public:
  explicit TOrbShellChangeNotify(QObject* owner = nullptr);
  ~TOrbShellChangeNotify() override;

  bool AddFile(const std::string& fileName);
  bool ReleaseFile(const std::string& fileName);
  int GetDirElementsCount() const { return static_cast<int>(FDirElements.size()); }
  TOrbDirElement* GetDirElement(int index) const;
  int FindDirElement(const std::string& dirName) const;

  std::function<void(QObject* sender, const std::string& dirName)> OnDirChange;
  std::function<void(QObject* sender, const std::string& dirName, const std::string& fileName, long refCount)>
      OnFileChange;

  // The directory key of a file name: its folder with a trailing '/'.
  static std::string DirKey(const std::string& fileName);

 private:
  bool AddDirElement(TOrbDirElement* element);
  void DeleteDirElement(int index);
  void ClearDirElements();
  void DirectoryChanged(int watch);
  void DropDirectories(int watch);

  std::vector<std::unique_ptr<TOrbDirElement>> FDirElements;
  std::unique_ptr<TOrbShellChangeTread> FThread;
};

}  // namespace orb
