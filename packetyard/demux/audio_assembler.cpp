// The audio frame assembler.
#include "demux/audio_assembler.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "qx/media_codes.h"
#include "qxbytes/bytes.h"
#include "stream/audio_frames.h"

namespace packetyard {

namespace {
// Cuts an elementary audio stream into frames and hands them out as samples that begin with a wave
// format header. The format comes from the LPCM packet header or from a trial decode in
// DetectFormat, and SetFrameConstants derives sync pattern, frame size and duration from it.
// PrepareFrame then has Cut find a frame's end, and FinishCut times it and leaves it in finished_.
// TakeFrame turns that frame into a sample, while ReceiveRun gathers frames in block_ up to a
// wanted duration. A frame whose end is not yet known is remembered through pending_ and
// pendingStart_, for the next PrepareFrame or for Flush at the end of the data.
constexpr qxbytes::Field<uint16_t> kTag{0};
constexpr qxbytes::Field<uint16_t> kChannels{2};
constexpr qxbytes::Field<uint32_t> kRate{4};
constexpr qxbytes::Field<uint32_t> kBytesPerSecond{8};
constexpr qxbytes::Field<uint16_t> kBlockAlign{12};
constexpr qxbytes::Field<uint16_t> kBits{14};
constexpr qxbytes::Field<uint16_t> kExtra{16};

constexpr uint16_t kAc3Sync = 0x0B77;
constexpr uint32_t kDtsSync = 0x7FFE8001;
constexpr size_t kDetectChunk = 1024;

// The version bits (11 MPEG-1, 10 MPEG-2, 00 MPEG-2.5) and sampling-frequency bits of an MPEG
// audio header for a sample rate; false for a rate no header gives.
bool MpegRateBits(uint32_t rate, uint32_t* version, uint32_t* frequency) {
  static constexpr uint32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  static constexpr uint32_t kVersions[3] = {3, 2, 0};
  for (uint32_t v = 0; v < 3; ++v)
    for (uint32_t f = 0; f < 3; ++f)
      if (kRates[v][f] == rate) {
        *version = kVersions[v];
        *frequency = f;
        return true;
      }
  return false;
}

// An MPEG audio frame's length in bytes by its own header (its bit rate and padding); 0 for a
// free-format or invalid header.
int64_t MpegFrameBytes(uint32_t h) {
  static constexpr int kMpeg1[3][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
  static constexpr int kLower[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  static constexpr int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const uint32_t version = (h >> 19) & 3, layerBits = (h >> 17) & 3, index = (h >> 12) & 15, f = (h >> 10) & 3;
  // Refuses a missing 11-bit sync, the reserved version, layer and sampling-frequency values, and
  // bit rate indexes 0 (free format) and 15 (invalid). The table lookups below depend on this, as
  // those values have no usable entry.
  if ((h & 0xFFE00000) != 0xFFE00000 || version == 1 || layerBits == 0 || index == 0 || index == 15 || f == 3) return 0;
  // The layer bits count downwards: 3 is layer I, 2 is layer II and 1 is layer III.
  const int layer = 4 - static_cast<int>(layerBits);
  const int64_t rate = kRates[version][f];
  const int64_t bits = int64_t{version == 3 ? kMpeg1[layer - 1][index] : kLower[layer == 1 ? 0 : 1][index]} * 1000;
  const int64_t padding = (h >> 9) & 1;
  if (layer == 1) return (12 * bits / rate + padding) * 4;
  // MPEG-1 layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418
  // with padding. Layer III at the lower rates holds half the samples, hence 72.
  return (layer == 3 && version != 3 ? 72 : 144) * bits / rate + padding;
}
}  // namespace

void WaveFormat::WriteTo(uint8_t* out) const {
  qxbytes::LeWriter w(out, kSize);
  w.Put(kTag, tag);
  w.Put(kChannels, channels);
  w.Put(kRate, sampleRate);
  w.Put(kBytesPerSecond, bytesPerSecond);
  w.Put(kBlockAlign, blockAlign);
  w.Put(kBits, bitsPerSample);
  w.Put(kExtra, extraSize);
}

// The index is the channel count: 2 gives 0x3 and 6 gives 0x3F. A count above 8 gives 0, no mask.
uint32_t ChannelMaskOf(uint32_t channels) {
  static constexpr uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return channels < std::size(kMasks) ? kMasks[channels] : 0;
}

// The stream kind serves as the first format tag, and DetectFormat may replace it with the tag the
// decoder reports.
CBitStreamAudio::CBitStreamAudio(int32_t kind) : CBitStreamFrameParser(kind, true) {
  format_.tag = static_cast<uint16_t>(kind);
  SetFrameConstants();
}

CBitStreamAudio::~CBitStreamAudio() = default;

// Must run again after each change of the tag, rate or byte rate, since Cut, Flush and the timing
// work from the values derived here.
void CBitStreamAudio::SetFrameConstants() {
  switch (format_.tag) {
    case QX_WAVE_LPCM:
    case QX_WAVE_PCM:
      samplesPerFrame_ = 80;
      break;
    case QX_WAVE_DOLBY_AC3_SPDIF:
      samplesPerFrame_ = 1536;
      break;
    case QX_WAVE_DTS_MS:
      samplesPerFrame_ = 512;
      break;
    case QX_WAVE_MPEG:
    case QX_WAVE_MPEGLAYER3: {
      samplesPerFrame_ = 1152;
      const bool layer3 = format_.tag == QX_WAVE_MPEGLAYER3;
      // Without a known rate, the pattern asks for the sync, both version bits set (MPEG-1) and
      // the layer.
      syncPattern_ = 0xFFF80000u | (layer3 ? 0x20000u : 0x40000u);
      syncMask_ = 0xFFF80000u | 0x60000u;
      uint32_t version = 0, frequency = 0;
      if (format_.sampleRate && MpegRateBits(format_.sampleRate, &version, &frequency)) {
        // The 11-bit sync, the version and sampling frequency of the stream's rate (MPEG-2
        // and 2.5 at the lower rates) and the layer; the bit rate may change from frame to
        // frame (variable-rate layer III), each frame's length is its own header's.
        syncMask_ = 0xFFFE0C00;
        // For layer III at 44100 Hz this is 0xFFFA0000. A header 0xFFFB9064 masked with 0xFFFE0C00
        // matches it, because the protection bit, bit rate and padding are left out.
        syncPattern_ = 0xFFE00000u | version << 19 | (layer3 ? 0x20000u : 0x40000u) | frequency << 10;
        if (layer3 && version != 3) samplesPerFrame_ = 576;
      } else if (format_.sampleRate) {
        syncMask_ |= 0xC00;
      }
      break;
    }
    default:
      break;
  }
  if (format_.sampleRate) {
    // AC-3 at 56000 bytes per second and 48000 Hz gives 56000 * 1536 / 48000 = 1792 bytes and a
    // duration of 2880 ticks. The product is widened to 64 bits before it is divided.
    frameBytes_ = static_cast<uint32_t>(static_cast<uint64_t>(format_.bytesPerSecond) * samplesPerFrame_ /
                                        format_.sampleRate);
    frameDuration_ = static_cast<double>(samplesPerFrame_) * 90000.0 / format_.sampleRate;
  } else {
    // Zero stands for an unknown size: Cut then makes no LPCM frame, and Flush does not accept a
    // tail by its nominal length.
    frameBytes_ = 0;
    frameDuration_ = 0;
  }
}

// The format stays as it is, so a stream that was already recognized is not probed again. A codec
// that could not be made gets another try.
void CBitStreamAudio::Clear() {
  carried_.reset();
  block_.reset();
  blockDuration_ = 0;
  pending_ = false;
  codec_ = nullptr;
  codecMissing_ = false;
  fed_ = 0;
  CBitStreamFrameParser::Clear();
}

// carried_ and block_ keep their bytes in stores of their own, so they outlast a cut backlog.
void CBitStreamAudio::ResetPending() {
  pending_ = false;
  state_ = 0;
}

void CBitStreamAudio::ReadLpcmHeader(const PesRecord& packet) {
  // The sixth byte of the private header: quantization (2 bits), sampling frequency (2), one
  // bit, channels - 1 (3).
  uint8_t b = 0;
  // A known rate ends this at once, so the first readable header fixes the format for the stream.
  if (format_.sampleRate || packet.PayloadOffset + 6 > packet.Size ||
      !packet.Read(static_cast<int64_t>(packet.PayloadOffset) + 5, &b, 1))
    return;
  const uint32_t quantization = b >> 6, frequency = (b >> 4) & 3, channels = b & 7;
  // A byte of 0x81 means 24 bits, 48000 Hz and 2 channels, which gives a block of 6 bytes and
  // 288000 bytes per second.
  format_.bitsPerSample = static_cast<uint16_t>(16 + 4 * quantization);
  format_.sampleRate = (frequency & 1) ? 96000 : 48000;
  format_.channels = static_cast<uint16_t>(channels + 1);
  format_.blockAlign = static_cast<uint16_t>(format_.channels * format_.bitsPerSample / 8);
  format_.bytesPerSecond = format_.blockAlign * format_.sampleRate;
  channelMask_ = ChannelMaskOf(format_.channels);
  SetFrameConstants();
}

// S_OK does not mean that a format was found; PrepareFrame tests the sample rate afterwards. The
// codec and fed_ are kept between calls, so probing goes on where the data ran out.
HRESULT CBitStreamAudio::DetectFormat() {
  if (!codec_) {
    // A codec that could not be made is not asked for again until the stream is cleared.
    if (codecMissing_) return QX_E_CANNOT_CREATE_OBJECT;
    qxcom::ComPtr<IQXAudioCodec> codec;
    if (FAILED(CreateObject(CLSID_CQXAudioCodec, &codec)) || !codec || FAILED(codec->Start(QX_AUDIO_CODEC_DECODE))) {
      codecMissing_ = true;
      return QX_E_CANNOT_CREATE_OBJECT;
    }
    codec_ = codec;
    fed_ = 0;
  }
  CStreamStorage* store = reader_->GetStorage();
  // Bytes already dropped from the store cannot be fed any more, so probing moves up to the first
  // one still there.
  fed_ = std::max(fed_, store->first());
  qxcom::ComPtr<IQXAudioStreamInfo> info;
  const size_t headerSize = WaveFormat::kSize + format_.extraSize;
  // Whole chunks only until the end of the data, so the decoder sees the same chunks whenever
  // it is asked; each byte is fed once.
  while (store->size() - fed_ >= static_cast<int64_t>(kDetectChunk) || (endOfData_ && store->size() > fed_)) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(kDetectChunk, store->size() - fed_));
    SAFEARRAY* input = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(headerSize + chunk));
    if (!input) break;
    auto* bytes = static_cast<uint8_t*>(input->pvData);
    format_.WriteTo(bytes);
    const bool read = store->Read(bytes + headerSize, fed_, static_cast<int32_t>(chunk)) == kStoreOk;
    // Moves on even after a failed read, so the same chunk is not tried twice and the loop comes
    // to an end.
    fed_ += static_cast<int64_t>(chunk);
    SAFEARRAY* output = nullptr;
    const HRESULT hr = read ? codec_->DecodeBytes(input, &output) : E_FAIL;
    LONG lower = 0, upper = -1;
    const bool decoded = hr == S_OK && output && SafeArrayGetLBound(output, 1, &lower) == S_OK &&
                         SafeArrayGetUBound(output, 1, &upper) == S_OK && upper - lower + 1 >= 19;
    if (output) SafeArrayDestroy(output);
    // Both arrays are released before the result is judged, because the loop may continue or break
    // from here.
    SafeArrayDestroy(input);
    if (!decoded) continue;
    qxcom::ComPtr<IUnknown> reported;
    if (SUCCEEDED(codec_->GetStreamInfo(reported.put())) && reported && SUCCEEDED(reported.As(&info)) && info)
      break;
  }
  if (info) {
    LONG rate = 0, kbits = 0, channels = 0, mask = 0, bits = 0, tag = 0, align = 0;
    info->get_SampleRate(&rate);
    info->get_Bitrate(&kbits);
    info->get_Channels(&channels);
    info->get_ChannelsMask(&mask);
    info->get_BitsPerSample(&bits);
    info->get_FormatTag(&tag);
    info->get_BlockAlign(&align);
    // The rate is reported in kbit/s, and 1000 / 8 = 125: 448 becomes 56000 bytes per second.
    format_.bytesPerSecond = static_cast<uint32_t>(kbits) * 125;
    format_.blockAlign = static_cast<uint16_t>(align);
    format_.channels = static_cast<uint16_t>(channels);
    format_.tag = static_cast<uint16_t>(tag);
    format_.sampleRate = rate > 0 ? static_cast<uint32_t>(rate) : 0;
    format_.bitsPerSample = static_cast<uint16_t>(bits);
    format_.extraSize = 0;
    channelMask_ = static_cast<uint32_t>(mask);
    SetFrameConstants();
    codec_ = nullptr;
  }
  return S_OK;
}

