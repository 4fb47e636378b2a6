#include "writer/tracks.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "qx/media_codes.h"
#include "qxcom/oleauto.h"
#include "reader/atoms.h"
#include "reader/audio_track.h"

namespace QTWriter {

using qxcom::ComPtr;
using QTReader::Atom;
using QTReader::FourCC;

namespace {

bool Is3gpp(LONG fileType) { return fileType >= 21 && fileType <= 25; }

// The sample description type of a four-character code (first character lowest).
uint32_t TypeOfCode(uint32_t code) {
  return (code & 0xFF) << 24 | (code >> 8 & 0xFF) << 16 | (code >> 16 & 0xFF) << 8 | code >> 24;
}

// Milliseconds in time-scale units, rounded, held within what the tables can say: 32 bits for
// durations, and for time stamps a range whose differences still fit in 64 bits (a stamp beyond
// it, or one that is no number, would make the composition offsets wrap).
uint32_t UnitsOf(double ms, double scale) {
  const double v = std::round(ms * scale / 1000.0);
  return !(v > 0) ? 0 : v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}
int64_t StampUnitsOf(double ms, double scale) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  const double v = std::round(ms * scale / 1000.0);
  return std::isnan(v) ? 0 : static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

// Runs of equal values: (count, value).
template <class T>
std::vector<std::pair<uint32_t, T>> Runs(const std::vector<T>& values) {
  std::vector<std::pair<uint32_t, T>> runs;
  for (const T& v : values) {
    if (!runs.empty() && runs.back().second == v) ++runs.back().first;
    else runs.push_back({1, v});
  }
  return runs;
}

// The media data of a sample: buffer and data size, both checked.
bool DataOf(IQXMediaData* media, const uint8_t** data, size_t* size) {
  BYTE* p = nullptr;
  LONG n = 0;
  if (FAILED(media->get_Buffer(&p)) || FAILED(media->get_DataSize(&n)) || n < 0 || (n > 0 && !p)) return false;
  *data = p;
  *size = static_cast<size_t>(n);
  return true;
}

// The bytes behind the wave format header at the start of an audio sample's data.
bool SoundBehindHeader(const uint8_t* data, size_t size, size_t* header) {
  if (size < 18) return false;
  *header = 18 + (size_t{data[16]} | size_t{data[17]} << 8);
  return *header <= size;
}

}  // namespace

// ---- the shared chunk bookkeeping ------------------------------------------------------------
void CQTTrackBase::AddToChunk(uint64_t offset, uint64_t size, uint32_t samples) {
  if (!chunks_.empty() && chunks_.back().offset + chunks_.back().size == offset) {
    chunks_.back().size += size;
    chunks_.back().samples += samples;
    return;
  }
  chunks_.push_back({offset, size, samples});
}

uint64_t CQTTrackBase::LargestChunkOffset() const { return chunks_.empty() ? 0 : chunks_.back().offset; }

void CQTTrackBase::WriteStsc(CQTAtomWriter& out) const {
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // first chunk (1-based), samples per chunk
  for (size_t i = 0; i < chunks_.size(); ++i)
    if (runs.empty() || runs.back().second != chunks_[i].samples)
      runs.push_back({static_cast<uint32_t>(i + 1), chunks_[i].samples});
  out.Begin(Atom("stsc"));
  out.FullHeader(0, 0);
  out.U32(static_cast<uint32_t>(runs.size()));
  for (const auto& [first, samples] : runs) {
    out.U32(first);
    out.U32(samples);
    out.U32(1);
  }
  out.End();
}

void CQTTrackBase::WriteChunkOffsets(CQTAtomWriter& out, const MediaPlacement& at) const {
  out.Begin(Atom(at.co64 ? "co64" : "stco"));
  out.FullHeader(0, 0);
  out.U32(static_cast<uint32_t>(chunks_.size()));
  for (const Chunk& c : chunks_) {
    if (at.co64) out.U64(at.base + c.offset);
    else out.U32(static_cast<uint32_t>(at.base + c.offset));
  }
  out.End();
}

void CQTTrackBase::SetFileType(LONG fileType) {
  if (fileType == fileType_) return;
  fileType_ = fileType;
  Derive();
}

// ---- video ------------------------------------------------------------------------------------
namespace {

struct CodeRule {
  const char* given;
  const char* kept;  // null: unchanged
  LONG internal;
};
// Codes as callers name them, the code written and the internal codec type. "MP4V" is the
// reader's name of MPEG-4 visual, "MPG1" its name of every MPEG-1/2 entry (written 'm1v ', an
// entry readers take for both, which the stream's own headers tell apart).
constexpr CodeRule kCodeRules[] = {
    {"DX50", "mp4v", 1}, {"MPG4", "mp4v", 1}, {"XVID", "mp4v", 1}, {"divx", "mp4v", 1}, {"mp4v", "mp4v", 1},
    {"MP4V", "mp4v", 1}, {"H263", "h263", 4}, {"h263", "h263", 4}, {"s263", "h263", 4}, {"AVC1", "avc1", 8},
    {"avc1", "avc1", 8}, {"H264", "avc1", 8}, {"h264", "avc1", 8}, {"MPG2", "hdv9", 21}, {"hdv9", "hdv9", 21},
    {"m1v ", nullptr, 21}, {"MPG1", "m1v ", 21}, {"raw ", nullptr, 24}, {"j420", nullptr, 24}, {"yuv2", nullptr, 24},
    {"2vuy", nullptr, 24}, {"WRLE", nullptr, 24}, {"SVQ1", nullptr, 258}, {"SVQ3", nullptr, 259},
    {"dvc ", nullptr, 260}, {"dvcp", nullptr, 260}, {"dvpp", nullptr, 260}, {"dv5p", nullptr, 260},
    {"dv5c", nullptr, 260}, {"dvh3", nullptr, 260}, {"dvh5", nullptr, 260}, {"dvh6", nullptr, 260},
    {"dvhp", nullptr, 260}, {"dvhq", nullptr, 260}, {"AVd1", nullptr, 260}, {"AVdv", nullptr, 260},
    {"dmb1", "jpeg", 261}, {"mjp2", "jpeg", 261}, {"JPEG", "jpeg", 261}, {"MJPG", "jpeg", 261},
    {"mjpa", "jpeg", 261}, {"jpeg", "jpeg", 261}, {"cvid", nullptr, 266}, {"iv32", nullptr, 268},
    {"8BPS", nullptr, 276}, {"rle ", nullptr, 278}, {"smc ", nullptr, 279}, {"rpza", nullptr, 280},
    {"png ", nullptr, 281}, {"qdrw", nullptr, 281}, {"h261", nullptr, 283}, {"hdv2", nullptr, 302},
    {"drmi", nullptr, 1000}};

uint32_t CodeOf(const char* s) { return FourCC(*reinterpret_cast<const char(*)[5]>(s)); }

// Entry types the reader's formats carry as read, first character highest: a movie copied from
// one keeps its type only when the writer takes them in that order too.
constexpr const char* kAsReadTypes[] = {"dvh3", "dvh5", "dvh6", "dvhp", "dvhq", "apch", "apcn"};

}  // namespace

CQTVideoTrack::~CQTVideoTrack() = default;

void CQTVideoTrack::SetFormat(IUnknown* format) {
  // Asked into a local first: the format's QueryInterface may call back and put another format
  // here, which must not be overwritten (and leaked) by this call's answer. The old format is
  // released after the new one is linked.
  ComPtr<IQXVideoFormat> taken;
  if (format) format->QueryInterface(taken.put());
  format_ = std::move(taken);
  Derive();
}

bool CQTVideoTrack::SetCompressed(bool compressed) {
  // Once samples are stored, the extension holds what they need (a decoder configuration
  // gathered from them): the same value again keeps it, another one is refused.
  if (Started()) return compressed == compressed_;
  compressed_ = compressed;
  ChooseExtension();
  return true;
}

void CQTVideoTrack::Derive() {
  if (!format_) return;
  // Held for the calls below, which may put another format on this track.
  const ComPtr<IQXVideoFormat> held = format_;
  ULONG fcc = 0;
  double rate = 0;
  held->get_fccHandler(&fcc);
  held->get_Width(&width_);
  held->get_Height(&height_);
  held->get_FrameRate(&rate);
  frameDuration_ = 40.0;
  timeScale_ = 250.0;
  // A rate whose time scale would not fit the 32-bit media header counts as no rate.
  if (rate > 0.001 && rate * 1000.0 < 4294967295.0) {
    frameDuration_ = 1000.0 / rate;
    timeScale_ = rate * 1000.0;
  }
  LONG internal = 0;
  code_ = fcc;
  for (const char* type : kAsReadTypes)
    if (fcc == Atom(*reinterpret_cast<const char(*)[5]>(type))) code_ = fcc = CodeOf(type);
  for (const CodeRule& r : kCodeRules) {
    if (CodeOf(r.given) != fcc) continue;
    if (r.kept) code_ = CodeOf(r.kept);
    internal = r.internal;
    break;
  }
  held->put_fccHandler(code_);
  held->put_InternalCodecType(internal);
  // The depth a reader found in the file it copies ("BitsPerSample"): indexed, grey and
  // 16- or 32-bit pictures decode only with their own depth. Any other value is no depth of a
  // sample description, and the pictures are taken for 24-bit colour.
  depth_ = 24;
  {
    qxcom::Bstr key(u"BitsPerSample");
    qxcom::Variant v;
    if (SUCCEEDED(held->GetAddParam(key.get(), &v)) && (v.vt == VT_I4 || v.vt == VT_INT)) {
      const LONG bits = v.lVal;
      for (LONG known : {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40})
        if (bits == known) depth_ = static_cast<uint16_t>(bits);
    }
  }
  ComPtr<IQXMPEG4VideoFormat> mpeg4;
  ComPtr<IQXH264VideoFormat> h264;
  if (SUCCEEDED(held->QueryInterface(mpeg4.put())) && mpeg4) {
    mpeg4->put_GlobalMotionCompensation(VARIANT_FALSE);
    mpeg4->put_QuantizationType(0);
  } else if (SUCCEEDED(held->QueryInterface(h264.put())) && h264) {
    h264->put_DCT8x8(VARIANT_FALSE);
    h264->put_AppleCompatible(VARIANT_TRUE);
  }
  ChooseExtension();
}

void CQTVideoTrack::ChooseExtension() {
  extension_.reset();
  if (compressed_) extension_ = NewExtraDataAtom(format_.get());
  if (extension_) return;
  if (code_ == FourCC("SVQ1") || code_ == FourCC("h263") || code_ == FourCC("s263") || code_ == FourCC("SVQ3")) {
    if (Is3gpp(fileType_)) extension_ = NewH263Atom();
  } else if (code_ == FourCC("avc1")) {
    extension_ = NewH264Atom();
  } else if (code_ == FourCC("mp4v")) {
    extension_ = NewMpeg4VideoAtom();
  }
}

uint32_t CQTVideoTrack::DescriptionType() const {
  if (code_ == FourCC("h263") && Is3gpp(fileType_)) return Atom("s263");
  return TypeOfCode(code_);
}

bool CQTVideoTrack::Write(IUnknown* sample) {
  if (!sample || !format_) return false;
  if (compressed_) return WriteCompressed(sample);
  const bool fresh = !encoder_;
  if (fresh) {
    ComPtr<IQXVideoCodec> encoder;
    LONG internal = 0;
    format_->get_InternalCodecType(&internal);
    if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoCodec, &encoder)) || !encoder ||
        encoder->SetCodecType(internal) != S_OK || encoder->SetFormat(format_.get()) != S_OK || encoder->Start() != S_OK)
      return false;
    encoder_ = encoder;
  }
  if (encoder_->PutFrame(VARIANT_FALSE, sample) != S_OK) {
    // A refused first picture leaves the track as it was: an encoder that holds nothing goes
    // again, so the track's format and CompressedVideo may still be put.
    if (fresh) encoder_.Reset();
    return false;
  }
  return Drain();
}

