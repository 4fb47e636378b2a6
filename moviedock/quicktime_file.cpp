/*
 * Implements a COM object that either reads a QuickTime-family movie through movie_ or writes one
 * through writer_, with both sides sharing the selected video, audio and data track numbers. To
 * read, OpenFile loads the movie and selects its first entries, ReadVideo and ReadAudio pull from
 * the selected tracks, and Seek moves video, audio and text together. To write, the file type,
 * track numbers and formats are put first, then CreateVideoFile checks the encoders and opens the
 * output, WriteVideo and WriteAudio feed the tracks, and CloseFile finishes the file. Methods call
 * one another with lock_ held, so the lock must be re-entrant.
 */
#include "quicktime_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "reader/atoms.h"
#include "reader/text_track.h"
#include "qx/family_codecs.h"
#include "qxcom/picture.h"

namespace moviedock {

using qxcom::ComPtr;
using QTReader::FourCC;
using QTReader::IQTTrack;

namespace {

// VARIANT_TRUE is -1, not 1, so a bool cast straight to VARIANT_BOOL would fail a caller's
// comparison with VARIANT_TRUE.
constexpr VARIANT_BOOL Vb(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }
// The encoder's usual quality for the cover picture.
constexpr int kCoverJpegQuality = 75;

// Hands an object out as IUnknown with the reference it carries.
template <class I>
void HandOut(ComPtr<I> object, IUnknown** out) {
  *out = object ? static_cast<IUnknown*>(object.Detach()) : nullptr;
}

// The formats a file of each type can be written with.
struct AvailableFormats {
  // Four-character codes here, integer format tags below. The order in both lists is the index
  // callers pass to get_availableVideoFormat and get_availableAudioFormat, so moving an entry
  // changes what an index means.
  std::vector<ULONG> video;
  std::vector<LONG> audio;
};

// Returns false for an unknown type and leaves out untouched. put_FileType relies on the return
// value to refuse the type, and RebuildAvailableFormats relies on the untouched lists staying
// empty. Type 11 gives five video and seven audio entries, type 53 one of each.
bool FormatsFor(LONG fileType, AvailableFormats* out) {
  const ULONG mp4v = FourCC("mp4v"), avc1 = FourCC("avc1"), h263 = FourCC("h263");
  switch (fileType) {
    case 11:
      *out = {{mp4v, avc1, h263, FourCC("SVQ1"), FourCC("jpeg")}, {1, 6, 7, 3017, 85, 41222, 310}};
      return true;
    case 21: case 22: case 23: case 24: case 25:
      *out = {{mp4v, h263}, {41222, 310}};
      return true;
    case 31: *out = {{mp4v}, {41222}}; return true;
    case 32: *out = {{mp4v, avc1}, {41222}}; return true;
    // The same two codecs as type 32 in the other order: index 0 is avc1 here but mp4v there.
    case 41: case 51: case 52: *out = {{avc1, mp4v}, {41222}}; return true;
    case 53: *out = {{avc1}, {41222}}; return true;
    default: return false;
  }
}

// Makes a new format object with starting settings for one code, so a caller may change what it
// gets without affecting the next request. The result is empty when the format's class cannot be
// created, and HandOut passes that on as a null pointer. The code must be one that FormatsFor
// lists, since the last branch takes whatever the earlier ones do not match.
ComPtr<IUnknown> NewVideoFormat(ULONG code, LONG fileType) {
  if (code == FourCC("mp4v")) {
    ComPtr<IQXMPEG4VideoFormat> f;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXMPEG4VideoFormat, &f))) return {};
    f->put_fccHandler(code);
    f->put_InternalCodecType(1);
    f->put_ProfileLevel(0);
    f->put_UseBVOP(VARIANT_FALSE);
    f->put_GlobalMotionCompensation(VARIANT_FALSE);
    f->put_MotionSearchType(6);
    f->put_QuantizationType(0);
    f->put_Bitrate(1200000);
    return f.As<IUnknown>();
  }
  if (code == FourCC("avc1")) {
    ComPtr<IQXH264VideoFormat> f;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &f))) return {};
    f->put_fccHandler(code);
    f->put_InternalCodecType(8);
    // The file type matters only to this codec: type 41 starts at a lower bit rate, and type 51
    // gets the restricted settings below.
    f->put_Bitrate(fileType == 41 ? 712000 : 1200000);
    f->put_BVOPMaxFrames(0);
    f->put_DCT8x8(VARIANT_FALSE);
    f->put_AppleCompatible(VARIANT_TRUE);
    // Type 51 fixes the picture at 320 by 240 and switches off sub-partitions and CABAC. For the
    // other types these properties stay at whatever the new format object starts with.
    if (fileType == 51) {
      f->put_Width(320);
      f->put_Height(240);
      f->put_PSub16x16(VARIANT_FALSE);
      f->put_PSub8x8(VARIANT_FALSE);
      f->put_BSub16x16(VARIANT_FALSE);
      f->put_Cabac(VARIANT_FALSE);
      f->put_LevelIDC(13);
    }
    return f.As<IUnknown>();
  }
  if (code == FourCC("h263")) {
    ComPtr<IQXH263VideoFormat> f;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXH263VideoFormat, &f))) return {};
    f->put_fccHandler(code);
    f->put_InternalCodecType(4);
    f->put_Bitrate(920000);
    f->put_Distance_I_I(1);
    f->put_Distance_I_P(0);
    f->put_Distance_MB(0);
    f->put_RateControlMethod(1);
    f->put_SyncGOBsPerFrame(1);
    f->put_UMVMode(1);
    return f.As<IUnknown>();
  }
  // Of the codes in FormatsFor only SVQ1 and jpeg get this far, so the else branch below means
  // jpeg. A code added to those lists without a branch of its own would silently take the jpeg
  // settings.
  ComPtr<IQXMPEGsVideoFormat> f;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXMPEGsVideoFormat, &f))) return {};
  f->put_fccHandler(code);
  if (code == FourCC("SVQ1")) {
    f->put_InternalCodecType(258);
    f->put_Bitrate(920000);
  } else {
    f->put_InternalCodecType(261);
    f->put_Bitrate(920000);
    f->put_QScale(10.0);
    qxcom::Bstr name(u"StreamType");
    f->SetAddParam(name.get(), qxcom::Variant(int32_t{1}));
  }
  return f.As<IUnknown>();
}

