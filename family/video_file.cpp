/*
 * Reads pictures and sound from a media file with FFmpeg and hands them out as COM frame and
 * sample objects, with format descriptions, track choice, seeking and DVD title set data. Opening
 * a file sets up the picture decoder at once; sound gets a second reader on the same path when it
 * is first asked for, so each side keeps its own position. Packets go from a reader to its
 * decoder, then through the frame adapter for pictures, or through the resampler and a sample
 * queue for sound. After a seek or a track change, a target time makes the decoding loops drop
 * what lies before it. A recursive mutex guards the reader's state, so its public methods can call
 * one another.
 */
#include "video_file.h"

#include <algorithm>
#include <cmath>

#include "media/codec_map.h"
#include "qx/formatdesk.h"

namespace family {

namespace {

using qxcom::ComPtr;

// Bounds the buffers of a single request: a minute of 8 channels at 48000 Hz in 16 bits is already
// 46,080,000 bytes. SkipAudio uses it as its step for the same reason.
constexpr double kMaxAudioRequestMs = 60000;  // one ReadAudio hands out at most a minute

// ---- the inner readers ------------------------------------------------------------------------
class CWMVFile3Inner : public qxcom::ComClass<CWMVFile3Inner, qxcom::Dual<IWMVFile3>> {
 public:
  static constexpr const CLSID& kClsid = GUID_NULL;
  static constexpr const char16_t* kName = u"CWMVFile3Inner";
  // Every source counts as indexed; switching indexing on is accepted and changes nothing.
  HRESULT get_IndexingEnabled(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = VARIANT_TRUE;
    return S_OK;
  }
  // S_OK kept on purpose: the program switches indexing on and goes on only after success.
  HRESULT put_IndexingEnabled(VARIANT_BOOL) override { return S_OK; }
};

// Both interfaces of a DVD title set, over the reader's title set.
class CDVDFile3Inner : public qxcom::ComClass<CDVDFile3Inner, qxcom::Dual<IDVDFile3>, qxcom::Dual<IVOBFile3>> {
 public:
  static constexpr const CLSID& kClsid = GUID_NULL;
  static constexpr const char16_t* kName = u"CDVDFile3Inner";
  // Set by GetInternalInterface. The figures are asked from the reader at each call, so closing it
  // or opening another file shows here at once.
  ComPtr<CVideoFile3> owner;
  HRESULT get_DVDRegionMask(LONG* value) override {
    if (!value) return E_POINTER;
    *value = owner ? owner->DvdRegionMask() : 0;
    return S_OK;
  }
  // Follows the audio track currently selected in the reader, unlike get_audioLanguage, which
  // takes an index into the title set.
  HRESULT get_audioLanguageCode(LONG* value) override {
    if (!value) return E_POINTER;
    *value = owner ? owner->DvdLanguageCode() : 0;
    return S_OK;
  }

  HRESULT get_TitleSetNumber(LONG* value) override {
    return Figure(value, [](const DvdTitleSet& s) { return static_cast<LONG>(s.number); });
  }
  HRESULT get_VOBFilesCount(LONG* value) override {
    return Figure(value, [](const DvdTitleSet& s) { return static_cast<LONG>(s.vobs.size()); });
  }
  HRESULT get_VOBFileName(LONG Index, BSTR* value) override {
    return EntryOf(Index, value, &DvdTitleSet::vobs, [](const std::string& p) { return qxcom::AllocBstrUtf8(p); });
  }
  HRESULT get_VOBFileSize(LONG Index, LONGLONG* value) override {
    return EntryOf(Index, value, &DvdTitleSet::sizes, [](int64_t size) { return static_cast<LONGLONG>(size); });
  }
  HRESULT get_VOBSetSize(LONGLONG* value) override {
    return Figure(value, [](const DvdTitleSet& s) { return static_cast<LONGLONG>(s.totalSize); });
  }
  HRESULT get_audioLanguagesCount(LONG* value) override {
    return Figure(value, [](const DvdTitleSet& s) { return static_cast<LONG>(s.languages.size()); });
  }
  HRESULT get_audioLanguage(LONG Index, LONG* value) override {
    return EntryOf(Index, value, &DvdTitleSet::languages, [](uint16_t code) { return static_cast<LONG>(code); });
  }