bool CQTVideoTrack::Drain() {
  for (;;) {
    ComPtr<IUnknown> frame;
    if (FAILED(encoder_->GetFrame(frame.put())) || !frame) return true;
    if (!WriteCompressed(frame.get())) return false;
  }
}

bool CQTVideoTrack::Flush() {
  if (compressed_ || !encoder_) return true;
  bool ok = encoder_->PutFrame(VARIANT_TRUE, nullptr) == S_OK && Drain();
  encoder_.Reset();
  return ok;
}

bool CQTVideoTrack::WriteCompressed(IUnknown* sample) {
  ComPtr<IQXCompressedVideoFrame> frame;
  if (FAILED(sample->QueryInterface(frame.put())) || !frame) return false;
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!DataOf(frame.get(), &data, &size) || size > UINT32_MAX) return false;
  double time = 0, duration = 0;
  VARIANT_BOOL key = VARIANT_FALSE, stamped = VARIANT_FALSE;
  frame->get_IsTimeStampExist(&stamped);
  frame->get_TimeStamp(&time);
  frame->get_Duration(&duration);
  frame->get_IsKeyFrame(&key);
  if (!(duration > 0) || !std::isfinite(duration)) duration = frameDuration_;
  // A frame without a usable time stamp is shown when it is decoded: right after the one before.
  if (stamped == VARIANT_FALSE || !std::isfinite(time))
    time = samples_.empty() ? 0.0 : samples_.back().time + samples_.back().duration;
  uint64_t offset = 0;
  if (!media_->Append(data, size, &offset)) return false;
  if (time < lastTime_) outOfOrder_ = true;
  lastTime_ = time;
  if (extension_) extension_->OnSample(data, size);
  if (key != VARIANT_FALSE) keyFrames_.push_back(static_cast<uint32_t>(samples_.size()));
  samples_.push_back({offset, static_cast<uint32_t>(size), time, duration});
  AddToChunk(offset, size, 1);
  duration_ += duration;
  return true;
}