// Returns 1 when there are too few bytes for the test, and 0 with the answer in match. It peeks,
// so on a match the reader still stands on the sync.
int CBitStreamAudio::SyncAt(bool* match) {
  *match = false;
  switch (format_.tag) {
    case QX_WAVE_DOLBY_AC3_SPDIF: {
      uint16_t v = 0;
      if (reader_->PeekUInt16(&v)) return 1;
      *match = v == kAc3Sync;
      return 0;
    }
    case QX_WAVE_DTS_MS: {
      uint32_t v = 0;
      if (reader_->PeekUInt32(&v)) return 1;
      *match = v == kDtsSync;
      return 0;
    }
    default: {
      uint32_t v = 0;
      if (reader_->PeekUInt32(&v)) return 1;
      *match = (v & syncMask_) == syncPattern_;
      return 0;
    }
  }
}

int CBitStreamAudio::ScanToSync() {
  for (;;) {
    bool match = false;
    if (SyncAt(&match)) return 1;
    if (match) return 0;
    if (reader_->SkipBytes(1) && reader_->GetRemaining64() <= 0) return 1;
  }
}

// Returns 0 with the frame in finished_, or 1 when more data is needed. LPCM is cut by byte count;
// the other formats end a frame where the next sync is found, so their last frame waits for Flush.
int CBitStreamAudio::Cut() {
  CBitStreamFind* r = reader_.get();
  const bool fixed = format_.tag == QX_WAVE_LPCM || format_.tag == QX_WAVE_PCM;
  if (fixed) {
    if (frameBytes_ == 0) return 1;
    const int64_t start = r->GetPosition64();
    if (r->GetRemaining64() < frameBytes_) {
      pending_ = true;
      pendingStart_ = start;
      return 1;
    }
    r->SkipBytes(static_cast<int32_t>(frameBytes_));
    FinishCut(start);
    return 0;
  }
  if (ScanToSync()) {
    // The bytes scanned are consumed; the sync test resumes where the data stopped.
    DiscardBefore(r->GetPosition64());
    return 1;
  }
  const int64_t start = r->GetPosition64();
  // Goes back to the frame's first byte and records it, so that the next attempt repeats the whole
  // search with more data.
  auto ranOut = [&] {
    r->Seek(0, start);
    pending_ = true;
    pendingStart_ = start;
    return 1;
  };
  auto syncAfter = [&](int64_t at, bool* match) {
    if (r->Seek(0, at)) return 1;  // also when `at` is the end of the data: nothing to test yet
    return SyncAt(match);
  };
  bool match = false;
  int64_t scanFrom = 0;
  switch (format_.tag) {
    case QX_WAVE_DOLBY_AC3_SPDIF: {
      // The frame's own header gives its length: at 44.1 kHz frames of one bit rate differ by
      // a word, so that two frames may span two nominal ones and must not be taken as one.
      scanFrom = start + 2;
      // The byte at offset 4 holds the AC-3 sampling-frequency and frame-size codes.
      uint8_t code = 0;
      if (r->Seek(0, start + 4) || r->PeekByte(&code)) return ranOut();
      const int64_t length = Ac3FrameBytes(code);
      if (length >= 2 && syncAfter(start + length, &match)) return ranOut();
      // If no sync follows at the header's own length, the nominal length is tried before the
      // byte-wise scan.
      if (!match && frameBytes_ >= 2) {
        if (syncAfter(start + frameBytes_, &match)) return ranOut();
      }
      break;
    }
    case QX_WAVE_DTS_MS: {
      scanFrom = start + 4;
      uint64_t field = 0;
      r->Seek(0, start);
      r->ClearLatch();
      // The 14-bit DTS frame size follows 46 bits of header and is stored less one: 2011 means
      // 2012 bytes. One LastResult test then covers both the skip and the read.
      r->SkipBits(46);
      r->ReadBits(14, &field);
      if (r->LastResult()) return ranOut();
      if (field + 1 >= 8 && syncAfter(start + static_cast<int64_t>(field) + 1, &match)) return ranOut();
      break;
    }
    default: {
      scanFrom = start + 4;
      uint32_t header = 0;
      if (r->PeekUInt32(&header)) return ranOut();
      const int64_t length = MpegFrameBytes(header);
      if (length >= 4) {
        if (syncAfter(start + length, &match)) return ranOut();
        if (!match && syncAfter(start + length + 1, &match)) return ranOut();
      }
      break;
    }
  }
  // No expected length led to a sync, so the frame runs to the next one found. scanFrom lies past
  // the frame's own sync word, which the scan would otherwise find again.
  if (!match) {
    if (r->Seek(0, scanFrom) || ScanToSync()) return ranOut();
  }
  // The reader now stands on the next sync, and FinishCut takes that position as the frame's end.
  FinishCut(start);
  return 0;
}