 private:
  // The reader's title set; an empty one while no DVD is open.
  DvdTitleSet Set() const {
    // DvdTitleSetOf leaves its argument untouched when there is no title set, so the
    // default-constructed value is what callers then see.
    DvdTitleSet set;
    if (owner) owner->DvdTitleSetOf(&set);
    return set;
  }
  // Null check and success code shared by the getters that derive one number from the title set;
  // without a DVD they give the figure of an empty set and still S_OK.
  template <class T, class F>
  HRESULT Figure(T* value, F figure) const {
    if (!value) return E_POINTER;
    *value = figure(Set());
    return S_OK;
  }
  // One entry of a list of the title set; S_FALSE and nothing outside the list.
  template <class List, class T, class F>
  HRESULT EntryOf(LONG index, T* value, List DvdTitleSet::*list, F convert) const {
    // The output is cleared before the index is checked, so a bad index leaves a null string or 0
    // rather than the caller's old value.
    if (!value) return E_POINTER;
    *value = T{};
    // Works on a private copy taken under the reader's lock, so another thread closing the file
    // cannot pull the list away during the conversion.
    const DvdTitleSet set = Set();
    const List& items = set.*list;
    // The sign is tested before the cast, because a negative index would turn into a huge size_t.
    // With three VOB files, 0 to 2 are valid and 3 gives S_FALSE.
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return S_FALSE;
    *value = convert(items[static_cast<size_t>(index)]);
    return S_OK;
  }
};

// ---- format objects ---------------------------------------------------------------------------
template <class I>
ComPtr<I> NewFormat(REFCLSID clsid, REFCLSID fallback) {
  // Tries the codec's own class first and the general one if that cannot be created. Both may
  // fail, so callers have to test the result for null.
  ComPtr<I> format;
  if (FAILED(qxcom::CreateInstance(clsid, &format)) || !format) qxcom::CreateInstance(fallback, &format);
  return format;
}

// Picks the format class by codec, then fills it from the stream's parameters. The stream index
// must be valid, since the stream is dereferenced unchecked; get_videoFormat tests it first.
ComPtr<IUnknown> DescribeVideo(const MediaSource& src, int stream) {
  const AVStream* st = src.Stream(stream);
  const AVCodecParameters* par = st->codecpar;
  const CLSID* clsid = &CLSID_CQXVideoFormat;
  switch (par->codec_id) {
    case AV_CODEC_ID_H264: clsid = &CLSID_CQXH264VideoFormat; break;
    case AV_CODEC_ID_FLV1:
    case AV_CODEC_ID_H263: clsid = &CLSID_CQXH263VideoFormat; break;
    case AV_CODEC_ID_MPEG4: clsid = &CLSID_CQXMPEG4VideoFormat; break;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: clsid = &CLSID_CQXMPEG2VideoFormat; break;
    default: break;
  }
  ComPtr<IQXVideoFormat> f = NewFormat<IQXVideoFormat>(*clsid, CLSID_CQXVideoFormat);
  if (!f) return {};
  const VideoCodecCode code = VideoCodeOf(par->codec_id, par->codec_tag);
  int ax = 0, ay = 0;
  src.DisplayAspect(stream, &ax, &ay);
  f->put_fccHandler(code.fccHandler);
  f->put_InternalCodecType(code.internalCodecType);
  f->put_Width(par->width);
  f->put_Height(par->height);
  f->put_FrameRate(src.FrameRate(stream));
  // Limited before the narrowing cast: 3,000,000,000 bit/s becomes 2,147,483,647 instead of
  // wrapping to a negative number.
  f->put_Bitrate(static_cast<LONG>(std::min<int64_t>(src.BitRate(stream), INT32_MAX)));
  f->put_ColorSpace(QX_CS_PLANAR420);
  f->put_AspectRatioX(ax);
  f->put_AspectRatioY(ay);
  // An unknown field order is reported as progressive; just the explicit interlaced orders set the
  // flag.
  const bool interlaced = par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN;
  f->SetAddParam(qxcom::Bstr(u"IsInterlaced").get(), qxcom::Variant(interlaced));
  return f.As<IUnknown>();
}

// Sound counterpart of DescribeVideo, with the same precondition on the stream index.
ComPtr<IUnknown> DescribeAudio(const MediaSource& src, int stream) {
  const AVCodecParameters* par = src.Stream(stream)->codecpar;
  const CLSID* clsid = &CLSID_CQXAudioFormat;
  if (par->codec_id == AV_CODEC_ID_AAC) clsid = &CLSID_CQXMPEG4AudioFormat;
  if (par->codec_id == AV_CODEC_ID_MP3) clsid = &CLSID_CQXMPEG3AudioFormat;
  ComPtr<IQXAudioFormat> f = NewFormat<IQXAudioFormat>(*clsid, CLSID_CQXAudioFormat);
  if (!f) return {};
  // FFmpeg knows a fixed sample size for PCM-like codecs, such as 24 for 24-bit PCM, and returns 0
  // for AAC or MP3. Those take the raw sample size if the stream states one, otherwise 16.
  int bits = av_get_bits_per_sample(par->codec_id);
  if (bits <= 0) bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : 16;
  // The tag first: putting it derives other values, which the stream's own then replace.
  f->put_FormatTag(AudioTagOf(par->codec_id, par->codec_tag));
  f->put_SampleRate(par->sample_rate);
  f->put_Channels(par->ch_layout.nb_channels);
  f->put_SampleSize(bits);
  // Unknown values are not written here or for the bit rate below, so whatever the format tag
  // derived stays in place.
  if (par->block_align > 0) f->put_BlockAlign(par->block_align);
  const int64_t rate = src.BitRate(stream);
  if (rate > 0) f->put_Bitrate(static_cast<LONG>(std::min<int64_t>(rate, INT32_MAX)));
  // The mask member of the layout union is meaningful in native order. Clearing bit 31 keeps the
  // LONG from going negative; plain stereo gives 3.
  if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
    f->put_ChannelsMask(static_cast<LONG>(par->ch_layout.u.mask & 0x7FFFFFFF));
  return f.As<IUnknown>();
}

// The output formats of the Flash types: Sorenson H.263 and H.264 video, MP3 and AAC sound.
// Size and frame rate 0 mean "as the source".
LONG VideoFormatCount(LONG type) { return type == QX_FILE_FLASH_VIDEO ? 2 : type == QX_FILE_FLASH_MOVIE ? 1 : 0; }
// Both lists have equal length: two entries for Flash video, one for Flash movie, none otherwise.
// Index 1, H.264 or AAC, is therefore offered for Flash video alone.
LONG AudioFormatCount(LONG type) { return VideoFormatCount(type); }

// Index 1 means H.264 and everything else Sorenson H.263; the range check against the file type is
// left to get_availableVideoFormat.
ComPtr<IUnknown> OutputVideoFormat(LONG index) {
  const bool h264 = index == 1;
  ComPtr<IQXVideoFormat> f =
      NewFormat<IQXVideoFormat>(h264 ? CLSID_CQXH264VideoFormat : CLSID_CQXH263VideoFormat, CLSID_CQXVideoFormat);
  if (!f) return {};
  f->put_fccHandler(h264 ? FourCC('H', '2', '6', '4') : FourCC('F', 'L', 'V', '1'));
  f->put_InternalCodecType(h264 ? kCodecH264 : kCodecSorensonH263);
  f->put_Width(0);
  f->put_Height(0);
  f->put_FrameRate(0);
  f->put_Bitrate(h264 ? 700000 : 800000);
  f->put_ColorSpace(QX_CS_PLANAR420);
  f->put_AspectRatioX(0);
  f->put_AspectRatioY(1);
  return f.As<IUnknown>();
}

ComPtr<IUnknown> OutputAudioFormat(LONG index) {
  const bool aac = index == 1;
  ComPtr<IQXAudioFormat> f =
      NewFormat<IQXAudioFormat>(aac ? CLSID_CQXMPEG4AudioFormat : CLSID_CQXMPEG3AudioFormat, CLSID_CQXAudioFormat);
  if (!f) return {};
  f->put_FormatTag(aac ? QX_WAVE_AAC : QX_WAVE_MPEGLAYER3);
  f->put_SampleRate(44100);
  f->put_Channels(2);
  f->put_SampleSize(16);
  f->put_Bitrate(128000);
  return f.As<IUnknown>();
}

// T is deduced from both arguments, so calls whose value is a plain int name the type, as in
// Out<LONG>. The value is computed before the null check and must be valid even for a null
// pointer.
template <class T>
HRESULT Out(T* to, T value) {
  if (!to) return E_POINTER;
  *to = value;
  return S_OK;
}

}  // namespace

CVideoFile3::CVideoFile3() = default;
CVideoFile3::~CVideoFile3() { CloseLocked(); }

// Turns the track number, which counts video streams, into the stream index within the file. If
// the video streams are 0 and 3, track 1 is stream 3. The result is -1 when no file or track is
// there, which callers use as their "nothing open" test.
int CVideoFile3::VideoStream() const {
  return video_ && videoTrack_ >= 0 ? video_->VideoStreams()[static_cast<size_t>(videoTrack_)] : -1;
}
// Same mapping for sound. The index is also used on the separate sound reader, which opens the
// same path and so has the same streams.
int CVideoFile3::AudioStream() const {
  return video_ && audioTrack_ >= 0 ? video_->AudioStreams()[static_cast<size_t>(audioTrack_)] : -1;
}

HRESULT CVideoFile3::get_Status(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out<LONG>(value, video_ ? 1 : 0);
}

// Expects the lock to be held, except in the destructor. Seek mode, list type and the frame and
// sample factories survive, so they carry over to the next file. A target of -1 means nothing is
// to be dropped.
void CVideoFile3::CloseLocked() {
  video_.reset();
  audio_.reset();
  videoDecoder_ = Decoder();
  audioDecoder_ = Decoder();
  swr_.reset();
  fifo_.reset();
  path_.clear();
  videoTrack_ = audioTrack_ = -1;
  videoTarget_ = audioTarget_ = -1;
  videoPos_ = audioPos_ = 0;
  videoFlushed_ = videoEnd_ = audioFlushed_ = audioEnd_ = audioBroken_ = false;
}

HRESULT CVideoFile3::CloseFile() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  CloseLocked();
  return S_OK;
}