void CQTVideoTrack::Timing(std::vector<uint32_t>* deltas, std::vector<int64_t>* offsets) const {
  deltas->clear();
  offsets->clear();
  if (samples_.empty()) return;
  // Decode times run from the first sample's time by the samples' own durations; the
  // composition offset is what a time stamp lies away from its decode time.
  int64_t decode = StampUnitsOf(samples_[0].time, timeScale_);
  for (const Sample& s : samples_) {
    const uint32_t delta = UnitsOf(s.duration, timeScale_);
    offsets->push_back(StampUnitsOf(s.time, timeScale_) - decode);
    deltas->push_back(delta);
    decode = std::min<int64_t>(decode + delta, int64_t{1} << 62);
  }
}

uint64_t CQTVideoTrack::MediaDuration() const {
  std::vector<uint32_t> deltas;
  std::vector<int64_t> offsets;
  Timing(&deltas, &offsets);
  uint64_t sum = 0;
  for (uint32_t d : deltas) sum += d;
  return sum;
}

void CQTVideoTrack::WriteStbl(CQTAtomWriter& out, const MediaPlacement& at) const {
  out.Begin(Atom("stbl"));
  out.Begin(Atom("stsd"));
  out.FullHeader(0, 0);
  out.U32(1);
  out.Begin(DescriptionType());
  out.Zeros(6);
  out.U16(1);  // data reference index
  out.U16(0);  // version
  out.U16(0);  // revision
  out.U32(0);  // vendor
  out.U32(0);  // temporal quality
  out.U32(0);  // spatial quality
  out.U16(static_cast<uint16_t>(width_));
  out.U16(static_cast<uint16_t>(height_));
  out.U32(0x00480000);
  out.U32(0x00480000);
  out.U32(0);  // data size
  out.U16(1);  // frame count
  out.Zeros(32);
  // A copy keeps the depth of its stored pictures; what the encoder makes is 24-bit colour.
  out.U16(compressed_ ? depth_ : 24);
  // Colour table ID 0: the colours follow in the description (they lead the extension).
  out.U16(compressed_ && extension_ && extension_->HoldsColorTable(depth_) ? 0 : 0xFFFF);
  if (extension_) extension_->Write(out);
  out.End();
  out.End();

  std::vector<uint32_t> deltas;
  std::vector<int64_t> offsets;
  Timing(&deltas, &offsets);
  const auto deltaRuns = Runs(deltas);
  out.Begin(Atom("stts"));
  out.FullHeader(0, 0);
  out.U32(static_cast<uint32_t>(deltaRuns.size()));
  for (const auto& [count, delta] : deltaRuns) {
    out.U32(count);
    out.U32(delta);
  }
  out.End();
  const bool shifted = std::any_of(offsets.begin(), offsets.end(), [](int64_t o) { return o != 0; });
  if (outOfOrder_ || shifted) {
    const bool negative = std::any_of(offsets.begin(), offsets.end(), [](int64_t o) { return o < 0; });
    const auto offsetRuns = Runs(offsets);
    out.Begin(Atom("ctts"));
    out.FullHeader(negative ? 1 : 0, 0);
    out.U32(static_cast<uint32_t>(offsetRuns.size()));
    for (const auto& [count, offset] : offsetRuns) {
      out.U32(count);
      out.U32(static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX))));
    }
    out.End();
  }
  out.Begin(Atom("stss"));
  out.FullHeader(0, 0);
  out.U32(static_cast<uint32_t>(keyFrames_.size()));
  for (uint32_t k : keyFrames_) out.U32(k + 1);
  out.End();
  WriteStsc(out);
  out.Begin(Atom("stsz"));
  out.FullHeader(0, 0);
  out.U32(0);
  out.U32(static_cast<uint32_t>(samples_.size()));
  for (const Sample& s : samples_) out.U32(s.size);
  out.End();
  WriteChunkOffsets(out, at);
  out.End();
}

