#pragma once
// The converter's settings for one run, from plain values: what the main window knows at Start
// (the selected profile's format objects, the source, the trim selection, the output path, the
// thread mode, the logo and the crop rectangle) put into IQXSimpleConverter in a fixed order.
// Also the fixed error texts and the converter's per-run temporary folder.
#include <cstdint>
#include <string>
#include <vector>

#include "main_core/image_manager.h"
#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qxcom/comptr.h"

struct ConverterSetup {
  bool isAVProfile = true;  // false: the selected item is not an output profile
  qxcom::ComPtr<IQXVideoFormat> videoFormat;  // the profile's own format objects
  qxcom::ComPtr<IQXAudioFormat> audioFormat;
  int32_t sourceWidth = 0, sourceHeight = 0;
  double sourceFrameRate = 0;
  double selectionStart = 0, selectionEnd = 0;  // milliseconds of the source
  std::string sourceFile, destinationFile;
  int16_t threadMode = -1;  // 1 one thread, 2..9 several, 0 or less automatic
  LONG sourceFileType = QX_FILE_NONE;
  uint16_t sourceFlags = 0;  // one processor, unusual drive, not indexed or not seekable
};

enum PrepareResult : int {
  kPrepareReady = 0,
  kPrepareNotAVProfile = 1,
  kPrepareNoVideoFormat = 2,
  kPrepareNoAudioFormat = 4,
  kPrepareNoOutputFolder = 5,
};

// Sets DestinationFileType 10, the formats (duplicates of the profile's, with a zero width,
// height or frame rate replaced by the source's and the aspect ratio width:height, so the stored
// profile stays as it is), SourceFileAudioStream 0, the begin and end time, the source and
// destination paths and OneThread, in this order; creates the output folder when missing.
// *outputWidth and *outputHeight get the output picture's size; *folderProblem, when given, why
// the output folder could not be made (with result 5); *madeFolders (when given) the folders the
// call made for the output, outermost first.
int PrepareConverter(IQXSimpleConverter* converter, const ConverterSetup& setup, int32_t* outputWidth,
                     int32_t* outputHeight, std::string* folderProblem = nullptr,
                     std::vector<std::string>* madeFolders = nullptr);
// Removes the folders, innermost first, each only while it is empty: what a run made for an
// output it did not write goes, and nothing that holds a file.
void RemoveEmptyFolders(const std::vector<std::string>& folders);

// The logo's named parameters: nothing when the box is ticked without an image path; else
// "TestPicture" 0 and, when the manager composes a logo for the output size, "TestLeft",
// "TestTop", "TestPicture" (the frame), "TestColorKey" 0xFF00FF and "TestAlways".
void SetLogoParams(IQXSimpleConverter* converter, bool logoTicked, const std::string& imagePath,
                   CImageManager& images, int32_t outputWidth, int32_t outputHeight);
// "CropEnable" and, when ticked, "CropLeft", "CropTop", "CropRight", "CropBottom".
void SetCropParams(IQXSimpleConverter* converter, bool cropTicked, const TLogoRect& crop);

// The text for a converter error code; empty for 0 and every code without one.
std::string ConverterErrorText(LONG code);
inline constexpr const char* kStartRefusedText = "Internal error. (code: 0x00001034)";

// The converter's working folder for the program's run: a new folder "CwvTemp" + random
// characters made with mkdtemp under the system temporary folder (else under the user's
// application data, else under the program's folder), so no other program's folder can be taken
// over. Only the folder made
// here is removed, with its contents, when the object goes.
class ConverterTemporaryFolder {
 public:
  ConverterTemporaryFolder() = default;
  ConverterTemporaryFolder(const ConverterTemporaryFolder&) = delete;
  ConverterTemporaryFolder& operator=(const ConverterTemporaryFolder&) = delete;
  ~ConverterTemporaryFolder() { Remove(); }

  // Makes the folder under base (the system's temporary folder when empty); with trailing '/';
  // empty on failure. A folder made before is removed first.
  std::string Create(const std::string& base = {});
  void Remove();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