HRESULT CVideoFile3::OpenFile(BSTR FileName) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The old file goes first, so a failed or cancelled open leaves the reader closed, not on the
  // previous file.
  CloseLocked();
  const std::string path = qxcom::ToUtf8(FileName);
  // The progress event runs on the caller's thread while the file opens; a sink cancels by
  // setting the flag.
  auto progress = [this](int percent) {
    // The event passes the address of this local, so a sink may write the flag during the call but
    // must not keep the pointer. The lock is held meanwhile; a sink calling back on the same
    // thread gets through and finds no file open.
    SHORT cancel = 0;
    VARIANT id, pct, flag;
    VariantInit(&id);
    VariantInit(&pct);
    VariantInit(&flag);
    id.vt = VT_I4;
    id.lVal = 0;
    pct.vt = VT_I4;
    pct.lVal = percent;
    flag.vt = VT_I2 | VT_BYREF;
    flag.piVal = &cancel;
    events_.Fire(kVideoFileProcessVideoFile, {id, pct, flag});
    return cancel == 0;
  };
  MediaSource::OpenError error = MediaSource::OpenError::None;
  video_ = MediaSource::Open(path, &error, progress);
  if (!video_) return error == MediaSource::OpenError::Cancelled ? QX_E_OPEN_CANCELLED : QX_E_NOT_VIDEO_FILE;
  if (!frames_) frames_.Init(CLSID_CQXUncompressedVideoFrame);
  if (!sounds_) sounds_.Init(CLSID_CQXAudioData);
  // Kept for the sound reader, which opens the file again by this path, and for the FileName
  // parameter.
  path_ = path;
  videoTrack_ = 0;
  audioTrack_ = video_->AudioStreams().empty() ? -1 : 0;
  // The result is not passed on: a file without a usable picture decoder still counts as open, so
  // its formats, durations and sound stay available.
  OpenVideoDecoder();
  return S_OK;
}