// ---- audio writers ----------------------------------------------------------------------------
namespace {

// Hands AudioCompress:: parameters to a component in their order (one it refuses is dropped).
template <class Component>
void HandOver(Component* component, const std::vector<std::pair<std::u16string, qxcom::Variant>>& params) {
  for (const auto& [n, v] : params) {
    qxcom::Bstr name(n);
    component->SetParameter(name.get(), v);
  }
}

}  // namespace

// Formats stored as a byte stream counted in sample frames, converted by the audio codec
// component; MP3 goes through a buffer of ten packets and is stored frame by frame: its frames
// are the samples of the tables, so that they count the stream's own bytes and sample frames
// (a fixed packet of the description's size does not divide a stream whose frames differ in
// size, and would leave a rest at its end that readers drop).
class CQTAudioTrack::CQTAudioWriterGeneral final : public IQTAudioWriter {
 public:
  // `mp3`: the packet size is taken again from the first frame the component makes.
  CQTAudioWriterGeneral(CQTAudioTrack* track, size_t capacity, bool mp3 = false)
      : track_(track), mp3_(mp3), frames_(mp3) {
    buffer_.reserve(capacity);
    capacity_ = capacity;
  }
  uint64_t GetTotalCount() const override { return track_->frames_; }
  uint32_t GetSampleCount() const override {
    if (frames_) return static_cast<uint32_t>(std::min<size_t>(sizes_.size(), UINT32_MAX));
    return static_cast<uint32_t>(std::min<uint64_t>(track_->frames_, UINT32_MAX));
  }
  uint32_t GetConstantSize() const override { return frames_ ? common_ : 1; }
  uint32_t GetSampleSize(size_t i) const override { return frames_ ? (i < sizes_.size() ? sizes_[i] : 0) : 1; }
  void SetParam(const std::u16string& name, const VARIANT& value) override {
    if (codec_) HandOver(codec_.get(), {{name, qxcom::Variant(value)}});
  }
  bool Write(IUnknown* sample) override {
    if (!sample) return false;
    if (!codec_) {
      ComPtr<IQXAudioCodec> codec;
      if (FAILED(qxcom::CreateInstance(CLSID_CQXAudioCodec, &codec)) || !codec ||
          codec->SetOutputFormat(track_->format_.get()) < 0 || codec->Start(QX_AUDIO_CODEC_ENCODE) != S_OK)
        return false;
      codec_ = codec;
      HandOver(codec_.get(), track_->params_);
    }
    ComPtr<IUnknown> converted;
    return SUCCEEDED(codec_->Convert(sample, converted.put())) && Take(converted.get());
  }
  // A coded format's encoder may hold back its last bytes until it is told that the input has
  // ended (a Convert with no sample); they are stored here, then what the buffer holds (the rest
  // of an MP3 frame cut short joins the frame).
  bool Finish() override {
    if (codec_) {
      ComPtr<IUnknown> last;
      if (FAILED(codec_->Convert(nullptr, last.put())) || !Take(last.get())) return false;
    }
    if (frames_ && frame_ < buffer_.size()) {
      if (framed_.empty()) framed_.push_back(0);
      framed_.back() += static_cast<uint32_t>(buffer_.size() - frame_);
      frame_ = buffer_.size();
    }
    return buffer_.empty() || Store(buffer_.data(), buffer_.size());
  }