// Tags 85 and 41222 have format classes of their own, with presets. Any other tag, such as 1 or
// 310, becomes a general audio format on which only the tag is set, leaving the caller to fill in
// the rest.
ComPtr<IUnknown> NewAudioFormat(LONG tag) {
  if (tag == 85) {
    ComPtr<IQXMPEG3AudioFormat> f;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXMPEG3AudioFormat, &f))) return {};
    f->put_VBRCodingMethod(-1);
    f->put_BitReservoir(VARIANT_FALSE);
    f->put_BlockTypeControl(VARIANT_TRUE);
    f->put_ShortBlocks(VARIANT_FALSE);
    f->put_StrictISOCompliance(VARIANT_TRUE);
    f->put_WritingVBRHeader(VARIANT_FALSE);
    return f.As<IUnknown>();
  }
  if (tag == 41222) {
    ComPtr<IQXMPEG4AudioFormat> f;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXMPEG4AudioFormat, &f))) return {};
    f->put_ProfileLevel(2);
    return f.As<IUnknown>();
  }
  ComPtr<IQXAudioFormat> f;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXAudioFormat, &f))) return {};
  f->put_FormatTag(tag);
  return f.As<IUnknown>();
}

}  // namespace

CQuickTimeFile3::CQuickTimeFile3() = default;

// ---- track selection --------------------------------------------------------------------------
LONG CQuickTimeFile3::VideoIndexSpace() const {
  // With two or more video tracks, index 0 is an extra entry standing for the longest track, and
  // the real tracks move up by one. No tracks give 0, one track gives 1 and three tracks give 4.
  if (!movie_) return 0;
  const auto n = static_cast<LONG>(movie_->VideoTracks().size());
  return n >= 2 ? n + 1 : n;
}

// Turns a video index into a track by the numbering of VideoIndexSpace; the two must change
// together, because put_videoTrackNumber checks against that count. With three tracks, 0 gives the
// longest, 1 to 3 give list[0] to list[2], and 4 gives null. The pointer is borrowed from movie_
// and dies with it.
IQTTrack* CQuickTimeFile3::VideoEntry(LONG index) const {
  if (!movie_ || index < 0) return nullptr;
  auto& list = movie_->VideoTracks();
  const auto n = static_cast<LONG>(list.size());
  if (n == 1) return index == 0 ? list[0].get() : nullptr;
  if (n >= 2) {
    if (index == 0) return list[static_cast<size_t>(movie_->LongestVideoIndex())].get();
    if (index <= n) return list[static_cast<size_t>(index - 1)].get();
  }
  return nullptr;
}

// Null stands for no open movie, no selection and a number out of range alike, so callers need to
// test only the pointer. Audio numbers have no extra entry for the longest track: 0 is simply the
// first one.
IQTTrack* CQuickTimeFile3::SelectedAudio() const {
  if (!movie_ || audioTrackNumber_ < 0) return nullptr;
  auto& list = movie_->AudioTracks();
  return static_cast<size_t>(audioTrackNumber_) < list.size() ? list[static_cast<size_t>(audioTrackNumber_)].get()
                                                                : nullptr;
}

QTReader::CQTTextTrack* CQuickTimeFile3::TextTrack(LONG index) const {
  if (!movie_) return nullptr;
  auto& list = movie_->TextTracks();
  // The cast turns a negative index into a huge one, so this single test covers both ends. The
  // unselected number -1 becomes 4294967295 and yields null.
  if (static_cast<ULONG>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)]->Text();
}

IQTTrack* CQuickTimeFile3::SelectedText() const { return TextTrack(dataTrackNumber_); }

// ---- open and close ---------------------------------------------------------------------------
HRESULT CQuickTimeFile3::get_Status(LONG* value) {
  // Reading is tested before writing, and a writer that has tracks and formats but no open output
  // still counts as idle.
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = Reading() ? QX_MOVIE_READING : Writing() ? QX_MOVIE_WRITING : QX_MOVIE_IDLE;
  return S_OK;
}

HRESULT CQuickTimeFile3::OpenFile(BSTR fileName) {
  Lock lock(lock_);
  if (formatPuts_ > 0) return S_FALSE;  // called from a format being put (see formatPuts_)
  // Closing first finishes a file being written and sets the track numbers to -1 and the file type
  // to its default. A failed open below therefore leaves the object idle with nothing selected.
  static_cast<IQuickTimeFile3*>(this)->CloseFile();
  movie_.reset(new (std::nothrow) QTReader::CQTMovie());
  if (!movie_) return S_FALSE;
  const QTReader::OpenResult result = movie_->Open(qxcom::ToUtf8(fileName), editListEnabled_);
  if (result != QTReader::OpenResult::Opened) {
    movie_.reset();
    return result == QTReader::OpenResult::Protected ? QX_E_PROTECTED_CONTENT : QX_E_NOT_QUICKTIME;
  }
  // Index 0 is valid for any movie with video: its only track, or the longest of several. Text
  // starts unselected, so no subtitles are drawn until a data track number is put.
  videoTrackNumber_ = VideoIndexSpace() > 0 ? 0 : -1;
  audioTrackNumber_ = movie_->AudioTracks().empty() ? -1 : 0;
  dataTrackNumber_ = -1;
  return S_OK;
}

