#pragma once
// A folder as users' disks hold them, made in a scratch folder for the controls that list, watch
// or read files: pictures of every type the controls know, empty, truncated, sparse and lying
// about their type; named pipes, a socket and a device node with picture and media names;
// symbolic links to files, folders, nothing, themselves and /proc; names that are not UTF-8,
// with newlines, tabs, leading dashes and dots, 255 bytes long and differing only in case;
// entries without read or execute permission; deep nesting; and a big folder. Changes made
// while a control watches go through the Change helpers.
//
// Everything is made with the system calls on byte names, so that names are exactly what a
// test compares with (the directory as readdir gives it). Entries the system refuses to make
// (a device node without the right to) are left out and listed in Skipped().
//
// The big folder holds BigFolderEntries() entries: a few thousand, or 100,000 when the
// environment has CLIPWAVE_LONG=1. The sparse file is 1 GiB in both (it takes no space).
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include "qxtest/long_run.h"

namespace qxtest {

// The names of a directory's entries as readdir gives them, without "." and "..", sorted.
inline std::vector<std::string> ReadDirNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A name as C escapes (bytes outside printable ASCII as \xNN), for messages.
inline std::string Escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The file's bytes written whole; false when it cannot be. Only a regular file is written: an
// open for writing of a named pipe would wait for a reader.
inline bool WriteBytes(const std::string& path, const QByteArray& bytes, int flags = O_TRUNC) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags, 0644);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  const ssize_t n = bytes.isEmpty() ? 0 : write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
  close(fd);
  return n == bytes.size();
}

// A picture of the format in memory; empty when Qt cannot write the format here.
inline QByteArray PictureBytes(const char* format, int w = 64, int h = 48, QColor colour = QColor(40, 120, 200)) {
  if (!QImageWriter::supportedImageFormats().contains(QByteArray(format))) return QByteArray();
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, format)) return QByteArray();
  return bytes;
}

class FsCorpus {
 public:
  // What an entry is, for the tables of what each control does with it.
  enum Kind {
    kPicture,      // a good picture of a type the controls know
    kMedia,        // a file with a media name (not a real movie)
    kDamaged,      // empty, truncated or lying about its type
    kSparse,       // a large sparse file with a picture's name
    kFifo,         // a named pipe with a picture's or a media name
    kSocket,       // a socket with a picture's name
    kDevice,       // a character device with a picture's name (never ends when read)
    kLink,         // a symbolic link (to a file, a folder, nothing, itself, /proc)
    kOddName,      // a good picture or folder whose name is unusual (not UTF-8, control characters, ...)
    kNoPermission, // an entry without read or execute permission
    kFolder,       // a folder (deep nesting, plain)
  };
  struct Entry {
    std::string name;
    Kind kind;
    bool folder;  // a folder or a link to one
  };

  // Makes the corpus in root (made here; its parent must exist, and is where the big folder
  // goes).
  explicit FsCorpus(std::string root) : root_(std::move(root)) {
    mkdir(root_.c_str(), 0755);
    const QByteArray png = PictureBytes("png");
    const QByteArray jpg = PictureBytes("jpg");
    // Pictures of every type the controls know.
    for (const char* format : {"png", "jpg", "jpeg", "bmp", "gif", "tiff"}) {
      const QByteArray bytes = PictureBytes(format);
      if (bytes.isEmpty()) {
        skipped_.push_back(std::string("picture.") + format + ": Qt cannot write it here");
        continue;
      }
      File(std::string("picture.") + format, bytes, kPicture);
    }
    File("UPPER.PNG", png, kPicture);
    File("no-extension", png, kPicture);
    // Media names, with contents that are not media.
    for (const char* name : {"clip.mp4", "clip.flv", "clip.avi", "clip.mov", "song.mp3"})
      File(name, QByteArray("not really media"), kMedia);
    // Damaged or lying files.
    File("empty.png", QByteArray(), kDamaged);
    File("empty.jpg", QByteArray(), kDamaged);
    File("truncated.png", png.left(png.size() / 2), kDamaged);
    File("truncated.jpg", jpg.left(jpg.size() / 2), kDamaged);
    File("jpeg-named.png", jpg, kDamaged);  // lies about its type, but is a picture
    File("text-named.jpg", QByteArray("just some text\n"), kDamaged);
    File("zeros.bmp", QByteArray(4096, '\0'), kDamaged);
    {
      const std::string p = Path("sparse.png");
      const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0 && ftruncate(fd, off_t(1) << 30) == 0) entries_.push_back({"sparse.png", kSparse, false});
      if (fd >= 0) close(fd);
    }
    // Special files with picture and media names.
    for (const char* name : {"pipe.png", "pipe.mp4", "pipe.jpg"}) {
      if (mkfifo(Path(name).c_str(), 0644) == 0)
        entries_.push_back({name, kFifo, false});
      else
        skipped_.push_back(std::string(name) + ": mkfifo refused");
    }
    MakeSocket("socket.png");
    if (mknod(Path("zero.png").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0)
      entries_.push_back({"zero.png", kDevice, false});
    else
      skipped_.push_back("zero.png: mknod refused (no right to make device nodes)");
    // Folders and links.
    Folder("folder", kFolder);
    File("folder/inside.png", png, kPicture, false);
    Link("link-to-picture.png", "picture.png", kLink, false);
    Link("link-to-folder", "folder", kLink, true);
    Link("broken-link.png", "does-not-exist.png", kLink, false);
    Link("self-loop.png", "self-loop.png", kLink, false);
    Link("loop-a", "loop-b", kLink, false);
    Link("loop-b", "loop-a", kLink, false);
    Link("link-to-proc", "/proc", kLink, true);
    Link("proc-status.png", "/proc/self/status", kLink, false);
    // Names as users' disks hold them.
    for (const std::string& name :
         {std::string("caf\xE9.png"), std::string("new\nline.png"), std::string("tab\tname.png"), std::string("-dash.png"),
          std::string("--.png"), std::string(".hidden.png"), std::string("..double.png"), std::string(" space .png"),
          std::string("\xFF\xFE.jpg"), std::string("\xC3\x28-bad-utf8.png"), std::string("caf\xC3\xA9-utf8.png"),
          std::string(251, 'n') + ".png", std::string("Case.png"), std::string("case.png"), std::string("CASE.png")})
      File(name, png, kOddName);
    Folder("Dossier \xE9t\xE9", kOddName);
    File("Dossier \xE9t\xE9/photo \xE9.png", png, kPicture, false);
    // Without permissions (which hold only for a user without the right to pass them).
    File("no-read.png", png, kNoPermission);
    chmod(Path("no-read.png").c_str(), 0);
    Folder("no-read-folder", kNoPermission);
    File("no-read-folder/hidden-by-mode.png", png, kPicture, false);
    chmod(Path("no-read-folder").c_str(), 0311);
    Folder("no-exec-folder", kNoPermission);
    File("no-exec-folder/unreachable.png", png, kPicture, false);
    chmod(Path("no-exec-folder").c_str(), 0644);
    {
      const int fd = open(Path("no-read.png").c_str(), O_RDONLY | O_CLOEXEC);
      permissionsHold_ = fd < 0;
      if (fd >= 0) close(fd);
    }
    // Deep nesting.
    Folder("deep", kFolder);
    std::string deep = "deep";
    for (int i = 0; i < 60; ++i) {
      deep += "/level" + std::to_string(i);
      mkdir(Path(deep).c_str(), 0755);
    }
    File(deep + "/bottom.png", png, kPicture, false);
    deepest_ = deep;
  }