 private:
  // Stores the bytes of one output of the component (none: nothing to store).
  bool Take(IUnknown* converted) {
    if (!converted) return true;
    ComPtr<IQXMediaData> media;
    const uint8_t* data = nullptr;
    size_t size = 0, header = 0;
    if (FAILED(converted->QueryInterface(media.put())) || !media || !DataOf(media.get(), &data, &size) ||
        !SoundBehindHeader(data, size, &header))
      return false;
    data += header;
    size -= header;
    if (mp3_ && size > 0) {
      mp3_ = false;
      if (track_->TakeMp3FrameHeader(data, size)) capacity_ = size_t{10} * track_->bytesPerPacket_;
    }
    if (frames_) {
      // Whole frames are stored once the buffer holds ten packets' worth of them.
      buffer_.insert(buffer_.end(), data, data + size);
      FindFrames();
      return frame_ < Block() || Store(buffer_.data(), frame_);
    }
    if (capacity_ == 0) return size == 0 || Store(data, size);
    while (size > 0) {
      const size_t take = std::min(size, capacity_ - buffer_.size());
      buffer_.insert(buffer_.end(), data, data + take);
      data += take;
      size -= take;
      if (buffer_.size() == capacity_ && !Store(buffer_.data(), buffer_.size())) return false;
    }
    return true;
  }
  // Finds the whole frames after the last one found. Bytes in front of a frame that begin none
  // belong to it; a stretch without a frame longer than the buffer is taken as one.
  void FindFrames() {
    while (buffer_.size() - frame_ >= 4) {
      size_t at = frame_;
      uint32_t length = 0;
      while (at + 4 <= buffer_.size() && (length = Mp3FrameLength(buffer_.data() + at)) == 0) ++at;
      if (length == 0 || at + length > buffer_.size()) break;
      framed_.push_back(static_cast<uint32_t>(at + length - frame_));
      frame_ = at + length;
    }
    if (buffer_.size() - frame_ > Block()) {
      framed_.push_back(static_cast<uint32_t>(buffer_.size() - frame_));
      frame_ = buffer_.size();
    }
  }
  // MP3: the bytes stored as one block (ten packets; without a packet size, 4 KiB).
  size_t Block() const { return capacity_ ? capacity_ : 4096; }
  // The length of the MPEG audio layer III frame whose header stands at p (0: no header there).
  static uint32_t Mp3FrameLength(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || (p[1] >> 1 & 3) != 1) return 0;
    const int version = p[1] >> 3 & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int rateIndex = p[2] >> 2 & 3, bitrateIndex = p[2] >> 4;
    if (version == 1 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15) return 0;
    static constexpr uint16_t kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr uint16_t kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr uint32_t kRates[] = {44100, 48000, 32000};
    const uint32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const uint32_t bitrate = uint32_t{(version == 3 ? kMpeg1 : kMpeg2)[bitrateIndex]} * 1000;
    return (version == 3 ? 144 : 72) * bitrate / rate + (p[2] >> 1 & 1);
  }
  // Stores a block (MP3: the first `size` bytes of the buffer, which are the frames found).
  bool Store(const uint8_t* data, size_t size) {
    if (!frames_) {
      const bool ok = track_->StoreFrames(data, size);
      if (data == buffer_.data()) buffer_.clear();
      return ok;
    }
    const bool ok = framed_.empty() || track_->StoreMp3Frames(data, framed_, &sizes_, &common_);
    framed_.clear();
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
    frame_ -= size;
    return ok;
  }
  CQTAudioTrack* track_;
  bool mp3_;
  bool frames_;  // MP3: stored frame by frame
  ComPtr<IQXAudioCodec> codec_;
  std::vector<uint8_t> buffer_;
  size_t capacity_ = 0;
  size_t frame_ = 0;              // MP3: the end of the last whole frame found in the buffer
  std::vector<uint32_t> framed_;  // MP3: the sizes of the frames found and not stored yet
  std::vector<uint32_t> sizes_;   // MP3: the sizes of the stored frames
  uint32_t common_ = 0;
};

// AAC and AMR: packets from the audio encoder component, one stored sample each.
class CQTAudioTrack::CQTAudioWriterPackets final : public IQTAudioWriter {
 public:
  CQTAudioWriterPackets(CQTAudioTrack* track, bool adts) : track_(track), adts_(adts) {}
  uint64_t GetTotalCount() const override { return 0; }
  uint32_t GetSampleCount() const override { return static_cast<uint32_t>(sizes_.size()); }
  uint32_t GetConstantSize() const override { return common_; }
  uint32_t GetSampleSize(size_t i) const override { return i < sizes_.size() ? sizes_[i] : 0; }
  void SetParam(const std::u16string& name, const VARIANT& value) override {
    if (encoder_) HandOver(encoder_.get(), {{name, qxcom::Variant(value)}});
  }
  bool Write(IUnknown* sample) override {
    if (!sample) return false;
    if (!encoder_) {
      ComPtr<IQXAudioEncoder> encoder;
      LONG tag = 0;
      track_->format_->get_FormatTag(&tag);
      if (FAILED(qxcom::CreateInstance(CLSID_CQXAudioEncoder, &encoder)) || !encoder ||
          encoder->SetFormatTag(tag) != S_OK || encoder->SetFormat(track_->format_.get()) != S_OK ||
          encoder->Start() != S_OK)
        return false;
      encoder_ = encoder;
      HandOver(encoder_.get(), track_->params_);
    }
    return SUCCEEDED(encoder_->PutSamples(sample)) && StoreReady();
  }
  // The encoder holds back its last frames until it is told that the input has ended (a
  // PutSamples with no sample); they are stored here.
  bool Finish() override { return !encoder_ || (SUCCEEDED(encoder_->PutSamples(nullptr)) && StoreReady()); }