// Starts a throwaway codec for each uncompressed video track to learn whether its format can be
// encoded at all. A track without a format fails the check even when it is compressed. Results are
// compared with S_OK itself, so a codec answering S_FALSE counts as a refusal.
bool CQuickTimeFile3::CheckVideoEncoders() {
  for (size_t i = 0; i < writer_.VideoCount(); ++i) {
    QTWriter::CQTVideoTrack* track = writer_.VideoTrack(static_cast<LONG>(i), false);
    if (!track->Format()) return false;
    // Samples of a compressed track are stored as they come and never meet an encoder.
    if (track->Compressed()) continue;
    ComPtr<IQXVideoCodec> codec;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoCodec, &codec)) || !codec ||
        codec->SetFormat(track->Format()) != S_OK || codec->Start() != S_OK)
      return false;
  }
  return true;
}

// Does nothing while a movie is open or another file is being written. The encoders are checked
// before the writer opens, so an unusable format is refused before the output is touched. The file
// type is handed over here, so it has to be put before this call.
HRESULT CQuickTimeFile3::CreateVideoFile(BSTR fileName) {
  Lock lock(lock_);
  if (Reading() || Writing()) return S_FALSE;
  if (!CheckVideoEncoders()) return QX_E_CANNOT_CREATE_FILE;
  return writer_.Open(qxcom::ToUtf8(fileName), fileType_) ? S_OK : S_FALSE;
}

// Having nothing to finish counts as success. The writer is reset either way, because tracks may
// have been set up by format puts without any file being created, and they must not carry over
// into the next file.
bool CQuickTimeFile3::FinishWriting() {
  const bool ok = !Writing() || writer_.Finish();
  writer_.Reset();
  return ok;
}

// Finishes a file whose owner released the object without calling CloseFile. A failure cannot be
// reported from here, so a caller who needs the result must call CloseFile.
CQuickTimeFile3::~CQuickTimeFile3() { FinishWriting(); }

// Ends reading or writing and returns the object to its starting state: no tracks selected,
// default file type, metadata off. The error is returned only when a file being written could not
// be finished; closing an idle object succeeds. The subtitle, edit list and seek mode settings are
// kept for the next file.
HRESULT CQuickTimeFile3::CloseFile() {
  Lock lock(lock_);
  if (formatPuts_ > 0) return S_FALSE;  // called from a format being put (see formatPuts_)
  movie_.reset();
  const bool written = FinishWriting();
  writer_.SetMetadataEnabled(false);
  videoTrackNumber_ = audioTrackNumber_ = dataTrackNumber_ = -1;
  fileType_ = QX_MOVIE_DEFAULT;
  return written ? S_OK : QX_E_CANNOT_CREATE_FILE;
}

// Unknown names are ignored and still return S_OK. DrawSP and EditListEnabled are kept in the
// object, so they may be set before a file is opened and last across files.
HRESULT CQuickTimeFile3::SetAddParam(BSTR name, VARIANT value) {
  Lock lock(lock_);
  const std::u16string_view n = qxcom::View(name);
  if (n == u"DrawSP") {
    drawSubtitles_ = QTReader::VariantTruth(value);
  } else if (n == u"EditListEnabled") {
    editListEnabled_ = QTReader::VariantTruth(value);
    // A movie already open is told at once; later ones get the setting through OpenFile.
    if (movie_) movie_->SetEditListEnabled(editListEnabled_);
  }
  else if (n.starts_with(u"AudioCompress::")) {
    // The prefix is 15 characters long, so substr(15) leaves just the parameter's own name. The
    // audio track must already exist, because false keeps the writer from making one; with no such
    // track the value is dropped.
    if (QTWriter::CQTAudioTrack* track = writer_.AudioTrack(audioTrackNumber_, false))
      track->SetParam(std::u16string(n.substr(15)), value);
  }
  return S_OK;
}

HRESULT CQuickTimeFile3::GetAddParam(BSTR name, VARIANT* value) {
  Lock lock(lock_);
  // "DroppedTexts": how many timed texts the open movie left out, its texts being too many to
  // keep (the other tracks read as usual). Any other name leaves the value as it is.
  if (value && Reading() && qxcom::View(name) == u"DroppedTexts") {
    // Clears first, so that a string or object the caller left in the variant is released rather
    // than overwritten. The count is then capped at INT32_MAX to fit the signed 32-bit VT_I4.
    VariantClear(value);
    value->vt = VT_I4;
    value->lVal = static_cast<int32_t>(std::min<uint64_t>(movie_->DroppedTexts(), INT32_MAX));
  }
  return S_OK;
}

// ---- reading ----------------------------------------------------------------------------------
HRESULT CQuickTimeFile3::ReadVideo(IUnknown** pVideo) {
  Lock lock(lock_);
  if (!pVideo) return E_POINTER;
  *pVideo = nullptr;
  IQTTrack* track = SelectedVideo();
  if (!track || !track->Video()) return S_FALSE;
  ComPtr<IQXMediaData> frame;
  // A sample that cannot be read in full is a damaged file, not its end.
  if (!track->Video()->ReadFrame(&frame)) return QX_E_NOT_QUICKTIME;
  // Subtitles need both DrawSP and a selected data track. They are drawn before the frame is
  // handed out; a read that succeeds without a frame skips this and returns S_OK with a null
  // pointer.
  if (frame && drawSubtitles_) {
    if (QTReader::CQTTextTrack* text = TextTrack(dataTrackNumber_)) text->Draw(frame.get());
  }
  HandOut(frame, pVideo);
  return S_OK;
}

HRESULT CQuickTimeFile3::ReadAudio(double Duration, IUnknown** pAudio) {
  Lock lock(lock_);
  if (!pAudio) return E_POINTER;
  *pAudio = nullptr;
  IQTTrack* track = SelectedAudio();
  if (!track || !track->Audio()) return S_FALSE;
  ComPtr<IQXAudioData> block;
  if (!track->Audio()->Read(Duration, &block)) return S_FALSE;
  HandOut(block, pAudio);
  return S_OK;
}