void CBitStreamAudio::FinishCut(int64_t start) {
  int64_t offset = 0;
  // Looked up before DiscardBefore below, which may drop packets that end before this frame.
  PesRecord* packet = FindPacket(start, &offset);
  if (packet && packet->PtsPresent) {
    runningTime_ = static_cast<double>(packet->Pts);
    // A stamp is used once; further frames that begin in the same packet advance by the frame
    // duration.
    packet->PtsPresent = 0;
    // For LPCM at 192000 bytes per second, a frame at offset 164 with the first unit at 4 is 160
    // bytes later, which adds 75 ticks. A frame before the unit gets an earlier time.
    if (packet->FirstUnit >= 0 && format_.bytesPerSecond) {
      // The stamp belongs to the packet's first access unit: a unit of 80 sample periods that
      // begins elsewhere in the packet is timed from it by the sample rate.
      runningTime_ += static_cast<double>(offset - packet->FirstUnit) * 90000.0 / format_.bytesPerSecond;
    }
  } else {
    runningTime_ += frameDuration_;
  }
  auto frame = std::make_unique<FrameRecord>();
  frame->Start = static_cast<uint64_t>(start);
  // The fraction is cut off here but kept in runningTime_, so durations such as 2351.02 ticks
  // (1152 samples at 44100 Hz) do not drift.
  frame->Time = static_cast<int64_t>(runningTime_);
  frame->Size = static_cast<uint32_t>(reader_->GetPosition64() - start);
  frame->Data = ChainBytes(reader_.get(), start, frame->Size);
  finished_ = std::move(frame);
  // Drops what lies before this frame, not the frame itself; its own bytes leave the reader's
  // store with a later cut.
  DiscardBefore(start);
  pending_ = false;
}

