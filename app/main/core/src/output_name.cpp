/*
 * Decides where converted files go, what they are called and in which folder a file dialog opens.
 * _tagSpecialFolders collects the user's standard folders once, with fallbacks, and tagOutputName
 * draws on them whenever a remembered or given folder can't be used. Adopting a source or output
 * path fills OutputFolder, SubFolder and FileName, which GetOutputPath then simply joins. An
 * adopted output path also sets the remembered folder, which takes precedence when later sources
 * are adopted.
 */
#include "main_core/output_name.h"

#include <filesystem>

#include <QString>

#include "orb/orb_files.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;

std::string Folder(shell::TSpecialFolder which) { return shell::SpecialFolder(which).toStdString(); }

// A relative path (a source named on the command line) from the current folder, so that its
// folder part is never empty.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec);
  // An empty path or a failed lookup returns the text unchanged. Normalising works on the text
  // alone: "clips/../a.avi" in /home/u becomes "/home/u/a.avi".
  return ec || path.empty() ? path : full.lexically_normal().string();
}

// The file name of a path and that name without its extension.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// Cuts at the last dot only, so "a.b.avi" gives "a.b".
std::string BaseOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Creates the folder as well as naming it, so constructing _tagSpecialFolders writes to the disk.
std::string DefaultOutputIn(const std::string& base) {
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(OrbUTILS::IncludeTrailingDelimiter(base)) / "Corvana" / "Clipwave", ec);
  folder = folder.lexically_normal();
  fs::create_directories(folder, ec);  // still used as a path when this fails
  return OrbUTILS::IncludeTrailingDelimiter(folder.string());
}

}  // namespace

_tagSpecialFolders::_tagSpecialFolders()
    : _tagSpecialFolders(Folder(shell::TSpecialFolder::Personal), Folder(shell::TSpecialFolder::MyVideo),
                         Folder(shell::TSpecialFolder::MyPictures), Folder(shell::TSpecialFolder::AppData)) {}

_tagSpecialFolders::_tagSpecialFolders(const std::string& documents, const std::string& videos,
                                       const std::string& pictures, const std::string& appData) {
  // An empty folder stays empty, so that the MyDocuments tests below can still tell it is missing.
  auto slash = [](const std::string& f) { return f.empty() ? f : OrbUTILS::IncludeTrailingDelimiter(f); };
  // Settled before the others because MyVideos, MyPictures and DefaultOutput fall back to it.
  MyDocuments = slash(documents);
  if (MyDocuments.empty()) MyDocuments = Folder(shell::TSpecialFolder::Profile);
  if (MyDocuments.empty()) MyDocuments = "/";
  MyVideos = videos.empty() ? MyDocuments : slash(videos);
  MyPictures = pictures.empty() ? MyDocuments : slash(pictures);
  if (!appData.empty()) {
    std::error_code ec;
    fs::create_directories(appData, ec);
  }
  DefaultOutput = DefaultOutputIn(appData.empty() ? MyDocuments : appData);
}

bool tagOutputName::OnFixedDrive(const std::string& folder) {
  // An empty folder means a bare file name, so the drive of the current folder is tested.
  const QString path = folder.empty() ? QString::fromStdString(fs::current_path().string()) : QString::fromStdString(folder);
  return shell::DriveKind(path) == shell::TDriveKind::Fixed;
}

// An empty test is replaced by OnFixedDrive, so fixed_ can be called without a check later.
tagOutputName::tagOutputName(_tagSpecialFolders folders, FixedDriveTest fixed)
    : SpecialFolders(std::move(folders)), fixed_(fixed ? std::move(fixed) : FixedDriveTest(&OnFixedDrive)) {}