HRESULT CQuickTimeFile3::ReadAudioSamples(LONG nSamples, IUnknown** pAudio) {
  Lock lock(lock_);
  IQTTrack* track = SelectedAudio();
  // The rate is a divisor below, so a track without a positive rate is turned away here. The null
  // check on pAudio is repeated because this path never reaches ReadAudio.
  if (!track || !track->Audio() || track->Audio()->SampleRate() <= 0) {
    if (pAudio) *pAudio = nullptr;
    return pAudio ? S_FALSE : E_POINTER;
  }
  // Converts the sample count to milliseconds: 1024 samples at 44100 Hz ask ReadAudio for about
  // 23.22 ms.
  return ReadAudio(static_cast<double>(nSamples) * 1000.0 / track->Audio()->SampleRate(), pAudio);
}

HRESULT CQuickTimeFile3::ReadData(IUnknown** pData) {
  Lock lock(lock_);
  if (pData) *pData = nullptr;
  return S_OK;
}

// S_FALSE covers every refusal: no file being written, no such track, a null sample, or a sample
// the track does not accept. The track is looked up without creating it, so a format must have
// been put for this number first.
HRESULT CQuickTimeFile3::WriteVideo(IUnknown* pVideo) {
  Lock lock(lock_);
  QTWriter::CQTVideoTrack* track = Writing() ? writer_.VideoTrack(videoTrackNumber_, false) : nullptr;
  return track && pVideo && track->Write(pVideo) ? S_OK : S_FALSE;
}

HRESULT CQuickTimeFile3::WriteAudio(IUnknown* pAudio) {
  Lock lock(lock_);
  QTWriter::CQTAudioTrack* track = Writing() ? writer_.AudioTrack(audioTrackNumber_, false) : nullptr;
  return track && pAudio && track->Write(pAudio) ? S_OK : S_FALSE;
}
HRESULT CQuickTimeFile3::WriteData(IUnknown*) { return S_OK; }

HRESULT CQuickTimeFile3::get_SeekEnabled(VARIANT_BOOL* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = VARIANT_TRUE;
  return S_OK;
}

HRESULT CQuickTimeFile3::get_SeekMode(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = seekMode_;
  return S_OK;
}

HRESULT CQuickTimeFile3::put_SeekMode(LONG value) {
  Lock lock(lock_);
  seekMode_ = value;
  return S_OK;
}

HRESULT CQuickTimeFile3::Seek(double nVal) {
  Lock lock(lock_);
  if (!Reading()) return S_FALSE;
  // All video tracks move, not just the selected one, so changing the track number afterwards
  // continues from the same place.
  for (auto& t : movie_->VideoTracks())
    if (t->Video()) t->Video()->Seek(nVal, seekMode_);
  double time = nVal;
  // In a non-zero seek mode the video may settle at another time than the one asked for, and sound
  // and text then follow it. If a seek to 5000 puts the selected video at 4800, the others seek to
  // 4800. This must run after the video loop, since it reads the new position. In mode 0 they go
  // to the requested time.
  if (seekMode_ != 0)
    if (IQTTrack* video = SelectedVideo()) time = video->CurrentTime();
  for (auto& t : movie_->AudioTracks())
    if (t->Audio()) t->Audio()->Seek(time);
  for (auto& t : movie_->TextTracks()) {
    if (QTReader::CQTTextTrack* text = t->Text()) text->Reposition(text->KeyFrameSearch(time, 0));
  }
  return S_OK;
}

HRESULT CQuickTimeFile3::SkipVideo(double nVal) {
  Lock lock(lock_);
  IQTTrack* track = SelectedVideo();
  if (!track || !track->Video()) return S_FALSE;
  // A skip of 0.01 or less, negative values included, moves nothing but still succeeds.
  if (nVal > 0.01) track->Video()->Skip(nVal);
  return S_OK;
}

HRESULT CQuickTimeFile3::SkipAudio(double nVal) {
  Lock lock(lock_);
  IQTTrack* track = SelectedAudio();
  if (!track || !track->Audio()) return S_FALSE;
  track->Audio()->Skip(nVal);
  return S_OK;
}

HRESULT CQuickTimeFile3::SkipData(double) {
  Lock lock(lock_);
  return S_OK;
}

HRESULT CQuickTimeFile3::get_CompressedVideo(VARIANT_BOOL* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = VARIANT_FALSE;
  if (!Reading()) {
    // Before and during writing the answer comes from the writer's track, looked up without
    // creating it. If there is none, the value stays VARIANT_FALSE and the call still succeeds.
    if (QTWriter::CQTVideoTrack* track = writer_.VideoTrack(videoTrackNumber_, false)) *value = Vb(track->Compressed());
    return S_OK;
  }
  IQTTrack* track = SelectedVideo();
  if (!track || !track->Video()) return S_FALSE;
  *value = Vb(track->Video()->IsCompressed());
  return S_OK;
}

HRESULT CQuickTimeFile3::put_CompressedVideo(VARIANT_BOOL value) {
  Lock lock(lock_);
  if (!Reading()) {
    // Unlike the getter, this creates the track, so compression can be chosen before a format is
    // put. With nothing selected it uses track 0 but leaves videoTrackNumber_ as it is, where
    // put_videoFormat would change it to 0.
    QTWriter::CQTVideoTrack* track = writer_.VideoTrack(videoTrackNumber_ < 0 ? 0 : videoTrackNumber_, true);
    if (!track || !track->SetCompressed(value != VARIANT_FALSE)) return S_FALSE;
    return S_OK;
  }
  IQTTrack* track = SelectedVideo();
  if (!track || !track->Video() || !track->Video()->SetCompressed(value != VARIANT_FALSE)) return S_FALSE;
  return S_OK;
}

HRESULT CQuickTimeFile3::get_CompressedAudio(VARIANT_BOOL* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = VARIANT_FALSE;
  return S_OK;
}

HRESULT CQuickTimeFile3::put_CompressedAudio(VARIANT_BOOL value) {
  Lock lock(lock_);
  // Sound is only handed out uncompressed, so asking for that while reading is the one request
  // accepted.
  return Reading() && value == VARIANT_FALSE ? S_OK : E_NOTIMPL;
}