// Starts a decoder for the selected track and clears the end flags, which belonged to the previous
// one. It does not move the reader; whoever switches tracks midway has to seek afterwards.
bool CVideoFile3::OpenVideoDecoder() {
  videoFlushed_ = videoEnd_ = false;
  const int stream = VideoStream();
  return stream >= 0 && videoDecoder_.Open(video_->Stream(stream), 0);
}

// No named parameter changes the reader; S_OK kept on purpose for callers that set them all.
HRESULT CVideoFile3::SetAddParam(BSTR, VARIANT) { return S_OK; }

// An unknown name leaves the value untouched and still returns S_OK. For known names the old
// content is released first, so the caller must pass an initialised VARIANT.
HRESULT CVideoFile3::GetAddParam(BSTR ParamName, VARIANT* ParamValue) {
  if (!ParamValue) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (qxcom::View(ParamName) == u"TSSize") {
    VariantClear(ParamValue);
    ParamValue->vt = VT_I8;
    ParamValue->llVal = video_ ? video_->TotalSize() : 0;
  } else if (qxcom::View(ParamName) == u"FileName") {
    VariantClear(ParamValue);
    ParamValue->vt = VT_BSTR;
    ParamValue->bstrVal = qxcom::AllocBstrUtf8(path_);
  }
  return S_OK;
}

// 25 frames per second give 40 ms. The same 40 ms stand in when the rate is missing or zero, which
// avoids a division by zero.
double CVideoFile3::FrameDurationMs() const {
  const int stream = VideoStream();
  const double fps = stream >= 0 ? video_->FrameRate(stream) : 25.0;
  return fps > 0 ? 1000.0 / fps : 40.0;
}

// Decodes up to the next picture to be shown and leaves it in the frame. False means the pictures
// are over; that state lasts until a seek, a track change or a new file clears videoEnd_.
bool CVideoFile3::NextPicture(AVFrame* frame) {
  const int stream = VideoStream();
  if (stream < 0 || !videoDecoder_ || videoEnd_) return false;
  const double half = FrameDurationMs() / 2;
  while (true) {
    const int got = videoDecoder_.Receive(frame);
    if (got == 0) {
      const double t = video_->TimeMs(stream, frame->best_effort_timestamp);
      // Half a frame of tolerance picks the picture nearest the target. At 25 fps with target
      // 1030, the picture at 1000 is dropped (1000 + 20 <= 1030) and the one at 1040 is returned;
      // with target 1010 the one at 1000 is kept.
      if (videoTarget_ >= 0 && t + half <= videoTarget_) {
        av_frame_unref(frame);
        continue;
      }
      // The target serves once; later pictures are handed out in order without the comparison.
      videoTarget_ = -1;
      return true;
    }
    if (got == AVERROR_EOF) {
      videoEnd_ = true;
      return false;
    }
    if (got != AVERROR(EAGAIN)) {
      videoEnd_ = true;
      return false;
    }
    // A flushed decoder has no more input to wait for, so asking for packets again would loop
    // without end.
    if (videoFlushed_) {
      videoEnd_ = true;
      return false;
    }
    // Feed the next packet of the stream; the end of the file flushes the decoder.
    while (true) {
      const int read = video_->ReadPacket(packet_.get());
      if (read < 0) {
        // A null packet puts the decoder into draining: pictures it still holds back for
        // reordering come out before it reports the end.
        videoDecoder_.Send(nullptr);
        videoFlushed_ = true;
        break;
      }
      const bool ours = packet_->stream_index == stream;
      if (ours) videoDecoder_.Send(packet_.get());  // a damaged packet is skipped
      // The packet buffer is shared with the sound loop, so it is released on each pass, also for
      // packets of other streams.
      av_packet_unref(packet_.get());
      if (ours) break;
    }
  }
}