int CBitStreamAudio::PrepareFrame() {
  if (format_.sampleRate == 0) {
    DetectFormat();
    if (format_.sampleRate == 0) return 1;
  }
  finished_.reset();
  // A frame set aside by ReceiveRun comes before anything still in the reader, which keeps the
  // order of the stream.
  if (carried_) {
    finished_ = std::move(carried_);
    return 0;
  }
  if (pending_) reader_->Seek(0, pendingStart_);
  pending_ = false;
  return Cut();
}

// Finishes the pending frame at the end of the data, where no further sync can confirm its length.
// Returns 0 with the frame in finished_, or 1 when nothing is pending or the remaining bytes do
// not make up one frame.
int CBitStreamAudio::Flush() {
  if (!pending_) return 1;
  const int64_t left = reader_->GetSize64() - pendingStart_;
  int64_t nominal = frameBytes_;
  if (format_.tag == QX_WAVE_MPEG || format_.tag == QX_WAVE_MPEGLAYER3) {
    // An MPEG audio frame's length is its own header's (variable rates, padding).
    uint32_t header = 0;
    reader_->Seek(0, pendingStart_);
    if (reader_->PeekUInt32(&header) == 0 && MpegFrameBytes(header) > 0) nominal = MpegFrameBytes(header);
  } else if (format_.tag == QX_WAVE_DOLBY_AC3_SPDIF) {
    // So is an AC-3 frame's (at 44.1 kHz it differs from the nominal one by a word).
    uint8_t code = 0;
    if (reader_->Seek(0, pendingStart_ + 4) == 0 && reader_->PeekByte(&code) == 0 && Ac3FrameBytes(code) > 0)
      nominal = Ac3FrameBytes(code);
  }
  // With a nominal 1792 bytes, a tail of 1792 or 1793 is taken as a frame and one of 1000 is not.
  bool whole = nominal != 0 && (left == nominal || left == nominal + 1);
  if (!whole && format_.tag == QX_WAVE_DTS_MS) {
    // A DTS frame states its own size, which the nominal size from the bit rate need not match.
    uint64_t field = 0;
    reader_->Seek(0, pendingStart_);
    reader_->ClearLatch();
    reader_->SkipBits(46);
    reader_->ReadBits(14, &field);
    whole = reader_->LastResult() == 0 && static_cast<int64_t>(field) + 1 == left;
  }
  if (!whole) return 1;
  // FinishCut measures up to the reader's position, so the reader has to stand at the end of the
  // tail.
  reader_->SeekToEnd();
  FinishCut(pendingStart_);
  return 0;
}

