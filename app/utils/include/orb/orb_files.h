#pragma once
// OrbUTILS: files, folders, disk space, version information, output names, sizes and the
// temporary folder.
//
// Paths are UTF-8 texts; the delimiter is '/'. "With trailing delimiter" means one '/' is
// appended when the path does not end in one. The functions never throw: failures give
// false, 0, "0.0.0.0" or an empty text as stated with each.
//
// Links are never followed when walking a tree: a link inside a folder counts as an entry of
// its own (not a folder), is copied as a link and is deleted as a link.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace OrbUTILS {

// The running program's executable and its folder (with trailing delimiter), which is the
// installation folder. Empty when the system does not tell.
std::string ExecutablePath();
std::string InstallationFolder();

std::string IncludeTrailingDelimiter(std::string_view path);

// 0: nothing there, 1: a file (or anything that is not a folder, a dangling link included),
// 2: a folder. One trailing delimiter is ignored. The name is tested as it stands: '*' and '?'
// are ordinary characters of Linux names, not wildcards.
int FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
// True when the path stands for an entry whose name is not UTF-8: a folder on the way holds
// an entry that is not UTF-8 and that Qt's decoding (invalid bytes become U+FFFD) turns into
// the path's own text at that place. Such a text cannot name the entry, and may name another
// one that holds U+FFFD itself. Only a path holding U+FFFD is looked into; false for others.
bool NamesEntryNotUtf8(std::string_view path);
// Size of a regular file (through a link), 0 for anything else.
int64_t FileSize(std::string_view path);
// Sum of the sizes of the regular files in the folder and, recursively, in its subfolders.
int64_t DirectorySize(std::string_view folder);
// True for a missing folder and for a folder without entries; false for an unreadable one.
bool IsDirectoryEmpty(std::string_view folder);
// Entries that are not folders, in the folder and, with subfolders, in all subfolders.
int FileCount(std::string_view folder, bool withSubfolders);

// Free bytes for the calling user on the file system that holds the path (the nearest
// existing parent when the path itself does not exist yet). 0 for an empty path, 209715200
// (200 MiB) without asking for a path that starts with '\' (a network path, as stored settings
// may name one), -1 when no part of the path exists.
int64_t DiskFree(std::string_view path);
bool GetDiskFreeSpaceA(std::string_view path, int64_t* freeBytesForUser);

// ---- Copying with progress ---------------------------------------------------------------
constexpr uint32_t kProgressContinue = 0;  // answers of a progress routine
constexpr uint32_t kProgressCancel = 1;    // stop and remove the partial copy
constexpr uint32_t kProgressStop = 2;      // the same here
constexpr uint32_t kProgressQuiet = 3;     // go on without further calls
constexpr uint32_t kCallbackChunkFinished = 0;  // reasons of a call
constexpr uint32_t kCallbackStreamSwitch = 1;   // first call of a file, nothing copied yet
constexpr uint32_t kCopyFileFailIfExists = 0x1;  // copy flags; other bits are ignored

struct CopyProgress {
  int64_t totalFileSize;
  int64_t totalBytesTransferred;
  int64_t streamSize;
  int64_t streamBytesTransferred;
  uint32_t streamNumber;    // 1
  uint32_t callbackReason;  // kCallback...
  int sourceFd;
  int destinationFd;
};
using CopyProgressRoutine = std::function<uint32_t(const CopyProgress&)>;

// Copies one regular file: to a temporary name beside the destination, renamed over it at
// the end, so a failed or cancelled copy leaves an existing destination whole. Keeps the
// permission bits and the modification time. The cancel flag (may be null) is checked before
// every chunk; the routine (may be empty) is called once with kCallbackStreamSwitch and after
// every chunk.
bool CopyFileA(std::string_view source, std::string_view destination,
               const CopyProgressRoutine& progress, const std::atomic<bool>* cancel,
               uint32_t flags);
