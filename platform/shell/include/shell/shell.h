#pragma once
// The shell functions the program calls: special folders on the XDG locations, opening a file or
// a web or mail address, showing a file in its folder, browsing for a folder, and the kind of
// drive a path lies on.
//
// Only existing local files and folders and http, https and mailto addresses are ever handed to
// the desktop; everything else is refused without being passed on.
#include <functional>

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace shell {

// The special folders the program asks for, with the registry value names that stored settings
// use for them beside each.
enum class TSpecialFolder {
  Desktop,       // "Desktop"
  Personal,      // "Personal": documents
  MyPictures,    // "My Pictures"
  MyMusic,       // "My Music"
  MyVideo,       // "My Video"
  Templates,     // "Templates"
  AppData,       // "AppData": $XDG_CONFIG_HOME
  LocalAppData,  // "Local AppData": $XDG_DATA_HOME
  Cache,         // "Cache": $XDG_CACHE_HOME
  Fonts,         // "Fonts": the user's font folder
  Profile,       // the home folder
  Temp,          // the temporary folder
};
// The folder with a trailing '/', empty when the system names none.
QString SpecialFolder(TSpecialFolder folder);
// By the value names above (case-insensitive); empty for an unknown name.
QString SpecialFolder(const QString& name);

// What may be opened: an existing local path (made absolute) or an http, https or mailto
// address; an empty URL for anything else.
QUrl OpenableUrl(const QString& target);
// Opens a file or folder with the desktop's program for it, or an address in the browser or
// mail program. False for refused targets and when the desktop fails.
bool ShellOpen(const QString& target);
// Shows the file selected in its folder through the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems); without one, opens the folder. False when the file
// does not exist or neither works.
bool ShowInFolder(const QString& file);
// Asks for a folder, starting at the given one; empty when cancelled.
QString BrowseForFolder(QWidget* owner, const QString& caption, const QString& startFolder);
// The same; the dialog refuses (its OK button disabled) a folder the function does not accept.
QString BrowseForFolder(QWidget* owner, const QString& caption, const QString& startFolder,
                        std::function<bool(const QString& folder)> acceptable);

// GetDriveType's answers.
enum class TDriveKind { Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Remote = 4, CDRom = 5, RamDisk = 6 };
// The kind of the file system that holds the path (NoRootDir when the path does not exist).
TDriveKind DriveKind(const QString& path);
// The kind by a file system's type and device name (the rule DriveKind applies).
TDriveKind DriveKindOf(const QByteArray& fileSystemType, const QByteArray& device, bool removableDevice);

// Test seams: what opens a URL (the desktop by default) and what asks the file manager
// (the session bus by default); an empty function restores the default.
void SetUrlOpener(std::function<bool(const QUrl&)> opener);
void SetFileManagerCall(std::function<bool(const QStringList& uris)> call);

}  // namespace shell