// The slash stays on the result, so a file name can be appended directly: "/v/a.avi" gives "/v/".
std::string tagOutputName::FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string tagOutputName::WithFlvExtension(const std::string& path) {
  // Looks at the file name alone, so a dot in a folder name isn't taken for an extension. Another
  // extension is kept, not replaced: "a.avi" becomes "a.avi.flv".
  const std::string name = NameOf(path);
  const auto dot = name.rfind('.');
  return dot != std::string::npos && name.substr(dot) == ".flv" ? path : path + ".flv";
}

std::string tagOutputName::GetOutputPath(bool pageOption) const {
  // Plain joining, which relies on both folder parts ending in a slash. For "/v/clip.avi" with the
  // page option it gives "/v/clip/clip_NEW.flv"; the subfolder isn't created here.
  return OutputFolder + (pageOption ? SubFolder : std::string()) + FileName;
}

std::string tagOutputName::ChooseOutputFolder(const std::string& path, bool preferRemembered) const {
  const std::string remembered = preferRemembered ? GetLastOutputPath() : std::string();
  // A remembered folder wins without a drive test. Otherwise the source's own folder is used if
  // its drive is fixed, and the default output folder if not.
  if (!remembered.empty()) return remembered;
  const std::string folder = FolderOf(path);
  return fixed_(folder) ? folder : SpecialFolders.DefaultOutput;
}

void tagOutputName::AdoptSourcePath(const std::string& given) {
  const std::string path = Absolute(given);
  OutputFolder = OrbUTILS::IncludeTrailingDelimiter(ChooseOutputFolder(path, true));
  const std::string base = BaseOf(NameOf(path));
  // The suffix makes the name differ from the source's even when the source is itself an .flv
  // file.
  FileName = base + "_NEW.flv";
  SubFolder = base + "/";
}

void tagOutputName::AdoptOutputPath(const std::string& given) {
  const std::string path = Absolute(given);
  // The folder the user chose is kept whatever kind of drive holds it.
  SetLastOutputPath(FolderOf(path));
  // Read back through the getter, so the same rule for usable folders applies here as when a
  // source is adopted.
  OutputFolder = OrbUTILS::IncludeTrailingDelimiter(GetLastOutputPath());
  FileName = NameOf(path);
  SubFolder = BaseOf(FileName) + "/";
}

// A stored folder that doesn't start with a slash reads as empty, which sends ChooseOutputFolder
// on to its other choices.
std::string tagOutputName::GetLastOutputPath() const {
  return !LastOutputPath.empty() && LastOutputPath.front() != '/' ? std::string() : LastOutputPath;
}

std::string tagOutputName::GetSourceFolder() const {
  // Tested on each call, so a folder deleted since it was remembered gives way to MyVideos.
  return !SourceFolder.empty() && OrbUTILS::DirectoryExists(SourceFolder) ? SourceFolder : SpecialFolders.MyVideos;
}

std::string tagOutputName::GetImageFolder() const {
  return !ImageFolder.empty() && OrbUTILS::DirectoryExists(ImageFolder) ? ImageFolder : SpecialFolders.MyPictures;
}

// Prefers the folder of the path now in the edit field, then the remembered folder, then the
// standard one.
std::string tagOutputName::DialogFolder(DialogKind kind, const std::string& inputFileText,
                                        const std::string& imagePathText) const {
  std::string candidates[3];
  switch (kind) {
    case DialogKind::Videos:
      candidates[0] = FolderOf(inputFileText), candidates[1] = GetSourceFolder(), candidates[2] = SpecialFolders.MyVideos;
      break;
    case DialogKind::Pictures:
      candidates[0] = FolderOf(imagePathText), candidates[1] = GetImageFolder(), candidates[2] = SpecialFolders.MyPictures;
      break;
    case DialogKind::Other:
      candidates[0] = candidates[1] = candidates[2] = SpecialFolders.MyDocuments;
      break;
  }
  // Only the first two candidates must exist. The third is the last resort and is returned
  // unchecked.
  for (int i = 0; i < 2; ++i)
    if (!candidates[i].empty() && OrbUTILS::DirectoryExists(candidates[i])) return candidates[i];
  return candidates[2];
}