HRESULT CQuickTimeFile3::get_CompressedData(VARIANT_BOOL*) {
  Lock lock(lock_);
  return S_OK;
}
HRESULT CQuickTimeFile3::put_CompressedData(VARIANT_BOOL) {
  Lock lock(lock_);
  return S_OK;
}

HRESULT CQuickTimeFile3::get_videoFormat(IUnknown** value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!Reading()) {
    QTWriter::CQTVideoTrack* track = writer_.VideoTrack(videoTrackNumber_, false);
    if (!track || !track->Format()) return S_FALSE;
    // Held for the call: the format's QueryInterface may close the file, which frees the track
    // and its reference.
    const ComPtr<IQXVideoFormat> format = track->Format();
    format->QueryInterface(value);
    return S_OK;
  }
  // With no track selected the pointer stays null and the call still returns S_OK, while the
  // writer's side above answers S_FALSE when it has no format.
  if (IQTTrack* track = SelectedVideo()) HandOut(track->GetFormat(), value);
  return S_OK;
}

HRESULT CQuickTimeFile3::get_audioFormat(IUnknown** value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!Reading()) {
    QTWriter::CQTAudioTrack* track = writer_.AudioTrack(audioTrackNumber_, false);
    if (!track || !track->Format()) return S_FALSE;
    // Held for the call: the format's QueryInterface may close the file, which frees the track
    // and its reference.
    const ComPtr<IQXAudioFormat> format = track->Format();
    format->QueryInterface(value);
    return S_OK;
  }
  if (IQTTrack* track = SelectedAudio()) HandOut(track->GetFormat(), value);
  return S_OK;
}

namespace {
// A format put while not reading: track -1 becomes 0, the tracks up to the number are made and
// the format goes to that track, unless samples have reached it (its description is written).
template <class MakeTrack>
HRESULT PutWriterFormat(bool reading, LONG* number, MakeTrack make, IUnknown* value) {
  if (reading) return S_FALSE;
  // Stored through the pointer so that the selection itself moves to track 0, and the write calls
  // that follow find the track made here.
  if (*number == -1) *number = 0;
  auto* track = make(*number);
  if (!track || track->Started()) return S_FALSE;
  track->SetFormat(value);
  return S_OK;
}

// Counts a format put under way for as long as it lasts.
struct FormatPutScope {
  // A count rather than a flag, so that when one put runs inside another, the end of the inner one
  // does not lift the ban on opening and closing.
  explicit FormatPutScope(int& n) : n_(n) { ++n_; }
  ~FormatPutScope() { --n_; }
  int& n_;
};
}  // namespace

HRESULT CQuickTimeFile3::put_videoFormat(IUnknown* value) {
  Lock lock(lock_);
  // SetFormat can call into the caller's format object, which may call back on this thread, where
  // the lock does not stop it. While the count is above zero, OpenFile and CloseFile return
  // S_FALSE, so the track in use is not freed. Declared after the lock, the count drops again
  // before the lock is released.
  FormatPutScope scope(formatPuts_);
  return PutWriterFormat(Reading(), &videoTrackNumber_, [&](LONG n) { return writer_.VideoTrack(n, true); }, value);
}

HRESULT CQuickTimeFile3::put_audioFormat(IUnknown* value) {
  Lock lock(lock_);
  FormatPutScope scope(formatPuts_);
  return PutWriterFormat(Reading(), &audioTrackNumber_, [&](LONG n) { return writer_.AudioTrack(n, true); }, value);
}

HRESULT CQuickTimeFile3::get_dataFormat(IUnknown** value) {
  Lock lock(lock_);
  if (value) *value = nullptr;
  return S_OK;
}
HRESULT CQuickTimeFile3::put_dataFormat(IUnknown*) {
  Lock lock(lock_);
  return S_OK;
}

// ---- times and counts -------------------------------------------------------------------------
namespace {
HRESULT CurrentTimeOf(IQTTrack* track, double* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!track) return S_FALSE;
  *value = track->CurrentTime();
  return S_OK;
}
// A missing track is not an error here: it gives 0 with S_OK, where CurrentTimeOf gives 0 with
// S_FALSE.
HRESULT DurationOf(IQTTrack* track, double* value) {
  if (!value) return E_POINTER;
  *value = track ? track->Duration() : 0.0;
  return S_OK;
}

// While writing, the duration written so far of the selected writer track.
HRESULT WrittenTimeOf(const QTWriter::CQTTrackBase* track, double* value) {
  if (!value) return E_POINTER;
  *value = track ? track->Duration() : 0.0;
  return track ? S_OK : S_FALSE;
}
}  // namespace

HRESULT CQuickTimeFile3::get_videoCurrentTime(double* value) {
  Lock lock(lock_);
  // When no movie is open, the current time is the length written so far, so a caller can follow
  // progress through the same property.
  if (!Reading()) return WrittenTimeOf(writer_.VideoTrack(videoTrackNumber_, false), value);
  return CurrentTimeOf(SelectedVideo(), value);
}
HRESULT CQuickTimeFile3::get_audioCurrentTime(double* value) {
  Lock lock(lock_);
  if (!Reading()) return WrittenTimeOf(writer_.AudioTrack(audioTrackNumber_, false), value);
  return CurrentTimeOf(SelectedAudio(), value);
}
HRESULT CQuickTimeFile3::get_dataCurrentTime(double* value) {
  Lock lock(lock_);
  // The writer keeps no text tracks: while writing, the data track number selects among the
  // audio tracks written.
  if (!Reading()) return WrittenTimeOf(writer_.AudioTrack(dataTrackNumber_, false), value);
  return CurrentTimeOf(SelectedText(), value);
}
HRESULT CQuickTimeFile3::get_videoDuration(double* value) {
  Lock lock(lock_);
  return DurationOf(SelectedVideo(), value);
}
HRESULT CQuickTimeFile3::get_audioDuration(double* value) {
  Lock lock(lock_);
  // SelectedAudio is null without an open movie, so while writing this gives 0 with S_OK. The
  // length written so far comes from get_audioCurrentTime instead.
  return DurationOf(SelectedAudio(), value);
}
HRESULT CQuickTimeFile3::get_dataDuration(double* value) {
  Lock lock(lock_);
  return DurationOf(SelectedText(), value);
}