  ~FsCorpus() {
    // Permissions back, so that the scratch folder can be removed.
    for (const char* name : {"no-read.png", "no-read-folder", "no-exec-folder"}) chmod(Path(name).c_str(), 0755);
    if (!bigFolder_.empty()) chmod(bigFolder_.c_str(), 0755);
  }

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::vector<std::string>& Skipped() const { return skipped_; }
  // False when this user passes permission bits (root): entries without permission read then.
  bool PermissionsHold() const { return permissionsHold_; }
  const std::string& Deepest() const { return deepest_; }
  const Entry* Find(const std::string& name) const {
    for (const Entry& e : entries_)
      if (e.name == name) return &e;
    return nullptr;
  }

  static int BigFolderEntries() { return LongRun() ? 100000 : 2000; }
  // A folder beside the corpus (root + ".big") with BigFolderEntries() empty files, made on
  // first use; its path.
  const std::string& BigFolder() {
    if (!bigFolder_.empty()) return bigFolder_;
    bigFolder_ = root_ + ".big";
    mkdir(bigFolder_.c_str(), 0755);
    const int n = BigFolderEntries();
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/entry-%06d.txt", i);
      const int fd = open((bigFolder_ + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    return bigFolder_;
  }
  void RemoveBigFolder() {
    if (bigFolder_.empty()) return;
    for (const std::string& n : ReadDirNames(bigFolder_)) unlink((bigFolder_ + "/" + n).c_str());
    rmdir(bigFolder_.c_str());
    bigFolder_.clear();
  }

  // ---- changes while a control watches (paths relative to a folder) ------------------------
  static bool Create(const std::string& path, const QByteArray& bytes = "new") { return WriteBytes(path, bytes); }
  static bool Grow(const std::string& path, const QByteArray& more = QByteArray(1000, 'g')) {
    return WriteBytes(path, more, O_APPEND);
  }
  static bool Truncate(const std::string& path) { return truncate(path.c_str(), 0) == 0; }
  static bool Remove(const std::string& path) { return unlink(path.c_str()) == 0; }
  static bool Rename(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }
  // The way editors save: a new file written beside the old one, then renamed over it.
  static bool SaveOver(const std::string& path, const QByteArray& bytes) {
    const std::string temp = path + ".tmp~";
    return WriteBytes(temp, bytes) && rename(temp.c_str(), path.c_str()) == 0;
  }
  // Removes a folder with everything in it.
  static bool RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      chmod(path.c_str(), 0755);
      for (const std::string& n : ReadDirNames(path)) RemoveTree(path + "/" + n);
      return rmdir(path.c_str()) == 0;
    }
    return unlink(path.c_str()) == 0;
  }

 private:
  void File(const std::string& name, const QByteArray& bytes, Kind kind, bool listed = true) {
    if (!WriteBytes(Path(name), bytes)) {
      skipped_.push_back(Escaped(name) + ": cannot be written");
      return;
    }
    if (listed) entries_.push_back({name, kind, false});
  }
  void Folder(const std::string& name, Kind kind) {
    if (mkdir(Path(name).c_str(), 0755) == 0) entries_.push_back({name, kind, true});
  }
  void Link(const std::string& name, const std::string& target, Kind kind, bool folder) {
    if (symlink(target.c_str(), Path(name).c_str()) == 0) entries_.push_back({name, kind, folder});
  }
  void MakeSocket(const std::string& name) {
    const std::string p = Path(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (p.size() >= sizeof address.sun_path) {
      skipped_.push_back(name + ": the path is too long for a socket");
      return;
    }
    std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      entries_.push_back({name, kSocket, false});
    else
      skipped_.push_back(name + ": bind refused");
    close(fd);  // the socket's entry stays
  }

  std::string root_;
  std::vector<Entry> entries_;
  std::vector<std::string> skipped_;
  std::string deepest_;
  std::string bigFolder_;
  bool permissionsHold_ = false;
};

}  // namespace qxtest
