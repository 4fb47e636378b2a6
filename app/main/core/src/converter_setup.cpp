/*
 * Turns the plain values of one run into property calls and named parameters on the converter.
 * PrepareConverter comes first, because the picture size it works out from the format copies is
 * what SetLogoParams needs to place the logo. The list of folders it makes, outermost first, is in
 * the order RemoveEmptyFolders expects when it walks back from the innermost. The logo and crop
 * steps go through small helpers that pack each value into a VARIANT. The temporary folder class
 * stands apart and shares no state with these functions.
 */
#include "main_core/converter_setup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <stdlib.h>
#include <sys/stat.h>

#include "orb/orb_files.h"
#include "qxcom/oleauto.h"

using qxcom::Bstr;
using qxcom::ComPtr;

namespace {

// Null comes back for a null format, a failed duplication or a copy without the interface I, so
// PrepareConverter reports a failed copy with the same code as an absent format.
template <class I>
ComPtr<I> DuplicateFormat(I* format) {
  if (!format) return {};
  ComPtr<IQXMediaFormat> copy;
  if (FAILED(format->CreateDuplicate(copy.put())) || !copy) return {};
  return copy.template As<I>();
}

void SetParam(IQXSimpleConverter* converter, const char16_t* name, VARIANT value) {
  converter->SetAddParam(Bstr(name).get(), value);
}
// A 32-bit (VT_I4) or 16-bit (VT_I2) integer parameter.
void SetNumber(IQXSimpleConverter* converter, const char16_t* name, VARTYPE type, LONG v) {
  // vt tells the reader which union member holds the value, so the member written below has to
  // match it.
  VARIANT value;
  VariantInit(&value);
  value.vt = type;
  if (type == VT_I2) value.iVal = static_cast<SHORT>(v);
  else value.lVal = v;
  SetParam(converter, name, value);
}
void SetI4(IQXSimpleConverter* converter, const char16_t* name, LONG v) { SetNumber(converter, name, VT_I4, v); }
void SetI2(IQXSimpleConverter* converter, const char16_t* name, SHORT v) { SetNumber(converter, name, VT_I2, v); }

// Makes the folder with its missing parents; empty when it exists then, else why it does not
// (the system's reason for the first part that could not be made).
std::string MakeFolder(const std::string& folder) {
  // Grows the path one slash at a time: "/a/b/" tries "/a", "/a/b" and "/a/b/". The search starts
  // at at + 1, which steps over the leading slash and the one found last.
  std::string made;
  size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    made = folder.substr(0, at);
    if (made.empty() || made == "/") continue;
    // EEXIST also covers a plain file of that name; a later mkdir below it or the S_ISDIR test at
    // the end catches that.
    if (::mkdir(made.c_str(), 0777) == 0 || errno == EEXIST) continue;
    return std::string(std::strerror(errno)) + ".";
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::string(std::strerror(errno)) + ".";
  if (!S_ISDIR(st.st_mode)) return std::string(std::strerror(ENOTDIR)) + ".";
  return std::string();
}

}  // namespace

// The early returns leave the converter without formats, paths or times. Result 5 does not stop
// the run's settings: they are all still put, and only the return value tells the caller that the
// folder is missing.
int PrepareConverter(IQXSimpleConverter* converter, const ConverterSetup& setup, int32_t* outputWidth,
                     int32_t* outputHeight, std::string* folderProblem,
                     std::vector<std::string>* madeFolders) {
  if (madeFolders) madeFolders->clear();
  if (!setup.isAVProfile) return kPrepareNotAVProfile;
  converter->put_DestinationFileType(QX_FILE_FLASH_VIDEO);

  // The run's own copies: the source's size and frame rate must not end up in the profile.
  const ComPtr<IQXVideoFormat> video = DuplicateFormat(setup.videoFormat.get());
  const ComPtr<IQXAudioFormat> audio = DuplicateFormat(setup.audioFormat.get());
  if (video) {
    LONG width = 0, height = 0;
    double rate = 0;
    video->get_Width(&width);
    // Each zero is replaced by itself: a 320 x 0 profile with a 640 x 480 source gives 320 x 480
    // and the aspect ratio 320:480.
    if (width == 0) video->put_Width(width = setup.sourceWidth);
    video->get_Height(&height);
    if (height == 0) video->put_Height(height = setup.sourceHeight);
    video->get_FrameRate(&rate);
    if (rate == 0) video->put_FrameRate(setup.sourceFrameRate);
    video->put_AspectRatioX(width);
    video->put_AspectRatioY(height);
    *outputWidth = width;
    *outputHeight = height;
  }

  const ComPtr<IUnknown> videoUnknown = video ? video.As<IUnknown>() : ComPtr<IUnknown>();
  const ComPtr<IUnknown> audioUnknown = audio ? audio.As<IUnknown>() : ComPtr<IUnknown>();
  // Audio is tested first, so with both formats absent the result is 4, not 2.
  if (!audioUnknown) return kPrepareNoAudioFormat;
  if (!videoUnknown) return kPrepareNoVideoFormat;

  int result = kPrepareReady;
  const std::string folder = std::filesystem::path(setup.destinationFile).parent_path().string();
  // A destination without a folder part skips this step.
  if (!folder.empty() && !OrbUTILS::DirectoryExists(folder)) {
    // The folders missing on the way, outermost first: those are the ones made here.
    std::vector<std::string> missing;
    // Must run before MakeFolder, since afterwards nothing tells new folders from old ones. With
    // only "/v" present, "/v/a/b" gives "/v/a", "/v/a/b". The root is its own parent, hence the
    // break.
    for (std::filesystem::path p = folder; !p.empty() && !OrbUTILS::DirectoryExists(p.string()); p = p.parent_path()) {
      missing.insert(missing.begin(), p.string());
      if (p == p.parent_path()) break;
    }
    const std::string why = MakeFolder(folder);
    // Filled even when the innermost folder failed, so that a partly made chain can still be
    // removed.
    if (madeFolders)
      for (const std::string& f : missing)
        if (OrbUTILS::DirectoryExists(f)) madeFolders->push_back(f);
    if (!OrbUTILS::DirectoryExists(folder)) {
      result = kPrepareNoOutputFolder;
      if (folderProblem) *folderProblem = why.empty() ? std::string(std::strerror(ENOTDIR)) + "." : why;
    }
  }

  converter->put_VideoFormat(videoUnknown.get());
  converter->put_AudioFormat(audioUnknown.get());
  converter->put_SourceFileAudioStream(0);
  converter->put_SourceFileBeginTime(setup.selectionStart);
  converter->put_SourceFileEndTime(setup.selectionEnd);
  converter->put_SourceFile(Bstr::FromUtf8(setup.sourceFile).get());
  converter->put_DestinationFile(Bstr::FromUtf8(setup.destinationFile).get());
  // Mode 1 gives one thread and 2 or more several. At 0 or less, a RealMedia source or any source
  // flag forces one thread.
  const bool oneThread = setup.threadMode >= 1
                             ? setup.threadMode == 1
                             : setup.sourceFileType == QX_FILE_REAL_MEDIA || setup.sourceFlags != 0;
  converter->put_OneThread(oneThread ? VARIANT_TRUE : VARIANT_FALSE);
  return result;
}