HRESULT CQuickTimeFile3::get_videoTracksCount(LONG* value) {
  Lock lock(lock_);
  // While reading, the count includes the extra entry for the longest track, so a movie with two
  // video tracks reports 3. While writing it is the plain number of tracks.
  if (!value) return E_POINTER;
  *value = Reading() ? VideoIndexSpace() : static_cast<LONG>(writer_.VideoCount());
  return S_OK;
}
HRESULT CQuickTimeFile3::get_audioTracksCount(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = movie_ ? static_cast<LONG>(movie_->AudioTracks().size()) : static_cast<LONG>(writer_.AudioCount());
  return S_OK;
}
HRESULT CQuickTimeFile3::get_dataTracksCount(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = movie_ ? static_cast<LONG>(movie_->TextTracks().size()) : 0;
  return S_OK;
}
HRESULT CQuickTimeFile3::put_videoTracksCount(LONG) {
  Lock lock(lock_);
  // The count itself is ignored, since writer tracks come into being when a format is put for
  // their number. The call is only refused while a movie is open.
  return Reading() ? S_FALSE : S_OK;
}
HRESULT CQuickTimeFile3::put_audioTracksCount(LONG) {
  Lock lock(lock_);
  return Reading() ? S_FALSE : S_OK;
}
HRESULT CQuickTimeFile3::put_dataTracksCount(LONG) {
  Lock lock(lock_);
  return Reading() ? S_FALSE : S_OK;
}

HRESULT CQuickTimeFile3::get_videoTrackNumber(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = videoTrackNumber_;
  return S_OK;
}
HRESULT CQuickTimeFile3::get_audioTrackNumber(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = audioTrackNumber_;
  return S_OK;
}
HRESULT CQuickTimeFile3::get_dataTrackNumber(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = dataTrackNumber_;
  return S_OK;
}

// While writing a number selects (and may later create) a track: -1 for none, else below the cap.
static bool WritableTrackNumber(LONG value) { return value >= -1 && value < QTWriter::kMaxTracks; }

HRESULT CQuickTimeFile3::put_videoTrackNumber(LONG value) {
  Lock lock(lock_);
  // The unsigned comparison also refuses negative numbers, so a video track cannot be deselected
  // while a movie is open. While not reading, -1 is allowed and clears the selection.
  if (Reading() && static_cast<ULONG>(value) >= static_cast<ULONG>(VideoIndexSpace())) return S_FALSE;
  if (!Reading() && !WritableTrackNumber(value)) return S_FALSE;
  videoTrackNumber_ = value;
  return S_OK;
}
HRESULT CQuickTimeFile3::put_audioTrackNumber(LONG value) {
  Lock lock(lock_);
  if (Reading() && static_cast<ULONG>(value) >= movie_->AudioTracks().size()) return S_FALSE;
  if (!Reading() && !WritableTrackNumber(value)) return S_FALSE;
  audioTrackNumber_ = value;
  return S_OK;
}
HRESULT CQuickTimeFile3::put_dataTrackNumber(LONG value) {
  Lock lock(lock_);
  if (Reading() && static_cast<ULONG>(value) >= movie_->TextTracks().size()) return S_FALSE;
  if (!Reading() && !WritableTrackNumber(value)) return S_FALSE;
  dataTrackNumber_ = value;
  return S_OK;
}

// ---- available formats ------------------------------------------------------------------------
void CQuickTimeFile3::RebuildAvailableFormats() {
  AvailableFormats formats;
  // The result is ignored on purpose: for a type FormatsFor does not know, formats is still empty
  // and both lists become empty.
  FormatsFor(fileType_, &formats);
  availableVideo_ = formats.video;
  availableAudio_ = formats.audio;
}

HRESULT CQuickTimeFile3::get_availableVideoFormatsCount(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = static_cast<LONG>(availableVideo_.size());
  return S_OK;
}

HRESULT CQuickTimeFile3::get_availableVideoFormat(LONG Index, IUnknown** value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = nullptr;
  // Negative indexes wrap to large unsigned values and are refused along with those past the end.
  if (static_cast<ULONG>(Index) >= availableVideo_.size()) return S_FALSE;
  // A new object is built on each call, and the current file type goes along because the avc1
  // settings depend on it.
  HandOut(NewVideoFormat(availableVideo_[static_cast<size_t>(Index)], fileType_), value);
  return S_OK;
}

HRESULT CQuickTimeFile3::get_availableAudioFormatsCount(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = static_cast<LONG>(availableAudio_.size());
  return S_OK;
}

HRESULT CQuickTimeFile3::get_availableAudioFormat(LONG Index, IUnknown** value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = nullptr;
  if (static_cast<ULONG>(Index) >= availableAudio_.size()) return S_FALSE;
  HandOut(NewAudioFormat(availableAudio_[static_cast<size_t>(Index)]), value);
  return S_OK;
}

HRESULT CQuickTimeFile3::get_availableDataFormatsCount(LONG*) {
  Lock lock(lock_);
  return S_OK;
}
HRESULT CQuickTimeFile3::get_availableDataFormat(LONG, IUnknown** value) {
  Lock lock(lock_);
  if (value) *value = nullptr;
  return S_OK;
}
HRESULT CQuickTimeFile3::get_VideoFrameTrasformFilter(IUnknown** value) {
  Lock lock(lock_);
  if (value) *value = nullptr;
  return S_OK;
}

// ---- metadata ---------------------------------------------------------------------------------
namespace {
constexpr double kChapterEndTolerance = 1e-7;  // ms
}  // namespace