// Times come in 90 kHz ticks and leave in milliseconds: 2880 / 90 = 32. The buffer holds the
// format header followed by the frame's bytes.
HRESULT CBitStreamAudio::MakeSample(const FrameRecord& frame, double duration, IUnknown** out) {
  qxcom::ComPtr<IQXAudioData> sample;
  if (FAILED(CreateObject(CLSID_CQXAudioData, &sample)) || !sample) return QX_E_CANNOT_CREATE_OBJECT;
  HRESULT hr = sample->put_TimeStamp(static_cast<double>(frame.Time) / 90.0);
  if (SUCCEEDED(hr)) hr = sample->put_Duration(duration / 90.0);
  if (SUCCEEDED(hr)) hr = sample->AllocateBuffer(static_cast<LONG>(frame.Size + WaveFormat::kSize));
  BYTE* buffer = nullptr;
  if (SUCCEEDED(hr)) hr = sample->get_Buffer(&buffer);
  if (SUCCEEDED(hr) && !buffer) hr = E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  format_.WriteTo(buffer);
  if (!frame.CopyTo(buffer + WaveFormat::kSize)) return E_FAIL;
  // Comes after the last step that can fail, so a sample that could not be filled does not use up
  // the discontinuity mark.
  MarkDiscontinuity(sample.get());
  *out = sample.Detach();
  return S_OK;
}