// S_FALSE means there is no picture track or decoder; S_OK with a null object means the end was
// reached. Callers have to test the pointer, not just the result.
HRESULT CVideoFile3::ReadVideo(IUnknown** pVideo) {
  if (!pVideo) return E_POINTER;
  *pVideo = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int stream = VideoStream();
  if (stream < 0 || !videoDecoder_) return S_FALSE;
  FramePtr frame = NewFrame();
  if (!frame) return E_OUTOFMEMORY;
  if (!NextPicture(frame.get())) return S_OK;
  const double t = video_->TimeMs(stream, frame->best_effort_timestamp);
  const double duration = FrameDurationMs();
  // The position is the end of this picture, and it moves on even if building the output object
  // fails below. A picture at 80 ms in a 25 fps file leaves it at 120.
  videoPos_ = t + duration;
  const AVFrame* picture = adapter_.Adapt(frame.get());
  int ax = 0, ay = 0;
  video_->DisplayAspect(stream, &ax, &ay);
  ComPtr<IQXUncompressedVideoFrame> out = picture ? CopyToFrame(frames_, picture, ax, ay) : nullptr;
  if (!out) return QX_E_CANNOT_CREATE_OBJECT;
  out->put_TimeStamp(t);
  out->put_Duration(duration);
  out->put_Interlaced(frame->interlaced_frame ? VARIANT_TRUE : VARIANT_FALSE);
  *pVideo = out.As<IUnknown>().Detach();
  return S_OK;
}

// Builds the sound chain on first use and rebuilds its decoding part after a track change. A
// failure sets audioBroken_, so later reads give up at once instead of reopening the file each
// time.
bool CVideoFile3::OpenAudioReader() {
  if (audioBroken_) return false;
  const int index = AudioStream();
  if (index < 0) return false;
  if (!audio_) {
    // A reader of its own, so that pictures and sound are read independently.
    audio_ = MediaSource::Open(path_, nullptr);
    // A fresh reader already stands at the start, so it is moved for a later position alone. This
    // is where a seek made before the first sound request takes effect.
    if (!audio_ || (audioPos_ > 0 && !PlaceAudioReader(audioPos_))) {
      audioBroken_ = true;
      return false;
    }
    audioTarget_ = audioPos_;
  }
  if (!audioDecoder_) {
    const AVStream* st = audio_->Stream(index);
    if (!audioDecoder_.Open(st, 1)) {
      audioBroken_ = true;
      return false;
    }
    AVCodecContext* c = audioDecoder_.Context();
    // Rate and channel count come from the opened decoder, and all later conversions between
    // samples and milliseconds use this rate.
    rate_ = c->sample_rate;
    channels_ = std::clamp(c->ch_layout.nb_channels, 1, 8);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels_);
    AVChannelLayout inLayout{};
    UsableLayout(c->ch_layout, &inLayout);
    SwrContext* swr = nullptr;
    // Input and output rate are equal: the resampler changes sample format and channel layout, not
    // timing, so the sample counts below can be compared with the source's.
    const int set = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, rate_, &inLayout, c->sample_fmt, rate_,
                                        0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (set < 0 || swr_init(swr) < 0) {
      swr_free(&swr);
      audioBroken_ = true;
      return false;
    }
    swr_.reset(swr);
    // 4096 samples are the initial room; writing to the queue enlarges it when a request needs
    // more.
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, channels_, 4096));
    if (!fifo_) {
      audioBroken_ = true;
      return false;
    }
  }
  return true;
}

// Returns false when the file cannot be opened again, and audio_ is then null. Callers set
// audioTarget_ as well, since neither way is sure to land exactly on the position.
bool CVideoFile3::PlaceAudioReader(double position) {
  if (audio_->SeekMs(position)) return true;
  // A failed seek may leave the demultiplexer anywhere, at the end of a damaged file for one:
  // a new reader reads from the start, and the decoding drops what lies before the position.
  audio_ = MediaSource::Open(path_, nullptr);
  return audio_ != nullptr;
}