HRESULT CQuickTimeFile3::get_ExtraData(IUnknown** value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!Reading()) return S_OK;
  // Chapters of the selected video entry, else of the selected audio track, become markers; a
  // movie whose chapters stand without tags (as in ffmpeg's QuickTime movies) still has them.
  std::vector<QTReader::CQTTimedText> chapters;
  double duration = 0;
  IQTTrack* chaptered = SelectedVideo();
  // Sound-only movies such as audio books keep their chapters with the audio track, so that track
  // is tried when there is no video. The duration must come from the same track, because it is the
  // limit the chapters are held to below.
  if (!chaptered) chaptered = SelectedAudio();
  if (chaptered) {
    chaptered->Chapters().GetChapters(&chapters);
    duration = chaptered->Duration();
  }
  if (!movie_->Metadata() && chapters.empty()) return S_OK;
  // An empty record stands in when the movie has chapters but no tags, so the code below can fill
  // every property without testing for null.
  const QTReader::CQTMetadata none;
  const QTReader::CQTMetadata& m = movie_->Metadata() ? *movie_->Metadata() : none;
  ComPtr<IQXExtraData> extra = movie_->Objects().Create<IQXExtraData>(CLSID_CQXExtraData);
  if (!extra) return E_OUTOFMEMORY;
  // Returns a temporary string that lives until the end of the statement it is used in, long
  // enough for the put call. Its get() must not be kept beyond that.
  auto text = [](const std::u16string& s) { return qxcom::Bstr(s); };
  extra->put_Album(text(m.album).get());
  extra->put_Artist(text(m.artist).get());
  extra->put_Comments(text(m.comments).get());
  extra->put_Composer(text(m.composer).get());
  extra->put_Copyright(text(m.copyright).get());
  extra->put_EncodedBy(text(m.encodedBy).get());
  extra->put_Genre(text(m.genre).get());
  extra->put_OriginalArtist(text(m.originalArtist).get());
  extra->put_Title(text(m.title).get());
  extra->put_Track(m.track);
  extra->put_URL(text(m.url).get());
  extra->put_Year(m.year);
  extra->put_Picture(QTReader::CoverPicture(m).get());
  for (size_t i = 0; i < chapters.size(); ++i) {
    const QTReader::CQTTimedText& c = chapters[i];
    // Times are in milliseconds worked out from each track's own units: a chapter ending at the
    // track's end may land a rounding error past it. The tolerance is below one unit of any
    // 32-bit time scale (1 / 2^32 s is 2.3e-7 ms).
    if (c.start + c.duration > duration + kChapterEndTolerance) continue;
    qxcom::Bstr label(c.text), note(u"");
    // The marker keeps the chapter's own index, so a chapter skipped above leaves a gap: if
    // chapter 1 of 0 to 2 is dropped, markers 0 and 2 are set.
    extra->SetMarker(static_cast<LONG>(i), c.start, c.duration, label.get(), note.get());
  }
  HandOut(extra, value);
  return S_OK;
}

HRESULT CQuickTimeFile3::put_ExtraData(IUnknown* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  ComPtr<IQXExtraData> extra;
  // An object that is not an IQXExtraData is ignored with S_OK, and the metadata put earlier stays
  // in place.
  if (FAILED(value->QueryInterface(extra.put())) || !extra) return S_OK;
  QTReader::CQTMetadata m;
  // The getter hands over a string that the caller owns, so it is copied and then freed here.
  // Freeing runs on every path, since SysFreeString accepts null. If the getter fails or gives
  // null, the field stays empty.
  auto text = [](auto get, std::u16string* out) {
    BSTR b = nullptr;
    if (SUCCEEDED(get(&b)) && b) *out = std::u16string(qxcom::View(b));
    SysFreeString(b);
  };
  text([&](BSTR* b) { return extra->get_Album(b); }, &m.album);
  text([&](BSTR* b) { return extra->get_Artist(b); }, &m.artist);
  text([&](BSTR* b) { return extra->get_Comments(b); }, &m.comments);
  text([&](BSTR* b) { return extra->get_Copyright(b); }, &m.copyright);
  text([&](BSTR* b) { return extra->get_Title(b); }, &m.title);
  text([&](BSTR* b) { return extra->get_URL(b); }, &m.url);
  text([&](BSTR* b) { return extra->get_EncodedBy(b); }, &m.encodedBy);
  text([&](BSTR* b) { return extra->get_Composer(b); }, &m.composer);
  text([&](BSTR* b) { return extra->get_Genre(b); }, &m.genre);
  text([&](BSTR* b) { return extra->get_OriginalArtist(b); }, &m.originalArtist);
  extra->get_Year(&m.year);
  extra->get_Track(&m.track);
  LONG count = 0;
  extra->get_MarkerCount(&count);
  for (LONG i = 0; i < count; ++i) {
    QTReader::CQTMarker marker;
    BSTR label = nullptr, note = nullptr;
    // A marker that cannot be read is left out and the rest are still taken. Both strings are
    // declared inside the loop, so each pass starts from null and frees only its own.
    if (SUCCEEDED(extra->GetMarker(i, &marker.position, &marker.length, &label, &note))) {
      if (label) marker.label = qxcom::View(label);
      if (note) marker.note = qxcom::View(note);
      m.markers.push_back(std::move(marker));
    }
    SysFreeString(label);
    SysFreeString(note);
  }
  count = 0;
  extra->get_AdditionalCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BSTR name = nullptr, text = nullptr;
    // A missing name or text is stored as an empty string, so the pair is kept whenever the call
    // succeeds.
    if (SUCCEEDED(extra->GetAddParam(i, &name, &text)))
      m.additional.emplace_back(name ? std::u16string(qxcom::View(name)) : std::u16string(),
                                text ? std::u16string(qxcom::View(text)) : std::u16string());
    SysFreeString(name);
    SysFreeString(text);
  }
  extra->get_Picture(m.picture.put());
  // The cover is the picture encoded as JPEG once, now.
  std::vector<uint8_t> cover;
  bool hasCover = false;
  if (m.picture) {
    qxcom::Bitmap bitmap;
    // Both steps must succeed. A picture that cannot be decoded or encoded leaves hasCover false,
    // and the remaining metadata is still handed on.
    hasCover = SUCCEEDED(qxcom::DecodePicture(m.picture.get(), &bitmap)) &&
               SUCCEEDED(qxcom::EncodeJpeg(bitmap, kCoverJpegQuality, &cover));
  }
  // Comes last because m is moved from here and its picture was needed for the cover above.
  writer_.SetMetadata(std::move(m), std::move(cover), hasCover);
  return S_OK;
}

