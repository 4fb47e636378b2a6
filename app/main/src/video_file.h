#pragma once
// QXVideoFile: the program's one source object over the family's video-file reader. It opens
// the file the user chose, asks whether to index a Windows Media source and whether to go on
// with a DVD whose regions do not meet the drive's, and answers the rest of the program's
// questions about the source. Every property read of the reader and its formats goes through
// the program's HRESULT check (a failed read reports and gives 0 or empty). GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include <QString>

#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qxcom/comptr.h"

namespace qxcom {
class EventSink;
}

namespace orb {

class QXVideoFile {
 public:
  // The reader's open progress: identifier, percent, and a cancel flag the handler may set.
  using ProgressHandler = std::function<void(int id, int percent, int16_t& cancel)>;
  // Answer comes in true; false opens without indexing.
  using IndexingHandler = std::function<void(bool& answer)>;
  // The drive (the device that holds the source), the regions the drive and the disc allow (bit
  // n: region n + 1), answer in false; true asks for a second open.
  using RegionHandler =
      std::function<void(QXVideoFile* sender, QString& drive, uint8_t driveRegions, uint8_t discRegions, bool& answer)>;

  explicit QXVideoFile(ProgressHandler progress);
  virtual ~QXVideoFile();
  QXVideoFile(const QXVideoFile&) = delete;
  QXVideoFile& operator=(const QXVideoFile&) = delete;

  IndexingHandler OnIndexingConfirm;
  RegionHandler OnRegionMismatch;

  // The reader's kind of the open source; -1 when nothing is open (3 Windows Media, 11 DVD).
  long VideoFileType = -1;
  HRESULT OpenResult = S_OK;
  QString FileName;

  virtual int64_t GetDuration();
  virtual int64_t GetVideoPosition();
  virtual int64_t GetAudioPosition();
  virtual int GetWidth() const { return storedWidth_; }
  virtual int GetHeight() const { return storedHeight_; }
  virtual double GetFrameRate() const { return storedFrameRate_; }
  virtual int GetSampleRate() const { return storedSampleRate_; }
  virtual int GetChannels() const { return storedChannels_; }
  virtual int GetAspectX() const { return storedAspectX_; }
  virtual int GetAspectY() const { return storedAspectY_; }
  virtual int GetVideoBitrate();
  virtual int GetVideoWidth();
  virtual int GetVideoHeight();
  virtual double GetVideoFrameRate();
  virtual int GetAudioBitrate();
  virtual int GetAudioSampleRate();
  virtual int GetAudioChannels();
  virtual int64_t GetVideoDuration() { return GetDuration(); }
  virtual int64_t GetAudioDuration();
  virtual QString GetVideoCodecName();
  virtual QString GetAudioCodecName();
  virtual bool HasAudio();
  virtual bool HasVideo();
  virtual QString GetAudioLanguageName();
  virtual void Reset();
  virtual bool Open(const QString& path);
  virtual void Close();
  virtual bool SetVideoParams(int width, int height, double frameRate);
  virtual bool SetAudioParams(int sampleRate, int channels);
  virtual bool SetAspectX(int x);
  virtual bool SetAspectY(int y);
  virtual void Seek(double ms);
  virtual bool IsOpen() const { return VideoFileType != -1; }
  virtual bool IsIndexed();
  virtual bool IsSeekEnabled();
  virtual bool IsProtected() const { return OpenResult == QX_E_PROTECTED_DVD; }
  virtual bool IsDVDFile() const;
  virtual bool IsOnCDROM() const;
  virtual bool IsVideoFile(const QString& path);
  virtual int GetAudioTrackCount();
  virtual int GetAudioTrack();
  virtual bool SetAudioTrack(int index);
  virtual int GetAspectRatioX();
  virtual int GetAspectRatioY();
  virtual qxcom::ComPtr<IVideoFile3> GetReader() const { return reader_; }
  virtual int64_t GetFileSize();

  // The drive query Open uses (ProbeDriveRegion by default); tests put a stand-in here.
  std::function<uint8_t(const std::string& path)> DriveRegionOf;
  // Whether a folder lies on a CD-ROM drive (the shell's drive kind by default).
  std::function<bool(const QString& folder)> FolderOnCDROM;

 private:
  template <class I>
  qxcom::ComPtr<I> Inner();
  void CheckRegions(const QString& path);
  // An open the reader took but this object refuses: the reader lets the file go again.
  bool RefuseOpened();
  ProgressHandler progress_;
  qxcom::ComPtr<IVideoFile3> reader_;
  qxcom::EventSink* sink_ = nullptr;
  qxcom::ComPtr<IQXVideoFormat> videoFormat_;
  qxcom::ComPtr<IQXAudioFormat> audioFormat_;
  int storedChannels_ = 0, storedSampleRate_ = 0, storedWidth_ = 0, storedHeight_ = 0;
  double storedFrameRate_ = 0;
  int storedAspectX_ = 0, storedAspectY_ = 0;
};

// The program's table of DVD audio languages: the name of a two-letter code (the codes are the
// program's own, "cz", "iw", "jw", "jy", "mo", "sh" among them), empty for a code not listed.
QString LanguageNameOfCode(const QString& code);
// The milliseconds of the reader's time, truncated toward zero.
int64_t WholeMilliseconds(double ms);

}  // namespace orb