// Decodes until the queue holds the requested number of samples per channel or the sound ends. It
// reports nothing: the caller looks at the queue, which may hold fewer at the end. The decoder,
// resampler and queue must exist, so OpenAudioReader has to succeed first.
void CVideoFile3::FillAudio(int samples) {
  const int stream = AudioStream();
  FramePtr frame = NewFrame();
  if (!frame) return;
  std::vector<uint8_t> converted;
  while (av_audio_fifo_size(fifo_.get()) < samples && !audioEnd_) {
    const int got = audioDecoder_.Receive(frame.get());
    if (got == 0) {
      double t = audio_->TimeMs(stream, frame->best_effort_timestamp);
      if (!FitResamplerInput(swr_, frame.get())) {
        av_frame_unref(frame.get());
        continue;
      }
      const int capacity = swr_get_out_samples(swr_.get(), frame->nb_samples);
      // Two bytes per 16-bit sample, interleaved over the channels. A negative capacity is an
      // FFmpeg error code and counts as no room.
      converted.resize(static_cast<size_t>(std::max(capacity, 0)) * channels_ * 2);
      uint8_t* out = converted.data();
      int n = swr_convert(swr_.get(), &out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                          frame->nb_samples);
      av_frame_unref(frame.get());
      if (n <= 0) continue;
      // Number of leading samples to cut. With target 1000 ms, a block starting at 990 ms and
      // 44100 Hz, it is 441, so 583 of 1024 samples are kept.
      int skip = 0;
      if (audioTarget_ >= 0) {
        // Sample-exact: what lies before the target is cut.
        skip = static_cast<int>(std::llround((audioTarget_ - t) * rate_ / 1000.0));
        // A block starting after the target would give a negative count and loses nothing; one
        // lying wholly before it is dropped entirely. The target stays set until a block reaches
        // past it.
        skip = std::clamp(skip, 0, n);
        if (skip < n) audioTarget_ = -1;
      }
      if (n > skip) {
        void* from = out + static_cast<size_t>(skip) * channels_ * 2;
        av_audio_fifo_write(fifo_.get(), &from, n - skip);
      }
      continue;
    }
    // Covers the regular end, a decoding error, and a drained decoder asking for more input.
    // Samples already queued can still be read.
    if (got != AVERROR(EAGAIN) || audioFlushed_) {
      audioEnd_ = true;
      break;
    }
    while (true) {
      const int read = audio_->ReadPacket(packet_.get());
      if (read < 0) {
        audioDecoder_.Send(nullptr);
        audioFlushed_ = true;
        break;
      }
      const bool ours = packet_->stream_index == stream;
      if (ours) audioDecoder_.Send(packet_.get());
      av_packet_unref(packet_.get());
      if (ours) break;
    }
  }
}

// S_FALSE means no usable sound, S_OK with a null object means the end. The block may be shorter
// than asked for, near the end or because of the one-minute limit, so its own duration is what
// counts.
HRESULT CVideoFile3::ReadAudio(double Duration, IUnknown** pAudio) {
  if (!pAudio) return E_POINTER;
  *pAudio = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_ || AudioStream() < 0) return S_FALSE;
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(Duration > 0)) return E_INVALIDARG;
  if (!OpenAudioReader()) return S_FALSE;
  const double ms = std::min(Duration, kMaxAudioRequestMs);
  // 100 ms at 44100 Hz are 4410 samples. Very short requests that round to zero still get one
  // sample, so repeated reads make progress.
  const int want = std::max(1, static_cast<int>(std::llround(ms * rate_ / 1000.0)));
  FillAudio(want);
  const int have = std::min(want, av_audio_fifo_size(fifo_.get()));
  if (have <= 0) return S_OK;
  std::vector<uint8_t> pcm(static_cast<size_t>(have) * channels_ * 2);
  void* to = pcm.data();
  av_audio_fifo_read(fifo_.get(), &to, have);
  ComPtr<IQXAudioData> sample = MakePcmSample(sounds_, channels_, rate_, pcm.data(), static_cast<int>(pcm.size()));
  if (!sample) return QX_E_CANNOT_CREATE_OBJECT;
  const double duration = have * 1000.0 / rate_;
  sample->put_TimeStamp(audioPos_);
  sample->put_Duration(duration);
  // Advances by what was delivered, not by what was asked for, which keeps the time stamps of
  // successive blocks contiguous.
  audioPos_ += duration;
  *pAudio = sample.As<IUnknown>().Detach();
  return S_OK;
}

HRESULT CVideoFile3::ReadAudioSamples(LONG nSamples, IUnknown** pAudio) {
  if (!pAudio) return E_POINTER;
  *pAudio = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_ || AudioStream() < 0) return S_FALSE;
  if (nSamples <= 0) return E_INVALIDARG;
  const int rate = video_->Stream(AudioStream())->codecpar->sample_rate;
  // Goes through milliseconds and is rounded back: 1024 samples at 44100 Hz are about 23.22 ms and
  // become 1024 again. The one-minute limit applies here too.
  return ReadAudio(nSamples * 1000.0 / rate, pAudio);
}