HRESULT CQuickTimeFile3::get_ExtraDataEnabled(VARIANT_BOOL* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = Reading() ? VARIANT_FALSE : Vb(writer_.MetadataEnabled());
  return S_OK;
}

HRESULT CQuickTimeFile3::put_ExtraDataEnabled(VARIANT_BOOL value) {
  Lock lock(lock_);
  // Only VARIANT_TRUE, which is -1, turns metadata on; any other value, 1 included, turns it off.
  // While a movie is open the request is ignored but still succeeds.
  if (!Reading()) writer_.SetMetadataEnabled(value == VARIANT_TRUE);
  return S_OK;
}

// ---- the brand --------------------------------------------------------------------------------
HRESULT CQuickTimeFile3::get_FileType(LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = Reading() ? movie_->FileType() : fileType_;
  return S_OK;
}

HRESULT CQuickTimeFile3::put_FileType(LONG value) {
  Lock lock(lock_);
  AvailableFormats formats;
  // The type is checked before anything changes, so a refused value leaves the current type and
  // its format lists intact. The local lists serve only this check; RebuildAvailableFormats fills
  // the stored ones.
  if (Reading() || !FormatsFor(value, &formats)) return S_FALSE;
  fileType_ = value;
  RebuildAvailableFormats();
  return S_OK;
}

// ---- subtitle settings ------------------------------------------------------------------------
#define QX_TEXT_SETTING_BOOL(NAME, FIELD, SETTER)                             \
  HRESULT CQuickTimeFile3::get_##NAME(LONG TrackIndex, VARIANT_BOOL* value) { \
    Lock lock(lock_);                                                         \
    if (!value) return E_POINTER;                                             \
    *value = VARIANT_FALSE;                                                   \
    if (auto* t = TextTrack(TrackIndex)) *value = Vb(t->Settings().FIELD);    \
    return S_OK;                                                              \
  }                                                                           \
  HRESULT CQuickTimeFile3::put_##NAME(LONG TrackIndex, VARIANT_BOOL value) {  \
    Lock lock(lock_);                                                         \
    if (auto* t = TextTrack(TrackIndex)) t->SETTER((value & 0xFFFF) != 0);    \
    return S_OK;                                                              \
  }

// Each line produces a getter and a setter that take the text track's index directly, independent
// of the selected data track. For an index without a track the getter gives VARIANT_FALSE and the
// setter does nothing, both with S_OK. Any non-zero value counts as true.
QX_TEXT_SETTING_BOOL(subpictureTop, top, SetTop)
QX_TEXT_SETTING_BOOL(fontBold, bold, SetBold)
QX_TEXT_SETTING_BOOL(fontItalic, italic, SetItalic)
QX_TEXT_SETTING_BOOL(fontUnderline, underline, SetUnderline)
QX_TEXT_SETTING_BOOL(fontStrikeout, strikeout, SetStrikeout)
#undef QX_TEXT_SETTING_BOOL

HRESULT CQuickTimeFile3::get_textColor(LONG TrackIndex, ULONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = 0;
  // A colour of 0 with S_OK can mean either that the setting is 0 or that there is no such track;
  // the result code does not tell them apart.
  if (auto* t = TextTrack(TrackIndex)) *value = t->Settings().color;
  return S_OK;
}
HRESULT CQuickTimeFile3::put_textColor(LONG TrackIndex, ULONG value) {
  Lock lock(lock_);
  if (auto* t = TextTrack(TrackIndex)) t->SetColor(value);
  return S_OK;
}
HRESULT CQuickTimeFile3::get_textAlpha(LONG TrackIndex, LONG* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = 0;
  if (auto* t = TextTrack(TrackIndex)) *value = t->Settings().alpha;
  return S_OK;
}
HRESULT CQuickTimeFile3::put_textAlpha(LONG TrackIndex, LONG value) {
  Lock lock(lock_);
  // As with the other subtitle setters, an index without a track is ignored and reported as
  // success. These settings belong to the open movie's text tracks, so they have to be put again
  // after each OpenFile.
  if (auto* t = TextTrack(TrackIndex)) t->SetAlpha(value);
  return S_OK;
}
HRESULT CQuickTimeFile3::get_fontName(LONG TrackIndex, BSTR* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = nullptr;
  if (auto* t = TextTrack(TrackIndex)) {
    *value = qxcom::AllocBstr(t->Settings().fontName);
    // The string is a new allocation that the caller must free. A null name with S_OK means there
    // is no such track, so a failed allocation has to be reported as an error of its own.
    if (!*value) return E_OUTOFMEMORY;
  }
  return S_OK;
}
HRESULT CQuickTimeFile3::put_fontName(LONG TrackIndex, BSTR value) {
  Lock lock(lock_);
  if (auto* t = TextTrack(TrackIndex)) t->SetFontName(qxcom::View(value));
  return S_OK;
}
HRESULT CQuickTimeFile3::get_fontSize(LONG TrackIndex, double* value) {
  Lock lock(lock_);
  if (!value) return E_POINTER;
  *value = 0;
  if (auto* t = TextTrack(TrackIndex)) *value = t->Settings().fontSize;
  return S_OK;
}
HRESULT CQuickTimeFile3::put_fontSize(LONG TrackIndex, double value) {
  Lock lock(lock_);
  if (auto* t = TextTrack(TrackIndex)) t->SetFontSize(value);
  return S_OK;
}

}  // namespace moviedock
