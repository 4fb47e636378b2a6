/*
 * Wraps one COM video reader and keeps what the program knows about the file it has open. Open
 * closes the former file, opens the new one, may ask the caller's handlers about indexing or DVD
 * regions, then fetches the format interfaces and stores the source's figures. VideoFileType is
 * the switch between open and closed: at -1, getters such as GetDuration answer without calling
 * the reader. Two sets of figures live side by side: the stored ones, which SetVideoParams and
 * SetAudioParams may overwrite, and those read afresh from the format interfaces.
 */
#include "video_file.h"

#include <cmath>

#include <QFileInfo>

#include "com_check.h"
#include "drive_region.h"
#include "orb/orb_files.h"
#include "qxcom/events.h"
#include "qxcom/runtime.h"
#include "shell/shell.h"
#include "whole_numbers.h"

namespace orb {

namespace {

struct LanguageRow {
  const char* code;
  const char* name;
};
constexpr LanguageRow kLanguages[] = {
    {"ab", "Abkhazian"}, {"aa", "Afar"}, {"af", "Afrikaans"}, {"sq", "Albanian"}, {"am", "Amharic, Ameharic"},
    {"ar", "Arabic"}, {"hy", "Armenian"}, {"as", "Assamese"}, {"ay", "Aymara"}, {"az", "Azerbaijani"},
    {"ba", "Bashkir"}, {"eu", "Basque"}, {"bn", "Bengali, Bangla"}, {"dz", "Bhutani"}, {"bh", "Bihari"},
    {"bi", "Bislama"}, {"br", "Breton"}, {"bg", "Bulgarian"}, {"my", "Burmese"}, {"be", "Byelorussian"},
    {"km", "Cambodian"}, {"ca", "Catalan"}, {"zh", "Chinese"}, {"co", "Corsican"},
    {"hr", "Hrvatski (Croatian)"}, {"cz", "Czech (Ceske)"}, {"da", "Dansk (Danish)"},
    {"nl", "Dutch (Nederlands)"}, {"en", "English"}, {"eo", "Esperanto"}, {"et", "Estonian"},
    {"fo", "Faroese"}, {"fj", "Fiji"}, {"fi", "Finnish"}, {"fr", "French"}, {"fy", "Frisian"},
    {"gl", "Galician"}, {"ka", "Georgian"}, {"de", "Deutsch (German)"}, {"el", "Greek"}, {"kl", "Greenlandic"},
    {"gn", "Guarani"}, {"gu", "Gujarati"}, {"ha", "Hausa"}, {"iw", "Hebrew"}, {"hi", "Hindi"},
    {"hu", "Hungarian"}, {"is", "Islenka (Icelandic)"}, {"ia", "Interlingua"}, {"ie", "Interlingue"},
    {"ik", "Inupiak"}, {"ga", "Irish"}, {"it", "Italian"}, {"ja", "Japanese"}, {"jw", "Javanese"},
    {"kn", "Kannada"}, {"ks", "Kashmiri"}, {"kk", "Kazakh"}, {"rw", "Kinyarwanda"}, {"ky", "Kirghiz"},
    {"rn", "Kirundi"}, {"ko", "Korean"}, {"ku", "Kurdish"}, {"lo", "Laothian"}, {"la", "Latin"},
    {"lv", "Latvian, Lettish"}, {"ln", "Lingala"}, {"lt", "Lithuanian"}, {"mk", "Macedonian"},
    {"mg", "Malagasy"}, {"ms", "Malay"}, {"ml", "Malayalam"}, {"mt", "Maltese"}, {"mi", "Maori"},
    {"mr", "Marathi"}, {"mo", "Moldavian"}, {"mn", "Mongolian"}, {"na", "Nauru"}, {"ne", "Nepali"},
    {"no", "Norwegian (Norsk)"}, {"oc", "Occitan"}, {"or", "Oriya"}, {"om", "Afan (Oromo)"}, {"pa", "Panjabi"},
    {"ps", "Pashto, Pushto"}, {"fa", "Persian"}, {"pl", "Polish"}, {"pt", "Portuguese"}, {"qu", "Quechua"},
    {"rm", "Rhaeto-Romance"}, {"ro", "Romanian"}, {"ru", "Russian"}, {"sm", "Samoan"}, {"sg", "Sangho"},
    {"sa", "Sanskrit"}, {"sd", "Sindhi"}, {"sh", "Serbo-Crotain"}, {"st", "Sesotho"}, {"sr", "Serbian"},
    {"tn", "Setswana"}, {"sn", "Shona"}, {"si", "Singhalese"}, {"ss", "Siswati"}, {"sk", "Slovak"},
    {"sl", "Slovenian"}, {"so", "Somali"}, {"es", "Spanish (Espanol)"}, {"su", "Sundanese"}, {"sw", "Swahili"},
    {"sv", "Svenska (Swedish)"}, {"tl", "Tagalog"}, {"tg", "Tajik"}, {"tt", "Tatar"}, {"ta", "Tamil"},
    {"te", "Telugu"}, {"th", "Thai"}, {"bo", "Tibetian"}, {"ti", "Tigrinya"}, {"to", "Tonga"},
    {"ts", "Tsonga"}, {"tr", "Turkish"}, {"tk", "Turkmen"}, {"uk", "Ukranian"}, {"ur", "Urdu"},
    {"uz", "Uzbek"}, {"vi", "Vietnamese"}, {"vo", "Volapuk"}, {"cy", "Welsh"}, {"wo", "Wolof"},
    {"jy", "Yiddish"}, {"yo", "Yoruba"}, {"xh", "Xhosa"}, {"zu", "Zulu"},
};

QString Text(BSTR b) { return QString::fromStdString(qxcom::ToUtf8(b)); }

}  // namespace

// Compares exactly, case included: "de" gives "Deutsch (German)", "DE" gives an empty string.
QString LanguageNameOfCode(const QString& code) {
  for (const LanguageRow& row : kLanguages)
    if (code == QLatin1String(row.code)) return QString::fromLatin1(row.name);
  return QString();
}

int64_t WholeMilliseconds(double ms) { return TruncatedWhole<int64_t>(ms); }

// ---- Construction -------------------------------------------------------------------------------
QXVideoFile::QXVideoFile(ProgressHandler progress) : progress_(std::move(progress)) {
  DriveRegionOf = [](const std::string& path) { return ProbeDriveRegion(path); };
  FolderOnCDROM = [](const QString& folder) { return shell::DriveKind(folder) == shell::TDriveKind::CDRom; };
  // On failure reader_ stays empty and the object lives on closed; Open and IsVideoFile then
  // return false.
  QX_CHECK(qxcom::CreateInstance(CLSID_CVideoFile3, &reader_));
  if (reader_) {
    // The callback holds this, so the destructor must disconnect the sink before the object goes.
    sink_ = new qxcom::EventSink(DIID__IVideoFile3Events, [this](DISPID id, const std::vector<VARIANT*>& args) {
      if (id != kVideoFileProcessVideoFile || args.size() < 3 || !progress_) return;
      int16_t cancel = 0;
      progress_(args[0]->lVal, args[1]->lVal, cancel);
      // The flag goes back through the event's by-reference argument, and only when the handler
      // set it; otherwise the reader's own value stands.
      if (cancel && (args[2]->vt & VT_BYREF) && args[2]->piVal) *args[2]->piVal = cancel;
    });
    if (FAILED(sink_->Connect(reader_.get()))) {
      // Without a connection only the progress calls are lost; the reader stays usable.
      sink_->Release();
      sink_ = nullptr;
    }
  }
  // A virtual call in a constructor runs this class's Reset, not an override.
  Reset();
}

QXVideoFile::~QXVideoFile() {
  // The file is closed while the reader is still held, and the sink is cut off before the reader
  // is released. An override of Close in a derived class is not reached from here.
  if (reader_) Close();
  if (sink_) {
    sink_->Disconnect();
    sink_->Release();
  }
  reader_.Reset();
}

template <class I>
qxcom::ComPtr<I> QXVideoFile::Inner() {
  qxcom::ComPtr<I> inner;
  qxcom::ComPtr<IUnknown> unknown;
  if (reader_ && SUCCEEDED(QX_CHECK(reader_->GetInternalInterface(unknown.put()))) && unknown)
    unknown->QueryInterface(qxcom::IidOf<I>(), inner.put_void());
  return inner;
}

// ---- Times and figures --------------------------------------------------------------------------
int64_t QXVideoFile::GetDuration() {
  // A result of 0 can mean a closed file or a failed read as well as a zero duration.
  double d = 0;
  if (!IsOpen() || FAILED(QX_CHECK(reader_->get_videoDuration(&d)))) return 0;
  return WholeMilliseconds(d);
}

int64_t QXVideoFile::GetVideoPosition() {
  double d = 0;
  if (!IsOpen() || FAILED(QX_CHECK(reader_->get_videoCurrentTime(&d)))) return 0;
  return WholeMilliseconds(d);
}

int64_t QXVideoFile::GetAudioPosition() {
  double d = 0;
  if (!IsOpen() || FAILED(QX_CHECK(reader_->get_audioCurrentTime(&d)))) return 0;
  return WholeMilliseconds(d);
}

int QXVideoFile::GetVideoBitrate() {
  LONG v = 0;
  if (!IsOpen() || !videoFormat_ || FAILED(QX_CHECK(videoFormat_->get_Bitrate(&v)))) return 0;
  return v;
}

// Asks the source's format on each call, so it can differ from GetWidth, which returns what
// SetVideoParams stored last.
int QXVideoFile::GetVideoWidth() {
  LONG v = 0;
  if (!IsOpen() || !videoFormat_ || FAILED(QX_CHECK(videoFormat_->get_Width(&v)))) return 0;
  return v;
}

int QXVideoFile::GetVideoHeight() {
  LONG v = 0;
  if (!IsOpen() || !videoFormat_ || FAILED(QX_CHECK(videoFormat_->get_Height(&v)))) return 0;
  return v;
}

double QXVideoFile::GetVideoFrameRate() {
  double v = 0;
  if (!IsOpen() || !videoFormat_ || FAILED(QX_CHECK(videoFormat_->get_FrameRate(&v)))) return 0;
  return v;
}

// HasAudio covers both the open test and the track count, so a silent or closed source gives 0
// without a read of audioFormat_.
int QXVideoFile::GetAudioBitrate() {
  LONG v = 0;
  if (!HasAudio() || !audioFormat_ || FAILED(QX_CHECK(audioFormat_->get_Bitrate(&v)))) return 0;
  return v;
}

int QXVideoFile::GetAudioSampleRate() {
  LONG v = 0;
  if (!HasAudio() || !audioFormat_ || FAILED(QX_CHECK(audioFormat_->get_SampleRate(&v)))) return 0;
  return v;
}

int QXVideoFile::GetAudioChannels() {
  LONG v = 0;
  if (!HasAudio() || !audioFormat_ || FAILED(QX_CHECK(audioFormat_->get_Channels(&v)))) return 0;
  return v;
}

int64_t QXVideoFile::GetAudioDuration() {
  double d = 0;
  if (!HasAudio() || FAILED(QX_CHECK(reader_->get_audioDuration(&d)))) return 0;
  return WholeMilliseconds(d);
}

QString QXVideoFile::GetVideoCodecName() {
  qxcom::Bstr name;
  if (!IsOpen() || !videoFormat_ || FAILED(QX_CHECK(videoFormat_->get_CodecName(name.out())))) return QString();
  return Text(name.get());
}

QString QXVideoFile::GetAudioCodecName() {
  qxcom::Bstr name;
  if (!HasAudio() || !audioFormat_ || FAILED(QX_CHECK(audioFormat_->get_CodecName(name.out())))) return QString();
  return Text(name.get());
}

bool QXVideoFile::HasAudio() {
  LONG n = 0;
  return IsOpen() && SUCCEEDED(QX_CHECK(reader_->get_audioTracksCount(&n))) && n > 0;
}

bool QXVideoFile::HasVideo() {
  LONG n = 0;
  return IsOpen() && SUCCEEDED(QX_CHECK(reader_->get_videoTracksCount(&n))) && n > 0;
}

QString QXVideoFile::GetAudioLanguageName() {
  // The code is read through IDVDFile3, so other kinds of source give an empty name.
  if (!IsOpen() || !HasAudio() || VideoFileType != QX_FILE_DVD) return QString();
  qxcom::ComPtr<IDVDFile3> dvd = Inner<IDVDFile3>();
  LONG code = 0;
  if (!dvd || FAILED(QX_CHECK(dvd->get_audioLanguageCode(&code)))) return QString();
  // The code packs two letters, the first in the higher byte: 0x656E splits into 0x65 'e' and 0x6E
  // 'n', and "en" gives "English".
  const char letters[2] = {static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
  return LanguageNameOfCode(QString::fromLatin1(letters, 2));
}

// ---- Open and close -----------------------------------------------------------------------------
void QXVideoFile::Reset() {
  FileName.clear();
  VideoFileType = -1;
  storedChannels_ = storedSampleRate_ = storedWidth_ = storedHeight_ = 0;
  storedFrameRate_ = 0;
  storedAspectX_ = storedAspectY_ = 0;
  // IsProtected depends on this value, so it turns false after a Close or Reset.
  OpenResult = S_OK;
}

void QXVideoFile::Close() {
  if (IsOpen()) {
    // The format interfaces are let go before the reader closes the file they came from.
    videoFormat_.Reset();
    audioFormat_.Reset();
    if (reader_) reader_->CloseFile();
  }
  Reset();
}

bool QXVideoFile::Open(const QString& path) {
  // The former file is gone even when the new one is then refused.
  Close();
  OpenResult = S_OK;
  if (!reader_) return false;
  OpenResult = reader_->OpenFile(qxcom::Bstr::FromUtf8(path.toStdString()).get());
  if (OpenResult == S_OK) {
    LONG type = -1;
    QX_CHECK(reader_->get_VideoFileType(&type));
    VideoFileType = type;
    if (!IsIndexed()) {
      // Without a handler the answer stays true and indexing is switched on. FileName is still
      // empty here, so a handler cannot learn the path from it.
      bool answer = true;
      if (OnIndexingConfirm) OnIndexingConfirm(answer);
      if (answer) {
        if (qxcom::ComPtr<IWMVFile3> wmv = Inner<IWMVFile3>()) wmv->put_IndexingEnabled(VARIANT_TRUE);
      }
    }
  } else if (OpenResult != QX_E_PROTECTED_DVD) {
    // The failure may come from a region mismatch. CheckRegions can open the file again and
    // rewrite OpenResult, which is why the result is tested afresh below. A protected DVD gets no
    // second try.
    CheckRegions(path);
  }
  if (OpenResult != S_OK) {
    // Reset is not called here, so OpenResult keeps the failure for IsProtected and the caller.
    VideoFileType = -1;
    return false;
  }
  FileName = path;
  qxcom::ComPtr<IUnknown> video;
  QX_CHECK(reader_->get_videoFormat(video.put()));
  if (video) video->QueryInterface(IID_IQXVideoFormat, videoFormat_.put_void());
  if (!videoFormat_) return RefuseOpened();
  double rate = 0;
  LONG height = 0, width = 0;
  QX_CHECK(videoFormat_->get_FrameRate(&rate));
  QX_CHECK(videoFormat_->get_Height(&height));
  QX_CHECK(videoFormat_->get_Width(&width));
  // Needs VideoFileType to be set already, since SetVideoParams refuses a closed source.
  SetVideoParams(width, height, rate);
  LONG tracks = 0;
  QX_CHECK(reader_->get_audioTracksCount(&tracks));
  qxcom::ComPtr<IUnknown> audio;
  if (tracks > 0) QX_CHECK(reader_->get_audioFormat(audio.put()));
  // A source without audio still opens, with the stored rate and channels at 0. An audio format
  // that lacks IQXAudioFormat, by contrast, refuses the whole file.
  if (tracks == 0 || !audio) return true;
  if (FAILED(audio->QueryInterface(IID_IQXAudioFormat, audioFormat_.put_void())) || !audioFormat_)
    return RefuseOpened();
  LONG channels = 0, sampleRate = 0;
  QX_CHECK(audioFormat_->get_Channels(&channels));
  QX_CHECK(audioFormat_->get_SampleRate(&sampleRate));
  SetAudioParams(sampleRate, channels);
  return true;
}

bool QXVideoFile::RefuseOpened() {
  videoFormat_.Reset();
  audioFormat_.Reset();
  if (reader_) reader_->CloseFile();
  // Puts OpenResult back to S_OK, so after such a refusal Open's false is the only sign of it.
  Reset();
  return false;
}

// A disc that failed to open on a CD-ROM drive: when its regions do not meet the drive's, the
// handler may ask for a second open.
void QXVideoFile::CheckRegions(const QString& path) {
  if (!FolderOnCDROM || !FolderOnCDROM(QFileInfo(path).absolutePath())) return;
  qxcom::ComPtr<IDVDFile3> dvd = Inner<IDVDFile3>();
  if (!dvd) return;
  const uint8_t driveMask = DriveRegionOf ? DriveRegionOf(path.toStdString()) : 0;
  // In both masks a clear bit allows a region, so they are inverted; the drive's top two bits are
  // always set. Drive mask 0xFE gives 0xC1 and disc mask 0xFD gives 0x02: no common bit, so the
  // handler is asked. Disc mask 0xFE gives 0x01, which meets 0xC1, and the failure stands without
  // a question.
  const uint8_t driveRegions = static_cast<uint8_t>(~driveMask | 0xC0);
  LONG discMask = 0;
  QX_CHECK(dvd->get_DVDRegionMask(&discMask));
  const uint8_t discRegions = static_cast<uint8_t>(~(discMask & 0xFF));
  // Released before the handler runs and the reader opens the file again.
  dvd.Reset();
  if ((driveRegions & discRegions) != 0) return;
  bool answer = false;
  QString drive = QString::fromStdString(DeviceOfPath(path.toStdString()));
  if (OnRegionMismatch) OnRegionMismatch(this, drive, driveRegions, discRegions, answer);
  if (!answer) return;
  // The outcome reaches Open through OpenResult and VideoFileType; there is no third try.
  OpenResult = reader_->OpenFile(qxcom::Bstr::FromUtf8(path.toStdString()).get());
  if (OpenResult == S_OK) {
    LONG type = -1;
    QX_CHECK(reader_->get_VideoFileType(&type));
    VideoFileType = type;
  }
}

// ---- Settings of the source -----------------------------------------------------------------------
bool QXVideoFile::SetVideoParams(int width, int height, double frameRate) {
  if (VideoFileType == -1) return false;
  storedWidth_ = width;
  storedHeight_ = height;
  storedFrameRate_ = frameRate;
  return true;
}

bool QXVideoFile::SetAudioParams(int sampleRate, int channels) {
  if (VideoFileType == -1) return false;
  // Rates below 6000 become 44100 and channel counts below 1 become 2: (0, 0) stores 44100 and 2,
  // while (8000, 1) is kept.
  storedSampleRate_ = sampleRate < 6000 ? 44100 : sampleRate;
  storedChannels_ = channels <= 0 ? 2 : channels;
  return true;
}

bool QXVideoFile::SetAspectX(int x) {
  // The value is stored only once the format accepts it. Open does not fill in the stored aspect,
  // so GetAspectX gives 0 until this succeeds.
  if (!IsOpen() || !videoFormat_ || FAILED(videoFormat_->put_AspectRatioX(x))) return false;
  storedAspectX_ = x;
  return true;
}

bool QXVideoFile::SetAspectY(int y) {
  if (!IsOpen() || !videoFormat_ || FAILED(videoFormat_->put_AspectRatioY(y))) return false;
  storedAspectY_ = y;
  return true;
}

void QXVideoFile::Seek(double ms) {
  if (ms < 0 || !IsOpen()) return;
  double duration = 0;
  // Targets past the end are dropped, not clamped: with a duration of 5000, 5000 seeks and 5001
  // does nothing.
  if (SUCCEEDED(QX_CHECK(reader_->get_videoDuration(&duration))) && duration >= ms) reader_->Seek(ms);
}

bool QXVideoFile::IsIndexed() {
  if (VideoFileType != QX_FILE_WINDOWS_MEDIA) return true;
  qxcom::ComPtr<IWMVFile3> wmv = Inner<IWMVFile3>();
  VARIANT_BOOL on = VARIANT_TRUE;
  // False only when a Windows Media source reports indexing as off; a missing interface or a
  // failed read counts as indexed, so Open does not ask.
  return !wmv || FAILED(QX_CHECK(wmv->get_IndexingEnabled(&on))) || on != VARIANT_FALSE;
}

bool QXVideoFile::IsSeekEnabled() {
  VARIANT_BOOL on = VARIANT_FALSE;
  return reader_ && SUCCEEDED(QX_CHECK(reader_->get_SeekEnabled(&on))) && on != VARIANT_FALSE;
}

bool QXVideoFile::IsDVDFile() const {
  if (!IsOpen()) return false;
  // Goes by the extension in any case, not by VideoFileType: "VTS_01_1.VOB" counts.
  const QString ext = QFileInfo(FileName).suffix().toLower();
  return ext == "vob" || ext == "ifo";
}

bool QXVideoFile::IsOnCDROM() const {
  return IsOpen() && FolderOnCDROM && FolderOnCDROM(QFileInfo(FileName).absolutePath());
}

bool QXVideoFile::IsVideoFile(const QString& path) {
  if (!reader_) return false;
  LONG type = 0;
  // Asks about the path without changing this object's state. The result bypasses QX_CHECK, so an
  // unknown file is simply false and raises no report.
  return reader_->GetFileType(qxcom::Bstr::FromUtf8(path.toStdString()).get(), &type) == S_OK && type != 0;
}

int QXVideoFile::GetAudioTrackCount() {
  LONG n = 0;
  if (!IsOpen() || FAILED(QX_CHECK(reader_->get_audioTracksCount(&n)))) return 0;
  return n;
}

int QXVideoFile::GetAudioTrack() {
  LONG n = 0;
  if (!IsOpen() || FAILED(QX_CHECK(reader_->get_audioTrackNumber(&n)))) return 0;
  return n;
}

bool QXVideoFile::SetAudioTrack(int index) {
  // Tracks count from 0. Choosing the current track returns false, just as a bad index does.
  if (!IsOpen() || index < 0 || index >= GetAudioTrackCount() || index == GetAudioTrack()) return false;
  reader_->put_audioTrackNumber(index);
  // Fetched anew so that the format getters describe the chosen track; if that fails, audioFormat_
  // stays empty and they give 0 or an empty name.
  audioFormat_.Reset();
  qxcom::ComPtr<IUnknown> audio;
  QX_CHECK(reader_->get_audioFormat(audio.put()));
  return audio && SUCCEEDED(audio->QueryInterface(IID_IQXAudioFormat, audioFormat_.put_void())) && audioFormat_;
}

int QXVideoFile::GetAspectRatioX() {
  LONG v = 0;
  // Here -1 means no open video format, while 0 can come from a failed read.
  if (!IsOpen() || !videoFormat_) return -1;
  return FAILED(QX_CHECK(videoFormat_->get_AspectRatioX(&v))) ? 0 : v;
}

int QXVideoFile::GetAspectRatioY() {
  LONG v = 0;
  if (!IsOpen() || !videoFormat_) return -1;
  return FAILED(QX_CHECK(videoFormat_->get_AspectRatioY(&v))) ? 0 : v;
}

int64_t QXVideoFile::GetFileSize() {
  if (!IsOpen()) return 0;
  if (VideoFileType == QX_FILE_DVD) {
    // A DVD's size comes from the reader, not from the length of the one file in FileName; a
    // variant of an unexpected type gives 0.
    qxcom::Variant size;
    if (FAILED(QX_CHECK(reader_->GetAddParam(qxcom::Bstr(u"TSSize").get(), &size)))) return 0;
    // The variant's 8-byte payload is the size, whatever integer type it is marked as.
    return size.vt == VT_I8 || size.vt == VT_UI8 ? size.llVal : (size.vt == VT_I4 ? size.lVal : 0);
  }
  return OrbUTILS::FileSize(FileName.toStdString());
}

}  // namespace orb