 private:
  bool StoreReady() {
    for (;;) {
      ComPtr<IUnknown> out;
      if (FAILED(encoder_->GetPackets(out.put())) || !out) return true;
      if (!Store(out.get())) return false;
    }
  }
  bool Store(IUnknown* output) {
    ComPtr<IQXPacketsAudioData> packets;
    if (FAILED(output->QueryInterface(packets.put())) || !packets) return false;
    const uint8_t* data = nullptr;
    size_t size = 0, header = 0;
    LONG count = 0;
    double duration = 0;
    if (!DataOf(packets.get(), &data, &size) || FAILED(packets->get_PacketsCount(&count))) return false;
    packets->get_Duration(&duration);
    if (count <= 0) return true;
    if (!SoundBehindHeader(data, size, &header)) return false;
    data += header;
    size -= header;
    std::vector<std::pair<size_t, size_t>> ranges;
    for (LONG i = 0; i < count; ++i) {
      LONG start = 0, end = static_cast<LONG>(size);
      packets->get_PacketOffset(i, &start);
      if (i + 1 < count) packets->get_PacketOffset(i + 1, &end);
      if (start < 0 || end < start || static_cast<size_t>(end) > size) return false;
      ranges.push_back({static_cast<size_t>(start), static_cast<size_t>(end - start)});
    }
    return track_->StorePackets(data, ranges, duration, &sizes_, &common_, adts_);
  }
  CQTAudioTrack* track_;
  bool adts_;
  ComPtr<IQXAudioEncoder> encoder_;
  std::vector<uint32_t> sizes_;
  uint32_t common_ = 0;
};

// ---- audio ------------------------------------------------------------------------------------
CQTAudioTrack::~CQTAudioTrack() = default;

void CQTAudioTrack::SetFormat(IUnknown* format) {
  // Asked into a local first: the format's QueryInterface may call back and put another format
  // here, which must not be overwritten (and leaked) by this call's answer. The old format is
  // released after the new one is linked.
  ComPtr<IQXAudioFormat> taken;
  if (format) format->QueryInterface(taken.put());
  format_ = std::move(taken);
  Derive();
}

void CQTAudioTrack::SetParam(const std::u16string& name, const VARIANT& value) {
  // A name given again with a value of the same type replaces the value.
  auto same = std::find_if(params_.begin(), params_.end(),
                           [&](const auto& p) { return p.first == name && p.second.vt == value.vt; });
  if (same != params_.end()) same->second = qxcom::Variant(value);
  else params_.emplace_back(name, qxcom::Variant(value));
  if (writer_) writer_->SetParam(name, value);
}

bool CQTAudioTrack::Describable() const {
  return sampleRate_ > 0 && sampleRate_ <= QTReader::kMaxSampleRate && channels_ > 0 &&
         channels_ <= QTReader::kMaxChannels;
}

bool CQTAudioTrack::Write(IUnknown* sample) {
  if (!format_ || !writer_ || !writer_->Write(sample)) return false;
  // The sound may still be held by the encoder (a coded frame not yet full): the track has its
  // samples all the same, and its description is fixed.
  accepted_ = true;
  return true;
}
bool CQTAudioTrack::Finish() { return !writer_ || writer_->Finish(); }