// Copies a folder tree into the destination, creating it with its missing parents. The
// routine sees totals of the whole tree (total = DirectorySize of the source, transferred =
// bytes of the files done so far plus those of the current file); its answer does not stop
// the copy, only the cancel flag or a failing copy does. Links are recreated as links; other
// special files (pipes, sockets, devices) are skipped. The first failure ends the copy with
// false; what was copied stays. A missing or unreadable source gives false. Each call keeps
// its own totals; depth is accepted for callers of the old interface and has no effect.
bool CopyDirectory(std::string_view source, std::string_view destination,
                   const CopyProgressRoutine& progress, const std::atomic<bool>* cancel,
                   uint32_t flags, int depth = 0);
// Deletes everything in the folder (links are removed, never followed) and, unless keepFolder,
// the folder itself. Every entry is tried; false when any deletion failed. A folder that does
// not exist gives true; a link given as the folder is removed itself when keepFolder is false
// (false otherwise).
bool DeleteDirectory(std::string_view folder, bool keepFolder);

// ---- Version information -------------------------------------------------------------------
// Linux executables carry no version block: the program's own executable answers from the
// version the build generates; every other file has none. Keys: "Language", "LegalCopyright",
// "ProductName", "FileVersion", "FileDescription", "CompanyName", "InternalName",
// "LegalTrademarks", "OriginalFileName", "ProductVersion", "Comments" (case-sensitive).
// "0.0.0.0" for a missing file, a file without a block and any other key.
std::string GetVersionInfo(std::string_view file, std::string_view key);
std::string FileVersion(std::string_view file);
// The first 1, 2 or 3 numbers of the file version joined with "."; any other count, or a
// version without a number, gives the version text unchanged.
std::string FileVersion(std::string_view file, int parts);

// ---- Names and paths -----------------------------------------------------------------------
// 'A' plus the index of the lowest set bit among bits 0..25; '[' when none is set.
char FirstDriveFromMask(uint32_t mask);
// The drive part of a drive-letter or network path that stored settings may hold ("C:" or
// "\\server\share"): its first character, empty when there is none (every Linux path).
// ExcludeDrive removes that part.
std::string ExtractDrive(std::string_view path);
std::string ExcludeDrive(std::string_view path);
// True when the name holds none of \ / : * ? " < > | and no NUL.
bool CheckFileName(std::string_view name);
// folder/base_NNN + extension for the first NNN from 001 to 099 for which FileExists is 0;
// empty when all are taken. The extension is appended as given (".flv"); a dot inside the
// base name stays part of it.
std::string GenerateFileName(std::string_view folder, std::string_view baseName,
                             std::string_view extension);
// "1023 bytes", "1 kb", "1.05 Mb", "3.00 Gb".
std::string MinimizeFileSize(int64_t size);

struct FileTime {
  uint32_t lowDateTime;
  uint32_t highDateTime;
};
bool ValidFileTime(const FileTime& time);

// $TMPDIR when it names a folder, else /tmp; with trailing delimiter. False when neither is a
// folder.
bool GetTempPathA(std::string* path);
std::string GetTempPathA();
// Creates a new empty file "Orb......" in the temporary folder and hands back its full name.
bool GetTempFileNameA(std::string* path);

// ---- Restart and power off ---------------------------------------------------------------
// Asks the login manager (logind, over the system bus: org.freedesktop.login1.Manager Reboot
// or PowerOff, without asking the user for authorisation) to restart (restart true) or to
// power the machine off. True when the request was accepted; false when it was refused (not
// allowed, an inhibitor) or no login manager answers. Running programs are closed by the
// system in either case, so force has no effect.
bool ShutdownWindows(bool restart, bool force);

}  // namespace OrbUTILS

// A special folder by its registry value name ("Desktop", "Personal",
// "My Pictures", "My Music", "My Video", "Templates", "AppData", "Local AppData", "Cache",
// "Fonts", without case), as the shell layer finds it in the XDG user and base directories;
// with trailing delimiter, empty for an unknown name.
std::string AxGetShellFolder(std::string_view name);
