#pragma once
// tagOutputName: where the converted file goes. It proposes the output name from the source
// (base name + "_NEW.flv"), picks the output folder by a small rule (the remembered folder, the
// source's folder, or a default folder under the user's application data), adds the page
// option's sub-folder, and knows the folders the source and image dialogs start in.
// _tagSpecialFolders resolves the user's special folders once, through the shell layer.
//
// Paths are UTF-8 with '/' as the delimiter; folders end in '/'.
#include <functional>
#include <string>

struct _tagSpecialFolders {
  // The user's folders from the shell layer (documents, videos, pictures, application data);
  // DefaultOutput is created with its parents when missing.
  _tagSpecialFolders();
  // The same rules on the given folders (empty: the system names none).
  _tagSpecialFolders(const std::string& documents, const std::string& videos, const std::string& pictures,
                     const std::string& appData);

  std::string MyDocuments;    // the documents folder, else the home folder, else "/"
  std::string MyVideos;       // the videos folder, else MyDocuments
  std::string MyPictures;     // the pictures folder, else MyDocuments
  std::string DefaultOutput;  // application data (else MyDocuments) joined with "Corvana/Clipwave/"
};

class tagOutputName {
 public:
  // Whether a folder lies on a fixed drive; by default the shell layer's drive kind ("fixed"),
  // asked with the folder itself (the current folder for an empty one).
  using FixedDriveTest = std::function<bool(const std::string& folder)>;
  static bool OnFixedDrive(const std::string& folder);

  explicit tagOutputName(_tagSpecialFolders folders = {}, FixedDriveTest fixed = {});

  // OutputFolder, then SubFolder with the page option, then FileName.
  std::string GetOutputPath(bool pageOption) const;
  // A new source: the folder by ChooseOutputFolder (preferring the remembered one) and the
  // name base + "_NEW.flv".
  void AdoptSourcePath(const std::string& path);
  // A path chosen in the save dialog: its folder is remembered and used as it is.
  void AdoptOutputPath(const std::string& path);
  // path's folder F when it is on a fixed drive, else DefaultOutput; the remembered folder
  // instead of either when preferred and not empty.
  std::string ChooseOutputFolder(const std::string& path, bool preferRemembered) const;
  void SetLastOutputPath(const std::string& folder) { LastOutputPath = folder; }
  // LastOutputPath; empty when it is not an absolute path (its drive, the root, is then unknown).
  std::string GetLastOutputPath() const;
  // SourceFolder / ImageFolder when not empty and existing, else MyVideos / MyPictures.
  std::string GetSourceFolder() const;
  std::string GetImageFolder() const;

  enum class DialogKind { Videos, Pictures, Other };
  // The start folder of a dialog: the first existing of three candidates (videos: the folder of
  // the source edit's text, GetSourceFolder, MyVideos; pictures: the folder of the image edit's
  // text, GetImageFolder, MyPictures; other: MyDocuments).
  std::string DialogFolder(DialogKind kind, const std::string& inputFileText, const std::string& imagePathText) const;

  // The save dialog's answer: ".flv" appended unless the extension is exactly ".flv".
  static std::string WithFlvExtension(const std::string& path);
  // The folder part of a path, with its trailing '/'; empty for a bare name.
  static std::string FolderOf(const std::string& path);

  std::string FileName;        // output file name without folder
  std::string SubFolder;       // the output's base name + '/', used with the page option
  std::string OutputFolder;    // with trailing '/'
  std::string LastOutputPath;  // the remembered output folder
  std::string SourceFolder;    // folder of the last source
  std::string ImageFolder;     // folder of the last logo image
  _tagSpecialFolders SpecialFolders;

 private:
  FixedDriveTest fixed_;
};
