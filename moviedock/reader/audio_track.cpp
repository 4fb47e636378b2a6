#include "reader/audio_track.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "qx/media_codes.h"
#include "qx/wave_format.h"
#include "qxbytes/bytes.h"
#include "reader/decoder_config.h"

namespace QTReader {

using qxcom::ComPtr;

namespace {

// The longest piece of sound one read of a skip asks for, so that skipping far does not gather
// one huge block.
constexpr double kSkipPieceMs = 1000.0;

}  // namespace

bool FormatHeaderOf(IQXAudioFormat* format, std::vector<uint8_t>* header) {
  header->clear();
  BYTE* data = nullptr;
  LONG size = 0;
  if (!format || FAILED(format->GetFormatHeader(&data, &size)) || !data) return false;
  if (size > 0) header->assign(data, data + size);
  CoTaskMemFree(data);
  return size > 0;
}

LONG SpeakerMaskFor(LONG channels, LONG mask) {
  const auto bits = static_cast<LONG>(std::popcount(static_cast<uint32_t>(mask) & 0x3FFFFu));
  if (mask != 0 && bits == channels) return mask;
  static constexpr LONG kUsual[] = {0x1, 0x3, 0xB, 0x33, 0x37, 0x3F, 0x637, 0x63F};
  return channels >= 1 && channels <= 8 ? kUsual[channels - 1] : mask;
}

CQTAudioTrack::CQTAudioTrack(const TrackContext& context, ComPtr<IQXMediaFormat> format, const CQTSoundParams& params)
    : CQTTrack(context, std::move(format)), params_(params) {
  ComPtr<IQXAudioFormat> audio;
  if (Format()) Format()->QueryInterface(audio.put());
  if (!audio) return;
  LONG v = 0;
  audio->get_FormatTag(&formatTag_);
  if (SUCCEEDED(audio->get_SampleRate(&v)) && v) sampleRate_ = v;
  if (SUCCEEDED(audio->get_SampleSize(&v)) && v) sampleSize_ = v;
  if (SUCCEEDED(audio->get_Channels(&v)) && v) channels_ = v;
  audio->get_ChannelsMask(&channelMask_);
  // A sound entry names no speakers, so the format keeps its own mask (the front pair) whatever
  // the channel count: beyond two channels the mask follows the count, on the format and in every
  // sample's header (one or two channels have headers without a mask, and keep theirs).
  if (const LONG fitted = SpeakerMaskFor(channels_, channelMask_); channels_ > 2 && fitted != channelMask_) {
    channelMask_ = fitted;
    audio->put_ChannelsMask(fitted);
  }
  // Sound of no real layout (beyond 64 channels or a megahertz) is not delivered.
  if (sampleRate_ < 0 || sampleRate_ > kMaxSampleRate || channels_ < 0 || channels_ > kMaxChannels ||
      sampleSize_ < 0 || sampleSize_ > 64 || sampleSize_ % 8 != 0)
    return;
  if (!FormatHeaderOf(audio.get(), &prefix_)) return;
  headerLength_ = prefix_.size();
  // Uncompressed samples are delivered behind their own header: it must describe sound.
  const qxbytes::LeReader header(prefix_.data(), prefix_.size());
  if (formatTag_ == QX_WAVE_PCM && (header.U16(2) == 0 || header.U32(4) == 0 || header.U16(12) == 0)) return;
  aac_ = formatTag_ == QX_WAVE_AAC;
  if (aac_) {
    // The ADTS header stands at the end of the AAC header; every sample gets its own copy.
    if (prefix_.size() < 7) return;
    prefix_.insert(prefix_.end(), prefix_.end() - 7, prefix_.end());
  }
  needsDecoding_ = formatTag_ != QX_WAVE_PCM;
  if (needsDecoding_) {
    codec_ = context_.objects->Create<IQXAudioCodec>(CLSID_CQXAudioCodec);
    if (codec_ && (codec_->Prepare(sampleRate_, channels_, sampleSize_, channelMask_) != S_OK ||
                   codec_->Start(QX_AUDIO_CODEC_DECODE) != S_OK))
      codec_.Reset();
    if (!codec_) return;
  }
  buffer_ = context_.objects->Create<IQXAudioBuffer>(CLSID_CQXAudioBuffer);
  if (!buffer_) codec_.Reset();
}

CQTAudioTrack::~CQTAudioTrack() = default;

uint64_t CQTAudioTrack::SamplesToBytes(uint64_t count) const {
  if (params_.compressionId == -2) return count;
  if (params_.samplesPerPacket) return count * params_.bytesPerFrame / params_.samplesPerPacket;
  return count;
}

bool CQTAudioTrack::Finish(double trackDurationMs) {
  if (!CQTTrack::Finish(trackDurationMs)) return false;
  ComPtr<IQXAudioFormat> audio;
  if (Format()) Format()->QueryInterface(audio.put());
  if (audio) TakeMpegAudioChannels(audio.get());
  if (audio) audio->put_Bitrate(total_ > 0.01 ? ClampToLong(static_cast<double>(totalBytes_) * 8000.0 / total_) : 1);
  return true;
}

ComPtr<IQXAudioData> CQTAudioTrack::ReadSample() {
  if (current_ >= samples_.size()) return {};
  const CQTSample& s = samples_[current_++];
  auto sample = context_.objects->Create<IQXAudioData>(CLSID_CQXAudioData);
  // A sample cut short by the end of the file keeps what the file holds, and no more.
  CQTSample held = s;
  held.size = static_cast<uint32_t>(BytesInFile(s));
  const uint64_t length = uint64_t{held.size} + prefix_.size();
  if (!sample || length > 0x7FFFFFFF || FAILED(sample->AllocateBuffer(static_cast<LONG>(length)))) return {};
  BYTE* data = nullptr;
  sample->get_Buffer(&data);
  if (!data) return {};
  std::memcpy(data, prefix_.data(), prefix_.size());
  if (aac_) SetAdtsFrameLength(data + headerLength_, held.size);
  size_t got = 0;
  ReadSampleBytes(held, data + prefix_.size(), &got);
  sample->put_DataSize(static_cast<LONG>(prefix_.size() + got));
  sample->put_TimeStamp(s.start);
  sample->put_Duration(s.duration);
  return sample;
}

void CQTAudioTrack::TakeMpegAudioChannels(IQXAudioFormat* audio) {
  // An MP4 sound entry always says two channels; MPEG audio says in each frame header whether
  // it is mono (channel mode 3), and the codec must be prepared for the stream's own count.
  if (!codec_ || channels_ != 2 || samples_.empty() ||
      (formatTag_ != QX_WAVE_MPEGLAYER3 && formatTag_ != QX_WAVE_MPEG))
    return;
  CQTSample first = samples_.front();
  if (first.size < 4 || BytesInFile(first) < 4) return;
  first.size = 4;
  uint8_t h[4] = {};
  size_t got = 0;
  if (ReadSampleBytes(first, h, &got) != SampleRead::Complete || got < 4) return;
  const bool sync = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && (h[1] >> 1 & 3) != 0 && (h[2] >> 4) != 15;
  if (!sync || (h[3] >> 6) != 3) return;
  std::vector<uint8_t> header;
  if (FAILED(audio->put_Channels(1)) || !FormatHeaderOf(audio, &header)) return;
  ComPtr<IQXAudioCodec> codec = context_.objects->Create<IQXAudioCodec>(CLSID_CQXAudioCodec);
  if (!codec || codec->Prepare(sampleRate_, 1, sampleSize_, channelMask_) != S_OK ||
      codec->Start(QX_AUDIO_CODEC_DECODE) != S_OK) {
    audio->put_Channels(channels_);
    return;
  }
  channels_ = 1;
  prefix_ = std::move(header);
  headerLength_ = prefix_.size();
  codec_ = codec;
}

void CQTAudioTrack::KeepHeader(IQXAudioData* sound) {
  BYTE* data = nullptr;
  LONG size = 0;
  if (FAILED(sound->get_Buffer(&data)) || FAILED(sound->get_DataSize(&size)) || !data || size < 18) return;
  const size_t header = 18 + (size_t{data[16]} | size_t{data[17]} << 8);
  if (header > static_cast<size_t>(size)) return;
  decodedHeader_.assign(data, data + header);
}

bool CQTAudioTrack::DecodeStep() {
  if (!needsDecoding_) {
    ComPtr<IQXAudioData> sample = ReadSample();
    if (!sample) return false;
    const bool swap = params_.byteOrder == 1 && (sampleSize_ == 16 || sampleSize_ == 24 || sampleSize_ == 32);
    const bool offset = params_.signed8 && sampleSize_ == 8;

    if (swap || offset) {
      BYTE* data = nullptr;
      LONG size = 0;
      sample->get_Buffer(&data);
      sample->get_DataSize(&size);
      BYTE* p = data + prefix_.size();
      const size_t n = static_cast<size_t>(size) - prefix_.size();
      if (offset) {
        // Wave sound of 8 bits is unsigned: signed samples move up by half the range.
        for (size_t i = 0; i < n; ++i) p[i] ^= 0x80;
      } else if (sampleSize_ == 16) {
        for (size_t i = 0; i + 2 <= n; i += 2) std::swap(p[i], p[i + 1]);
      } else if (sampleSize_ == 24) {
        for (size_t i = 0; i + 3 <= n; i += 3) std::swap(p[i], p[i + 2]);
      } else {
        for (size_t i = 0; i + 4 <= n; i += 4) {
          std::swap(p[i], p[i + 3]);
          std::swap(p[i + 1], p[i + 2]);
        }
      }
    }
    buffer_->SetData(sample.get());
    return true;
  }
  for (;;) {
    ComPtr<IQXAudioData> sample = ReadSample();
    if (!sample) return false;
    double duration = 0;
    sample->get_Duration(&duration);
    ComPtr<IUnknown> output;
    const HRESULT hr = codec_->Convert(sample.get(), output.put());
    ComPtr<IQXAudioData> sound;
    if (output) output->QueryInterface(sound.put());
    if (hr == S_OK && !sound) continue;  // the codec is still collecting input
    if (!sound) {
      // A packet that does not decode: its time is silence, so that the sound after it keeps
      // its own time (the clock counts the sample frames delivered).
      ComPtr<IQXAudioData> gap = MakeSilence(
          context_.objects,
          decodedHeader_.empty() ? PcmHeader(sampleRate_, channels_, sampleSize_, channelMask_) : decodedHeader_, 0,
          duration, false);
      if (!gap) return false;
      buffer_->SetData(gap.get());
      return true;
    }
    KeepHeader(sound.get());
    buffer_->SetData(sound.get());
    return true;
  }
}

bool CQTAudioTrack::Read(double x, ComPtr<IQXAudioData>* block) {
  block->Reset();
  if ((needsDecoding_ && !codec_) || !buffer_ || !Format()) return false;
  const double total = Duration();
  // The end: less than half a sample frame left.
  if ((total - currentTime_) * sampleRate_ / 1000.0 < 0.5) return true;
  x = std::min(x, total - currentTime_);
  // Whole sample frames; a count a rounding error short of a whole one is that one.
  const LONG wanted = ClampToLong(std::floor(static_cast<double>(sampleRate_) * x / 1000.0 + 1e-6));
  if (wanted <= 0) return true;
  LONG n = wanted;
  LONG held = 0;
  buffer_->get_BufferSize(&held);
  while (held < n && DecodeStep()) buffer_->get_BufferSize(&held);
  n = std::min(n, held);
  if (n > 0) {
    buffer_->GetData(n, block->put());
    if (*block) {
      (*block)->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
      (*block)->put_TimeStamp(currentTime_);
      discontinuity_ = false;
    }
    // The clock counts what was delivered.
    currentTime_ += static_cast<double>(n) * 1000.0 / sampleRate_;
    return true;
  }
  *block = Silence(x);
  if (*block) {
    (*block)->put_TimeStamp(currentTime_);
    (*block)->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
  }
  discontinuity_ = false;
  currentTime_ += static_cast<double>(wanted) * 1000.0 / sampleRate_;
  return true;
}

void CQTAudioTrack::Skip(double x) {
  // The blocks dropped here are never seen, so they do not take a pending discontinuity mark:
  // the next block handed out carries it (a seek's skip to its time must not lose it).
  const bool pending = discontinuity_;
  while (x > 0) {
    const double before = currentTime_;
    ComPtr<IQXAudioData> dropped;
    if (!Read(std::min(x, kSkipPieceMs), &dropped) || currentTime_ <= before) break;
    x -= currentTime_ - before;
  }
  discontinuity_ = pending;
}

void CQTAudioTrack::Seek(double t) {
  discontinuity_ = true;
  current_ = KeyFrameSearch(t, 0);
  if (buffer_) buffer_->ClearBuffer();
  if (codec_) codec_->Start(QX_AUDIO_CODEC_DECODE);
  currentTime_ = StartOf(current_);
  Skip(t - currentTime_);
}

ComPtr<IQXAudioData> MakeSilence(FamilyObjects* objects, const std::vector<uint8_t>& header, double timeStamp,
                                 double duration, bool discontinuity) {
  const qxbytes::LeReader h(header.data(), header.size());
  const uint32_t rate = h.U32(4), blockAlign = h.U16(12), bits = h.U16(14);
  if (header.size() < 18 || rate == 0 || blockAlign == 0 || duration < 1.0) return {};
  const double count = std::floor(static_cast<double>(rate) * duration / 1000.0 + 1e-6);
  if (count < 1) return {};
  const double bytes = count * blockAlign;
  if (bytes + static_cast<double>(header.size()) > kMaxSilenceBytes) return {};
  auto sample = objects->Create<IQXAudioData>(CLSID_CQXAudioData);
  const LONG length = static_cast<LONG>(bytes) + static_cast<LONG>(header.size());
  if (!sample || FAILED(sample->AllocateBuffer(length))) return {};
  BYTE* data = nullptr;
  sample->get_Buffer(&data);
  if (!data) return {};
  std::memcpy(data, header.data(), header.size());
  // Unsigned 8-bit sound is silent at its middle value, every other at 0.
  std::memset(data + header.size(), bits == 8 ? 0x80 : 0, static_cast<size_t>(bytes));
  sample->put_TimeStamp(timeStamp);
  sample->put_Duration(duration);
  sample->put_IsDiscontinuity(discontinuity ? VARIANT_TRUE : VARIANT_FALSE);
  return sample;
}

std::vector<uint8_t> PcmHeader(LONG rate, LONG channels, LONG bits, LONG mask) {
  return QxPcmWaveHeader(static_cast<uint32_t>(rate), static_cast<uint32_t>(channels), static_cast<uint32_t>(bits),
                         static_cast<uint32_t>(mask));
}

ComPtr<IQXAudioData> CQTAudioTrack::Silence(double duration) {
  if (!buffer_) return {};  // a track that delivers no sound makes no silence either
  // The layout the track delivers: its own samples' header, or what the codec makes.
  if (!needsDecoding_) return MakeSilence(context_.objects, prefix_, 0, duration, false);
  return MakeSilence(context_.objects, PcmHeader(sampleRate_, channels_, sampleSize_, channelMask_), 0, duration,
                     false);
}

}  // namespace QTReader
