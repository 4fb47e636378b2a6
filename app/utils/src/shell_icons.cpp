// Item icons of the system image list, and folder selection on the shell layer's dialog.
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QStorageInfo>
#include <QStyle>

#include "orb/orb_gui.h"
#include "orb/orb_shell_ids.h"
#include "shell/shell.h"

namespace OrbUTILS {

namespace {

// These names do double duty: they are looked up in the icon theme, and SystemIcon compares
// against the folder names to pick a fallback.
constexpr const char* kUnknownIcon = "unknown";
constexpr const char* kFolderIcon = "folder";
constexpr const char* kOpenFolderIcon = "folder-open";

// The icon names by index; index 0 is the unknown icon.
std::vector<QString>& IconNames() {
  // Names are only ever appended, so an index once handed out keeps its meaning while the program
  // runs.
  static std::vector<QString> names{QString::fromLatin1(kUnknownIcon)};
  return names;
}

// Finds the index of a name, adding the name at the end on first use; the first name other than
// "unknown" gets index 1.
int IndexOfIcon(const QString& name) {
  std::vector<QString>& names = IconNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  names.push_back(name);
  return static_cast<int>(names.size() - 1);
}

}  // namespace

// Gives 0, the unknown icon, for a null list, a list that makes no path and a path that does not
// exist; -1 is kept for an exception. The index is meant for SystemIcon, which draws the image
// only then.
int ImageIndex(PCItemIDList absolute, bool large, bool open) {
  (void)large;  // the small and the large list share their indexes
  try {
    if (!absolute) return 0;
    // The list is taken as absolute, so its components are joined onto the root; an empty list
    // gives "/" itself.
    const std::string path = DisplayName("/", absolute, true);
    if (path.empty()) return 0;
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) return 0;
    // Directories are settled before the MIME lookup, and open matters only for them.
    if (info.isDir()) return IndexOfIcon(QString::fromLatin1(open ? kOpenFolderIcon : kFolderIcon));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    return IndexOfIcon(type.isValid() ? type.iconName() : QString::fromLatin1(kUnknownIcon));
  } catch (...) {
    return -1;
  }
}

QImage SystemIcon(int index, bool large) {
  const std::vector<QString>& names = IconNames();
  // Also catches the -1 that ImageIndex returns on failure.
  if (index < 0 || index >= static_cast<int>(names.size())) return QImage();
  const int size = large ? 32 : 16;
  const QString& name = names[index];
  QIcon icon = QIcon::fromTheme(name);
  // The style's icons need a widget application; with a plain core or GUI application the cast
  // gives null and a name missing from the theme ends in a null image.
  if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    const QStyle::StandardPixmap standard = name == QLatin1String(kFolderIcon)       ? QStyle::SP_DirClosedIcon
                                            : name == QLatin1String(kOpenFolderIcon) ? QStyle::SP_DirOpenIcon
                                                                                     : QStyle::SP_FileIcon;
    icon = QApplication::style()->standardIcon(standard);
  }
  if (icon.isNull()) return QImage();
  // QIcon may deliver a pixmap smaller than asked, or larger on a high-density screen, so scaling
  // forces exactly 16x16 or 32x32.
  return icon.pixmap(size, size).toImage().scaled(size, size).convertToFormat(QImage::Format_ARGB32);
}

// Tells whether a folder may be chosen: it must be an existing directory, and each option bit that
// is set can only rule out more.
bool SelectableDirectory(const std::string& path, OrbSelDirParams options) {
  const QString folder = QString::fromStdString(path);
  const QFileInfo info(folder);
  if (path.empty() || !info.isDir()) return false;
  const shell::TDriveKind kind = shell::DriveKind(folder);
  auto on = [&](OrbSelDirParam p) { return (options & SelDir(p)) != 0; };
  if (on(sdpExcludeRemovable) && kind == shell::TDriveKind::Removable) return false;
  if (on(sdpExcludeCDROM) && kind == shell::TDriveKind::CDRom) return false;
  if (on(sdpExcludeRAMDisk) && kind == shell::TDriveKind::RamDisk) return false;
  // A folder whose drive kind is NoRootDir is excluded together with the remote ones.
  if (on(sdpExcludeRemote) && (kind == shell::TDriveKind::Remote || kind == shell::TDriveKind::NoRootDir))
    return false;
  if (on(sdpExcludeDrive)) {
    const QStorageInfo storage(folder);
    // Only the root of a mounted volume is refused: with a volume at /mnt/data, that folder fails
    // but /mnt/data/docs passes. Canonical paths make a symbolic link to the root count as the
    // root.
    if (storage.isValid() && QDir(storage.rootPath()).canonicalPath() == info.canonicalFilePath()) return false;
  }
  if (on(sdpExcludeLink) || on(sdpExcludeReadOnly)) {
    if (on(sdpExcludeLink) && info.isSymLink()) return false;
    // Mode 0555 has no bit of 0222 and is refused, while 0755 keeps the owner's write bit and
    // passes. If stat fails, this option excludes nothing.
    struct stat st;
    // Read-only for everybody, whoever asks (root may write anywhere).
    if (on(sdpExcludeReadOnly) && stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return false;
  }
  return true;
}

// On entry folder is handed to the dialog, on success it holds the choice; after a cancel or an
// exception it is unchanged and the result is false.
bool SelectDirectory(std::string_view caption, std::string& folder, OrbSelDirParams options, QWidget* owner) {
  try {
    const QString chosen = shell::BrowseForFolder(
        owner, QString::fromUtf8(caption.data(), qsizetype(caption.size())), QString::fromStdString(folder),
        [options](const QString& path) { return SelectableDirectory(path.toStdString(), options); });
    if (chosen.isEmpty()) return false;
    folder = chosen.toStdString();
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Text on a canvas -----------------------------------------------------------------------------
TextWidthFunction CanvasTextWidth(vcl::TCanvas& canvas) {
  // The returned function refers to the canvas, so it must not outlive it; the overloads below use
  // it only during their own call.
  return [&canvas](std::string_view text) {
    return canvas.TextWidth(QString::fromUtf8(text.data(), qsizetype(text.size())));
  };
}

std::string ClipString(std::string_view text, vcl::TCanvas& canvas, int maxWidth) {
  return ClipString(text, CanvasTextWidth(canvas), maxWidth);
}

void ClipString(std::vector<std::string>* list, std::string_view text, vcl::TCanvas& canvas, int maxWidth,
                int maxLines) {
  ClipString(list, text, CanvasTextWidth(canvas), maxWidth, maxLines);
}

int ClipString(std::string_view text, vcl::TCanvas& canvas, int maxWidth, int32_t ignored, int maxLines) {
  return ClipString(text, CanvasTextWidth(canvas), maxWidth, ignored, maxLines);
}

}  // namespace OrbUTILS