HRESULT CVideoFile3::get_SeekEnabled(VARIANT_BOOL* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const bool seekable = video_ && video_->Format()->pb && (video_->Format()->pb->seekable & AVIO_SEEKABLE_NORMAL);
  return Out(value, seekable ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CVideoFile3::get_SeekMode(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out(value, seekMode_);
}
HRESULT CVideoFile3::put_SeekMode(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Mode 0 makes Seek drop pictures up to the requested time; mode 1 starts with the first picture
  // decoded where the file was entered. Sound is cut to the position in both modes.
  if (value != 0 && value != 1) return E_INVALIDARG;
  seekMode_ = value;
  return S_OK;
}

// Moves the sound side to a position and discards all that was decoded for the old one. Before the
// first sound request there is no reader yet; the position is then just recorded for
// OpenAudioReader.
void CVideoFile3::ResetAudio(double position) {
  audioPos_ = position;
  audioTarget_ = position;
  audioFlushed_ = audioEnd_ = false;
  if (audio_ && !PlaceAudioReader(position)) audioBroken_ = true;
  audioDecoder_.Flush();
  if (fifo_) av_audio_fifo_reset(fifo_.get());
  if (swr_) {
    // Closing and initialising again empties the resampler's internal buffer but keeps its
    // settings, so no old samples leak into the new position.
    swr_close(swr_.get());
    swr_init(swr_.get());
  }
}

HRESULT CVideoFile3::Seek(double nVal) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_) return S_FALSE;
  // Catches NaN as well as negative times; both go to the start.
  if (!(nVal >= 0)) nVal = 0;
  // A refused seek returns before anything is reset, so position, decoder state and sound stay
  // recorded as they were.
  if (!video_->SeekMs(nVal)) return S_FALSE;
  videoDecoder_.Flush();
  videoFlushed_ = videoEnd_ = false;
  videoTarget_ = seekMode_ == 0 ? nVal : -1;
  videoPos_ = nVal;
  ResetAudio(nVal);
  return S_OK;
}

// Skips by decoding and discarding whole pictures. From 0 at 25 fps, skipping 100 ms drops the
// pictures at 0, 40 and 80, and the position becomes 120. Reaching the end early is still S_OK.
HRESULT CVideoFile3::SkipVideo(double nVal) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (VideoStream() < 0 || !videoDecoder_) return S_FALSE;
  if (!(nVal > 0)) return S_OK;
  const double until = videoPos_ + nVal;
  FramePtr frame = NewFrame();
  while (frame && videoPos_ < until && NextPicture(frame.get())) {
    videoPos_ = video_->TimeMs(VideoStream(), frame->best_effort_timestamp) + FrameDurationMs();
    av_frame_unref(frame.get());
  }
  return S_OK;
}

HRESULT CVideoFile3::SkipAudio(double nVal) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_ || AudioStream() < 0) return S_FALSE;
  if (!(nVal > 0)) return S_OK;
  ComPtr<IUnknown> dropped;
  double left = nVal;
  // Splits long skips into pieces ReadAudio accepts: 150,000 ms become 60,000, 60,000 and 30,000.
  // An empty block means the end and stops the loop.
  while (left > 0) {
    const double step = std::min(left, kMaxAudioRequestMs);
    if (ReadAudio(step, dropped.put()) != S_OK || !dropped) break;
    left -= step;
  }
  return S_OK;
}

HRESULT CVideoFile3::get_videoFormat(IUnknown** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (VideoStream() < 0) return S_OK;
  *value = DescribeVideo(*video_, VideoStream()).Detach();
  return S_OK;
}

HRESULT CVideoFile3::get_audioFormat(IUnknown** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (AudioStream() < 0) return S_OK;
  *value = DescribeAudio(*video_, AudioStream()).Detach();
  return S_OK;
}

// The end time of the last picture read, or the requested time right after a seek.
HRESULT CVideoFile3::get_videoCurrentTime(double* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out(value, video_ ? videoPos_ : 0.0);
}
HRESULT CVideoFile3::get_audioCurrentTime(double* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out(value, AudioStream() >= 0 ? audioPos_ : 0.0);
}
HRESULT CVideoFile3::get_videoDuration(double* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out(value, VideoStream() >= 0 ? video_->DurationMs(VideoStream()) : 0.0);
}
HRESULT CVideoFile3::get_audioDuration(double* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out(value, AudioStream() >= 0 ? video_->DurationMs(AudioStream()) : 0.0);
}
HRESULT CVideoFile3::get_videoTracksCount(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out<LONG>(value, video_ ? static_cast<LONG>(video_->VideoStreams().size()) : 0);
}
HRESULT CVideoFile3::get_audioTracksCount(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out<LONG>(value, video_ ? static_cast<LONG>(video_->AudioStreams().size()) : 0);
}
HRESULT CVideoFile3::get_videoTrackNumber(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out<LONG>(value, videoTrack_);
}
HRESULT CVideoFile3::get_audioTrackNumber(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out<LONG>(value, audioTrack_);
}