void CQTAudioTrack::Derive() {
  if (!format_) return;
  // Held for the calls below, which may put another format on this track.
  const ComPtr<IQXAudioFormat> held = format_;
  extension_.reset();
  writer_.reset();
  LONG tag = 0;
  held->get_FormatTag(&tag);
  held->get_SampleRate(&sampleRate_);
  held->get_Channels(&channels_);
  held->get_SampleSize(&sampleSize_);
  held->get_Bitrate(&bitrate_);
  // Sound of no real layout gets no writer: converting into it would make unbounded output.
  if (!Describable()) return;
  // PCM is described with its real sample size; the coded formats count in 16 bits.
  if (tag == QX_WAVE_PCM ? sampleSize_ <= 0 : sampleSize_ < 16) sampleSize_ = 16;
  const uint32_t channels = channels_ > 0 ? static_cast<uint32_t>(channels_) : 0;
  const uint32_t bits = static_cast<uint32_t>(sampleSize_);
  std::vector<uint8_t> header;
  auto fetchHeader = [&] { return QTReader::FormatHeaderOf(held.get(), &header); };
  const bool amrWide = sampleRate_ == 16000;
  switch (tag) {
    case QX_WAVE_PCM:
      // 8-bit wave sound is unsigned ('raw '); wider sound is little-endian signed ('sowt').
      descriptionType_ = Atom(bits == 8 ? "raw " : "sowt");
      version_ = 0;
      compressionId_ = 0;
      sttsDelta_ = 1;
      samplesPerPacket_ = 1;
      bytesPerSample_ = bytesPerPacket_ = (bits + 7) / 8;
      bytesPerFrame_ = channels * ((bits + 7) / 8);
      // A rate beyond the 16-bit integer part of the fixed description needs the wide form,
      // which holds it as a double: 'lpcm', as QuickTime writes it.
      if (sampleRate_ > 0xFFFF) {
        descriptionType_ = Atom("lpcm");
        version_ = 2;
      }
      writer_ = std::make_unique<CQTAudioWriterGeneral>(this, 0);
      return;
    case QX_WAVE_ALAW:
    case QX_WAVE_MULAW:
      descriptionType_ = Atom(tag == QX_WAVE_ALAW ? "alaw" : "ulaw");
      version_ = 0;
      compressionId_ = 0;
      sttsDelta_ = 1;
      samplesPerPacket_ = 1;
      bytesPerFrame_ = bits / 8 * channels / 2;
      writer_ = std::make_unique<CQTAudioWriterGeneral>(this, 0);
      return;
    case QX_WAVE_MPEGLAYER3: {
      descriptionType_ = 0x6D730055u;
      version_ = 1;
      compressionId_ = -1;
      // The tables count the stream's frames, each a sample of one frame's sample frames.
      sttsDelta_ = Mp3FrameSamples();
      samplesPerPacket_ = Mp3FrameSamples() * channels;
      bytesPerSample_ = channels;
      SetMp3PacketBytes(static_cast<uint32_t>(std::max<LONG>(bitrate_, 0)));
      writer_ = std::make_unique<CQTAudioWriterGeneral>(this, size_t{10} * bytesPerPacket_, true);
      if (!fetchHeader()) return;
      extension_ = NewMp3Atom(header);
      ComPtr<IQXMPEG3AudioFormat> mp3;
      if (SUCCEEDED(held->QueryInterface(mp3.put())) && mp3) {
        mp3->put_VBRCodingMethod(-1);
        mp3->put_BitReservoir(VARIANT_FALSE);
        mp3->put_BlockTypeControl(VARIANT_TRUE);
        mp3->put_ShortBlocks(VARIANT_FALSE);
        mp3->put_StrictISOCompliance(VARIANT_TRUE);
        mp3->put_WritingVBRHeader(VARIANT_FALSE);
      }
      return;
    }
    case QX_WAVE_AMR:
      descriptionType_ = Atom(amrWide ? "samb" : "samr");
      if (fileType_ == 11) {
        version_ = 1;
        compressionId_ = -2;
        sttsDelta_ = 1;
        if (!fetchHeader()) return;
        bytesPerPacket_ = bytesPerFrame_ = AmrFrameSize(AmrMode(header));
        bytesPerSample_ = 2;
        samplesPerPacket_ = 160;
        writer_ = std::make_unique<CQTAudioWriterGeneral>(this, 0);
        extension_ = NewAmrAtom(descriptionType_, header, true);
      } else {
        version_ = 0;
        compressionId_ = 0;
        sttsDelta_ = 160;
        writer_ = std::make_unique<CQTAudioWriterPackets>(this, false);
        if (fetchHeader()) extension_ = NewAmrAtom(Atom(amrWide ? "damb" : "damr"), header, false);
      }
      return;
    case QX_WAVE_IMA_ADPCM_QT:
      descriptionType_ = Atom("ima4");
      version_ = 0;
      compressionId_ = 0;
      sttsDelta_ = 1;
      // A packet of 64 sample frames is 34 bytes for each channel (68 is the stereo case).
      bytesPerFrame_ = 34 * channels;
      samplesPerPacket_ = 64;
      bytesPerPacket_ = 34;
      bytesPerSample_ = bits / 8;
      writer_ = std::make_unique<CQTAudioWriterGeneral>(this, 0);
      return;
    case QX_WAVE_AAC: {
      descriptionType_ = Atom("mp4a");
      version_ = fileType_ == 11 ? 1 : 0;
      compressionId_ = fileType_ == 11 ? -2 : 0;
      sttsDelta_ = 1024;
      bytesPerPacket_ = bytesPerSample_ = bits / 8;
      bytesPerFrame_ = 1;
      samplesPerPacket_ = 1024;
      writer_ = std::make_unique<CQTAudioWriterPackets>(this, true);
      if (!fetchHeader()) return;
      extension_ = NewMp4AudioAtom(header, fileType_ != 11);
      return;
    }
    default:
      writer_ = std::make_unique<CQTAudioWriterGeneral>(this, 0);
      return;
  }
}

uint32_t CQTAudioTrack::Mp3FrameSamples() const { return sampleRate_ >= 32000 ? 1152 : 576; }

void CQTAudioTrack::SetMp3PacketBytes(uint32_t bitrate) {
  bytesPerPacket_ = sampleRate_ > 0 ? static_cast<uint32_t>(uint64_t{Mp3FrameSamples()} * bitrate /
                                                            static_cast<uint32_t>(sampleRate_) / 8)
                                    : 0;
  bytesPerFrame_ = bytesPerPacket_ * static_cast<uint32_t>(std::max<LONG>(channels_, 0));
}

bool CQTAudioTrack::TakeMp3FrameHeader(const uint8_t* p, size_t size) {
  // A layer III frame header: sync, version, layer, bit rate and sample rate indexes.
  if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || (p[1] >> 1 & 3) != 1) return false;
  const int version = p[1] >> 3 & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const int rateIndex = p[2] >> 2 & 3, bitrateIndex = p[2] >> 4;
  if (version == 1 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15) return false;
  static constexpr uint16_t kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr uint16_t kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr LONG kRates[] = {44100, 48000, 32000};
  const LONG rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  if (rate != sampleRate_) return false;
  SetMp3PacketBytes(uint32_t{(version == 3 ? kMpeg1 : kMpeg2)[bitrateIndex]} * 1000);
  return bytesPerPacket_ > 0;
}

bool CQTAudioTrack::StoreFrames(const uint8_t* data, size_t size) {
  if (bytesPerFrame_ == 0 || sampleRate_ <= 0) return false;
  uint64_t offset = 0;
  if (!media_->Append(data, size, &offset)) return false;
  const uint64_t frames = uint64_t{size} * samplesPerPacket_ / bytesPerFrame_;
  frames_ += frames;
  duration_ += static_cast<double>(frames) * 1000.0 / sampleRate_;
  AddToChunk(offset, size, static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX)));
  return true;
}