// finished_ is left in place; the next PrepareFrame clears it.
HRESULT CBitStreamAudio::TakeFrame(IUnknown** out) {
  *out = nullptr;
  if (!finished_) return S_OK;
  return MakeSample(*finished_, frameDuration_, out);
}

// Gathers frames until the run lasts duration milliseconds. When the data ends too early, block_
// is kept for the next call and S_OK comes back without an object, unless endOfData asks for the
// short run.
HRESULT CBitStreamAudio::ReceiveRun(IUnknown** out, double duration, bool endOfData) {
  *out = nullptr;
  std::unique_ptr<FrameRecord> stayed;
  bool longEnough = false;
  while (!block_ || static_cast<double>(blockDuration_) / 90.0 < duration) {
    if (PrepareFrame() != 0 && !(endOfData && Flush() == 0)) break;
    std::unique_ptr<FrameRecord> frame = std::move(finished_);
    if (!block_) {
      block_ = std::make_unique<FrameRecord>();
      block_->Time = frame->Time;
      block_->Start = frame->Start;
      block_->Data = MakeRef<CBitStream>(nullptr);
      blockDuration_ = 0;
      if (!block_->Data) return E_OUTOFMEMORY;
    }
    // Measured from the time stamps rather than by adding up frames, so a gap in the stream counts
    // towards the run.
    blockDuration_ = frame->Time - block_->Time;
    // For 100 ms (9000 ticks) of AC-3 frames of 2880, three frames reach 8640; the fourth starts
    // below 9000 and is still added, giving 11520 ticks or 128 ms. A frame that starts at or past
    // the limit is carried over.
    if (static_cast<double>(blockDuration_) < duration * 90.0) {
      if (frame->Data && frame->Size) block_->Data->GetStorage()->AddStorage(frame->Data->GetStorage());
      block_->Size += frame->Size;
      blockDuration_ = static_cast<int64_t>(static_cast<double>(blockDuration_) + frameDuration_);
    } else {
      stayed = std::move(frame);
      longEnough = true;
      break;
    }
  }
  if (block_ && static_cast<double>(blockDuration_) / 90.0 >= duration) longEnough = true;
  if (stayed) carried_ = std::move(stayed);
  if ((longEnough || endOfData) && block_) {
    // Taken out of block_ first, so the next call starts a new run even if the sample cannot be
    // made.
    std::unique_ptr<FrameRecord> run = std::move(block_);
    const HRESULT hr = MakeSample(*run, static_cast<double>(blockDuration_), out);
    blockDuration_ = 0;
    return hr;
  }
  return S_OK;
}