void RemoveEmptyFolders(const std::vector<std::string>& folders) {
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*it, ec)) continue;  // gone already
    // A folder that holds something keeps it, and the folders round it stay.
    if (!std::filesystem::is_empty(*it, ec) || ec) return;
    // A failed removal is not reported; the folder then keeps its parent non-empty, which ends the
    // walk at the next step.
    std::filesystem::remove(*it, ec);
  }
}

void SetLogoParams(IQXSimpleConverter* converter, bool logoTicked, const std::string& imagePath,
                   CImageManager& images, int32_t outputWidth, int32_t outputHeight) {
  if (logoTicked && imagePath.empty()) return;
  // Stays in force when no logo is composed; otherwise the frame put under the same name below
  // follows it.
  SetI4(converter, u"TestPicture", 0);
  sImageInfo logo;
  if (!images.ComposeLogo(TLogoRect{0, 0, outputWidth, outputHeight}, &logo)) return;
  const ComPtr<IUnknown> frame = logo.Frame.As<IUnknown>();
  if (!frame) return;
  SetI4(converter, u"TestLeft", logo.X);
  SetI4(converter, u"TestTop", logo.Y);
  VARIANT picture;
  VariantInit(&picture);
  picture.vt = VT_UNKNOWN;
  picture.punkVal = frame.get();  // borrowed for the call; the converter keeps its own reference
  SetParam(converter, u"TestPicture", picture);
  SetI4(converter, u"TestColorKey", static_cast<int32_t>(logo::kLogoColourKey));
  // -1 is VARIANT_TRUE. ComposeLogo goes by the manager's own Enabled flag, so a frame can be set
  // here while logoTicked is false and this is 0.
  SetI2(converter, u"TestAlways", logoTicked ? -1 : 0);
}

void SetCropParams(IQXSimpleConverter* converter, bool cropTicked, const TLogoRect& crop) {
  if (!cropTicked) {
    // The four edges are not touched when cropping is off.
    SetI2(converter, u"CropEnable", 0);
    return;
  }
  SetI2(converter, u"CropEnable", -1);
  SetI4(converter, u"CropLeft", crop.Left);
  SetI4(converter, u"CropTop", crop.Top);
  SetI4(converter, u"CropRight", crop.Right);
  SetI4(converter, u"CropBottom", crop.Bottom);
}

// Code 10 gives "0x00011010" and code 1 "0x00011001".
std::string ConverterErrorText(LONG code) {
  static constexpr LONG kCodes[] = {1, 2, 3, 4, 10, 11, 20, 30, 31, 40, 41, 42, 100};
  for (LONG known : kCodes) {
    if (known != code) continue;
    char text[48];
    // The code's decimal digits after the prefix 0x00011, three of them for 100.
    std::snprintf(text, sizeof text, "Internal error. (code: 0x00011%03ld)", static_cast<long>(code));
    return text;
  }
  return {};
}

std::string ConverterTemporaryFolder::Create(const std::string& base) {
  Remove();
  std::string parent = base.empty() ? OrbUTILS::GetTempPathA() : OrbUTILS::IncludeTrailingDelimiter(base);
  if (parent.empty()) {
    const std::string appData = ::AxGetShellFolder("AppData");
    parent = !appData.empty() ? OrbUTILS::IncludeTrailingDelimiter(appData) + "Corvana/Clipwave/"
                              : OrbUTILS::InstallationFolder();
  }
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  std::string pattern = parent + "CwvTempXXXXXX";
  // mkdtemp overwrites the six X characters in place, so pattern then holds the real name. It also
  // fails when the parent could not be created, which is why ec goes unread.
  if (!mkdtemp(pattern.data())) return {};
  // Set only after success, so Remove never deletes a folder that was not made here.
  path_ = pattern + "/";
  return path_;
}

void ConverterTemporaryFolder::Remove() {
  if (path_.empty()) return;
  OrbUTILS::DeleteDirectory(path_, false);
  path_.clear();
}