HRESULT CVideoFile3::put_videoTrackNumber(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_ || value < 0 || value >= static_cast<LONG>(video_->VideoStreams().size())) return S_FALSE;
  if (value == videoTrack_) return S_OK;
  videoTrack_ = value;
  const double at = videoPos_;
  OpenVideoDecoder();
  // The reader has already gone past packets of the new track while serving the old one, so it is
  // sent back to the current position.
  video_->SeekMs(at);
  // Set whatever the seek mode is, so the new track continues near the old position rather than at
  // an earlier key frame.
  videoTarget_ = at;
  return S_OK;
}

HRESULT CVideoFile3::put_audioTrackNumber(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_ || value < 0 || value >= static_cast<LONG>(video_->AudioStreams().size())) return S_FALSE;
  if (value == audioTrack_) return S_OK;
  audioTrack_ = value;
  // The new track's decoder starts where the old one stood.
  audioDecoder_ = Decoder();
  // The new track may differ in rate, channels and layout, so resampler and queue are dropped too;
  // OpenAudioReader builds them again at the next read.
  swr_.reset();
  fifo_.reset();
  // A track that could not be decoded says nothing about this one, so sound gets another try.
  audioBroken_ = false;
  ResetAudio(audioPos_);
  return S_OK;
}

// The lists of output formats depend on the type set through put_VideoFileType, not on the file
// that is open.
HRESULT CVideoFile3::get_availableVideoFormatsCount(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out(value, VideoFormatCount(listType_));
}
HRESULT CVideoFile3::get_availableAudioFormatsCount(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Out(value, AudioFormatCount(listType_));
}

HRESULT CVideoFile3::get_availableVideoFormat(LONG Index, IUnknown** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Index < 0 || Index >= VideoFormatCount(listType_)) return S_FALSE;
  *value = OutputVideoFormat(Index).Detach();
  return *value ? S_OK : QX_E_CANNOT_CREATE_OBJECT;
}

HRESULT CVideoFile3::get_availableAudioFormat(LONG Index, IUnknown** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Index < 0 || Index >= AudioFormatCount(listType_)) return S_FALSE;
  *value = OutputAudioFormat(Index).Detach();
  return *value ? S_OK : QX_E_CANNOT_CREATE_OBJECT;
}

HRESULT CVideoFile3::get_VideoFileType(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // An open file reports its detected type; the type set by hand shows again once it is closed.
  return Out(value, video_ ? video_->FileType() : listType_);
}

HRESULT CVideoFile3::put_VideoFileType(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The range check relies on QX_FILE_NONE and QX_FILE_DVD being the lowest and highest of the
  // type values.
  if (value < QX_FILE_NONE || value > QX_FILE_DVD) return E_INVALIDARG;
  if (video_) return S_FALSE;
  listType_ = value;
  return S_OK;
}

// Windows Media and DVD files have an extra object; for other types and with no file open the
// answer is S_OK with null.
HRESULT CVideoFile3::GetInternalInterface(IUnknown** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_) return S_OK;
  if (video_->FileType() == QX_FILE_WINDOWS_MEDIA) {
    auto inner = qxcom::MakeObject<CWMVFile3Inner>();
    if (inner) *value = static_cast<IWMVFile3*>(inner.Detach());
  } else if (video_->FileType() == QX_FILE_DVD) {
    // The object carries two COM interfaces, each with its own IUnknown base, so the cast below
    // has to name one; the other is reached through QueryInterface.
    auto inner = qxcom::MakeObject<CDVDFile3Inner>();
    if (inner) {
      inner->owner = this;
      *value = static_cast<IDVDFile3*>(inner.Detach());
    }
  }
  return S_OK;
}

// Opens the file with a temporary reader of its own, so a file already open here keeps its state
// and the lock is not needed.
HRESULT CVideoFile3::GetFileType(BSTR FileName, LONG* FileType) {
  if (!FileType) return E_POINTER;
  *FileType = 0;
  std::unique_ptr<MediaSource> probe = MediaSource::Open(qxcom::ToUtf8(FileName), nullptr);
  if (!probe) return S_FALSE;
  *FileType = probe->FileType();
  return S_OK;
}

LONG CVideoFile3::DvdRegionMask() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return video_ && video_->Dvd() ? video_->Dvd()->regionMask : 0;
}

// Copies the whole set while the lock is held, so the caller's copy stays valid after the file is
// closed. On false the argument is unchanged.
bool CVideoFile3::DvdTitleSetOf(DvdTitleSet* set) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_ || !video_->Dvd()) return false;
  *set = *video_->Dvd();
  return true;
}

LONG CVideoFile3::DvdLanguageCode() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!video_ || !video_->Dvd() || AudioStream() < 0) return 0;
  // The language list is ordered by DVD audio stream number, which is derived from the stream's id
  // and need not equal the track number. A number outside the list gives 0.
  const int number = DvdAudioStreamNumber(video_->Stream(AudioStream())->id);
  const auto& languages = video_->Dvd()->languages;
  return number >= 0 && number < static_cast<int>(languages.size()) ? languages[static_cast<size_t>(number)] : 0;
}

}  // namespace family