// An unknown sample rate gives S_OK and a null object, so the caller has to test the pointer.
HRESULT CBitStreamAudio::FillSetting(IUnknown** out) {
  *out = nullptr;
  if (format_.sampleRate == 0) return S_OK;
  qxcom::ComPtr<IQXAudioFormat> f;
  if (FAILED(CreateObject(CLSID_CQXAudioFormat, &f)) || !f) return QX_E_CANNOT_CREATE_OBJECT;
  HRESULT hr = f->put_FormatTag(format_.tag);
  if (SUCCEEDED(hr)) hr = f->put_Channels(format_.channels);
  if (SUCCEEDED(hr)) hr = f->put_SampleRate(static_cast<LONG>(format_.sampleRate));
  // Bits per second here: 56000 bytes per second become 448000.
  if (SUCCEEDED(hr)) hr = f->put_Bitrate(static_cast<LONG>(format_.bytesPerSecond * 8));
  if (SUCCEEDED(hr)) hr = f->put_BlockAlign(format_.blockAlign);
  if (SUCCEEDED(hr)) hr = f->put_SampleSize(format_.bitsPerSample);
  if (SUCCEEDED(hr)) hr = f->put_ChannelsMask(static_cast<LONG>(channelMask_));
  if (FAILED(hr)) return hr;
  return f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

}  // namespace packetyard
