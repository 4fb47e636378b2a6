#pragma once
// OrbUTILS: item id lists on file-system paths.
//
// An item id list is a run of items, each a 16-bit little-endian byte count (the
// machine order of the x86 and ARM systems it runs on) that includes
// itself followed by the item's bytes, ended by a 16-bit zero. Here an item holds one path
// component (UTF-8, no '/' and no NUL), so an absolute list names a path from "/" and a
// relative list a path below some folder; a "shell folder" is the path of that folder.
// Items may lie at odd addresses: the type is opaque and counts are read through ItemIdSize.
//
// Lists made here come from the task allocator (CoTaskMemAlloc) and are freed with
// DisposePIDL (or CoTaskMemFree). Nothing throws; failures give null, 0, false or empty text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QWidget;

namespace OrbUTILS {

struct ITEMIDLIST;
using PItemIDList = ITEMIDLIST*;
using PCItemIDList = const ITEMIDLIST*;
using ItemIdAllocator = void* (*)(size_t size);

// The byte count of the item at the address; 0 for the terminator, for null and for a count
// below 2, which cannot hold itself and so ends the list.
uint16_t ItemIdSize(PCItemIDList item);

// A block of the size (at least 2 bytes, for the terminator) with its first 4 bytes (at most
// the size) zeroed; null for a smaller size or when the allocation fails.
PItemIDList CreatePIDL(int size);
void DisposePIDL(PItemIDList list);
// The address ItemIdSize bytes further (the same address for the terminator).
PItemIDList NextPIDL(PItemIDList item);
PCItemIDList NextPIDL(PCItemIDList item);
// 0 for null, else the sum of all counts plus 2 for the terminator.
int PIDLSize(PCItemIDList list);
PItemIDList CopyPIDL(PCItemIDList list);
// A one-item list holding a copy of the item, allocated with the given allocator.
PItemIDList CopyITEMID(ItemIdAllocator allocator, PCItemIDList item);
// The last item inside the list (the terminator for an empty list, null for null); writing a
// zero count there cuts the list to its parent.
PItemIDList StripLastID(PItemIDList list);
// The first list's items followed by the second's, one terminator; null counts as empty.
PItemIDList ConcatPIDLs(PCItemIDList first, PCItemIDList second);

// The list of the components of a path ("/a/b" and "a/b" both give the items a, b; empty
// components and "." are dropped). Null when a component is ".." or too long for an item.
PItemIDList PathToPIDL(std::string_view path);

// The path that folder + item names is a folder (through links).
bool IsFolder(const std::string& folder, PCItemIDList item);
// The path that folder + item names is a folder with at least one subfolder.
bool HasChildrenFolders(const std::string& folder, PCItemIDList item);
// For parsing: the full path of folder + item; otherwise the name of the item's last
// component (of the folder itself for an empty item, "/" for the root). Empty for a null or
// malformed item.
std::string DisplayName(const std::string& folder, PCItemIDList item, bool forParsing);
// DisplayName of the list's last item in its parent folder when that parent is a folder,
// otherwise DisplayName of the whole list in the given folder. The list is not changed.
std::string DisplayNameABS(const std::string& folder, PCItemIDList list, bool forParsing);

// ---- Icons and folder selection ----------------------------------------------------------------
// The index of the icon of the path an absolute list names, in the program's system image list
// (the desktop's icon theme; see SystemIcon in orb_gui.h): the icon of the file's type, of a
// folder or, when open, of an open folder. Small and large icons share their indexes. 0 (the
// unknown icon) when the path does not exist or the list is null, -1 when the query fails.
int ImageIndex(PCItemIDList absolute, bool large, bool open);

// Kinds of folders SelectDirectory can refuse; an option set has bit n for value n.
enum OrbSelDirParam : uint8_t {
  sdpExcludeRemovable = 0,  // on a removable drive
  sdpExcludeCDROM = 1,      // on an optical disc
  sdpExcludeRAMDisk = 2,    // in memory (tmpfs, ramfs)
  sdpExcludeRemote = 3,     // on a network file system, or not there at all
  sdpExcludeDrive = 4,      // the root of a file system itself
  sdpExcludeLink = 5,       // a symbolic link
  sdpExcludeReadOnly = 6,   // without write permission for anyone
};
using OrbSelDirParams = uint8_t;
constexpr OrbSelDirParams SelDir(OrbSelDirParam p) { return static_cast<OrbSelDirParams>(1u << p); }
// Whether the folder may be chosen under the options (an existing folder none of them refuses).
bool SelectableDirectory(const std::string& path, OrbSelDirParams options);
// Shows the desktop's folder dialog with the caption, starting at folder; its OK button refuses
// the folders the options exclude. True, and folder set to the chosen path, on OK; false, and
// folder unchanged, when cancelled.
bool SelectDirectory(std::string_view caption, std::string& folder, OrbSelDirParams options, QWidget* owner);

}  // namespace OrbUTILS