bool CQTAudioTrack::StoreMp3Frames(const uint8_t* data, const std::vector<uint32_t>& frames,
                                   std::vector<uint32_t>* sizes, uint32_t* common) {
  if (sampleRate_ <= 0) return false;
  uint64_t bytes = 0;
  for (uint32_t n : frames) bytes += n;
  uint64_t offset = 0;
  if (!media_->Append(data, static_cast<size_t>(bytes), &offset)) return false;
  for (uint32_t n : frames) {
    *common = sizes->empty() ? n : (*common == n ? n : 0);
    sizes->push_back(n);
  }
  const uint64_t count = frames.size();
  frames_ += count * sttsDelta_;
  duration_ += static_cast<double>(count * sttsDelta_) * 1000.0 / sampleRate_;
  AddToChunk(offset, bytes, static_cast<uint32_t>(count));
  return true;
}

bool CQTAudioTrack::StorePackets(const uint8_t* data, const std::vector<std::pair<size_t, size_t>>& packets,
                                 double duration, std::vector<uint32_t>* sizes, uint32_t* common, bool stripAdts) {
  uint64_t first = 0, bytes = 0;
  uint32_t stored = 0;
  bool ok = true;
  for (const auto& [start, length] : packets) {
    const uint8_t* p = data + start;
    size_t n = length;
    if (extension_) extension_->OnSample(p, n);
    if (stripAdts && n >= 7 && p[0] == 0xFF && (p[1] & 0xF0) == 0xF0) {
      // The ADTS header is 7 bytes, 9 with its CRC (protection_absent clear).
      const size_t header = (p[1] & 1) ? 7 : 9;
      if (n < header) {
        ok = false;
        break;
      }
      p += header;
      n -= header;
    }
    uint64_t offset = 0;
    if (n == 0 || n > UINT32_MAX || !media_->Append(p, n, &offset)) {
      ok = false;
      break;
    }
    if (stored == 0) first = offset;
    bytes += n;
    ++stored;
    const uint32_t size = static_cast<uint32_t>(n);
    *common = sizes->empty() ? size : (*common == size ? size : 0);
    sizes->push_back(size);
    duration_ += duration / static_cast<double>(packets.size());
  }
  if (stored) AddToChunk(first, bytes, stored);
  return ok;
}

uint64_t CQTAudioTrack::MediaDuration() const {
  if (!writer_) return 0;
  const uint64_t count = CountsInFrames() ? writer_->GetTotalCount() : writer_->GetSampleCount();
  return count * sttsDelta_;
}

void CQTAudioTrack::WriteStbl(CQTAtomWriter& out, const MediaPlacement& at) const {
  out.Begin(Atom("stbl"));
  out.Begin(Atom("stsd"));
  out.FullHeader(0, 0);
  out.U32(1);
  out.Begin(descriptionType_);
  out.Zeros(6);
  out.U16(1);
  out.U16(version_);
  out.U16(0);
  out.U32(0);
  if (version_ == 2) {
    // The wide form of linear PCM: fixed values, the size of these fields, the rate as a double,
    // channels, bits, the layout flags (signed when wider than 8 bits, packed, little-endian),
    // then the bytes of one sample frame, which is one packet.
    out.U16(3);
    out.U16(16);
    out.U16(0xFFFE);
    out.U16(0);
    out.U32(0x00010000);
    out.U32(72);
    out.U64(std::bit_cast<uint64_t>(static_cast<double>(sampleRate_)));
    out.U32(static_cast<uint32_t>(channels_));
    out.U32(0x7F000000);
    out.U32(static_cast<uint32_t>(sampleSize_));
    out.U32(sampleSize_ > 8 ? 0x0C : 0x08);
    out.U32(bytesPerFrame_);
    out.U32(1);
  } else {
    out.U16(static_cast<uint16_t>(channels_));
    out.U16(static_cast<uint16_t>(sampleSize_));
    out.U16(static_cast<uint16_t>(compressionId_));
    out.U16(0);
    // A rate that does not fit the 16-bit integer part is left 0: readers then take the media's
    // time scale, which is the rate (coded formats also carry it in their configuration).
    out.U32(sampleRate_ <= 0xFFFF ? static_cast<uint32_t>(sampleRate_) << 16 : 0);
  }
  if (version_ == 1) {
    out.U32(samplesPerPacket_);
    out.U32(bytesPerPacket_);
    out.U32(bytesPerFrame_);
    out.U32(bytesPerSample_);
  }
  if (extension_) extension_->Write(out);
  out.End();
  out.End();
  const bool frames = CountsInFrames();
  const uint64_t total = writer_ ? (frames ? writer_->GetTotalCount() : writer_->GetSampleCount()) : 0;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  out.Begin(Atom("stts"));
  out.FullHeader(0, 0);
  out.U32(1);
  out.U32(count);
  out.U32(sttsDelta_);
  out.End();
  WriteStsc(out);
  out.Begin(Atom("stsz"));
  out.FullHeader(0, 0);
  if (version_ == 2) {
    out.U32(bytesPerFrame_);
    out.U32(count);
  } else if (!frames && writer_) {
    const uint32_t constant = writer_->GetConstantSize();
    out.U32(constant);
    out.U32(count);
    if (constant == 0)
      for (uint32_t i = 0; i < count; ++i) out.U32(writer_->GetSampleSize(i));
  } else {
    out.U32(1);
    out.U32(count);
  }
  out.End();
  WriteChunkOffsets(out, at);
  out.End();
}

}  // namespace QTWriter
