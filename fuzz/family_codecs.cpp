// The family's audio and video codec components on any bytes, fed as their callers feed them.
// Byte 0 picks the use: 0 audio decoding of chunks (DecodeBytes, as the program-stream
// demultiplexer detects a format), 1 audio samples converted into the prepared PCM (Convert, as
// the movie reader decodes sound), 2 PCM converted into a written format (Convert after
// SetOutputFormat and Start 1000, as the movie writer stores sound), 3 compressed video frames
// decoded (as the movie reader decodes pictures). The rest:
// - audio: an 18-byte wave format header with the extension its size field gives, then the
//   payload, cut into chunks or samples whose sizes byte 1 seeds; for use 1 bytes 2-5 give the
//   prepared rate (low 16 bits), channels and bits, for use 2 the written format's tag;
// - video: byte 1 picks the codec, bytes 2-3 the width and height (in 8 pixels), bytes 4-5 the
//   length of the extra data, then the extra data and the frames, cut as for audio.
// The end of the input is handed over as callers hand it (no frame, no sample). Every sample
// handed out must hold what its header says.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "qx/family_codecs.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qx/media_codes.h"

namespace {

using qxcom::ComPtr;

// Chunk sizes from a seed: 1 to 2048 bytes.
struct Cutter {
  uint32_t state;
  size_t Next(size_t left) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    return std::min<size_t>(left, 1 + state % 2048);
  }
};

// An audio sample handed out: its buffer starts with a whole wave format structure.
void CheckAudio(IUnknown* out) {
  if (!out) return;
  ComPtr<IQXMediaData> s;
  QXFUZZ_CHECK(SUCCEEDED(out->QueryInterface(s.put())) && s, "an audio sample");
  BYTE* b = nullptr;
  LONG size = 0, room = 0;
  s->get_Buffer(&b);
  s->get_DataSize(&size);
  s->get_BufferSize(&room);
  QXFUZZ_CHECK(b && size >= 18 && size <= room, "a wave format header in the buffer");
  QXFUZZ_CHECK(18 + (b[16] | b[17] << 8) <= size, "the header's extension in the buffer");
}

ComPtr<IUnknown> Sample(const uint8_t* data, size_t n, double time) {
  ComPtr<IQXAudioData> s;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXAudioData, &s) == S_OK, "an audio sample");
  s->AllocateBuffer(static_cast<LONG>(n));
  BYTE* b = nullptr;
  s->get_Buffer(&b);
  if (n) std::memcpy(b, data, n);
  s->put_TimeStamp(time);
  return s.As<IUnknown>();
}

void Audio(int use, const uint8_t* data, size_t size) {
  if (size < 6 + 18) return;
  Cutter cut{data[1] * 2654435761u + 1};
  const LONG rate = data[2] | data[3] << 8, channels = data[4], bits = data[5];
  data += 6, size -= 6;
  const size_t head = std::min<size_t>(size, 18 + (data[16] | data[17] << 8));
  ComPtr<IQXAudioCodec> codec;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXAudioCodec, &codec) == S_OK, "the audio codec");
  if (use == 0) {
    if (codec->Start(QX_AUDIO_CODEC_DECODE) != S_OK) return;
    for (size_t at = head; at < size;) {
      const size_t n = cut.Next(size - at);
      SAFEARRAY* in = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(head + n));
      QXFUZZ_CHECK(in, "an input array");
      std::memcpy(in->pvData, data, head);
      std::memcpy(static_cast<uint8_t*>(in->pvData) + head, data + at, n);
      SAFEARRAY* out = nullptr;
      codec->DecodeBytes(in, &out);
      SafeArrayDestroy(out);
      SafeArrayDestroy(in);
      at += n;
    }
    ComPtr<IUnknown> info;
    codec->GetStreamInfo(info.put());
    return;
  }
  if (use == 1) {
    if (codec->Prepare(rate, channels, bits, 0) != S_OK || codec->Start(QX_AUDIO_CODEC_DECODE) != S_OK) return;
  } else {
    ComPtr<IQXAudioFormat> format;
    QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXAudioFormat, &format) == S_OK, "an audio format");
    static const LONG kTags[] = {QX_WAVE_PCM, QX_WAVE_ALAW, QX_WAVE_MULAW, QX_WAVE_IMA_ADPCM_QT, QX_WAVE_MPEGLAYER3};
    format->put_FormatTag(kTags[bits % 5]);
    format->put_SampleRate(std::clamp<LONG>(rate, 8000, 48000));
    format->put_Channels(1 + channels % 2);
    format->put_SampleSize(16);
    format->put_Bitrate(64000);
    if (codec->SetOutputFormat(format.get()) < 0 || codec->Start(QX_AUDIO_CODEC_ENCODE) != S_OK) return;
  }
  double time = 0;
  for (size_t at = head; at < size; time += 10) {
    const size_t n = cut.Next(size - at);
    std::vector<uint8_t> bytes(data, data + head);
    bytes.insert(bytes.end(), data + at, data + at + n);
    ComPtr<IUnknown> s = Sample(bytes.data(), bytes.size(), time), out;
    codec->Convert(s.get(), out.put());
    CheckAudio(out.get());
    at += n;
  }
  if (use == 2) {
    ComPtr<IUnknown> out;
    codec->Convert(nullptr, out.put());
    CheckAudio(out.get());
  }
}

void Video(const uint8_t* data, size_t size) {
  if (size < 6) return;
  struct Codec {
    CLSID clsid;
    ULONG fcc;
    LONG internal;
  };
  auto fcc = [](const char* s) {
    return ULONG(uint8_t(s[0])) | ULONG(uint8_t(s[1])) << 8 | ULONG(uint8_t(s[2])) << 16 | ULONG(uint8_t(s[3])) << 24;
  };
  const Codec kCodecs[] = {{CLSID_CQXH264VideoFormat, fcc("avc1"), 8},   {CLSID_CQXMPEG4VideoFormat, fcc("MP4V"), 1},
                           {CLSID_CQXMPEG2VideoFormat, fcc("MPG1"), 21}, {CLSID_CQXH263VideoFormat, fcc("H263"), 4},
                           {CLSID_CQXVideoFormat, fcc("jpeg"), 261},      {CLSID_CQXVideoFormat, fcc("rle "), 0},
                           {CLSID_CQXMPEGsVideoFormat, fcc("SVQ3"), 0},   {CLSID_CQXVideoFormat, fcc("WVC1"), 0}};
  const Codec& c = kCodecs[data[1] % 8];
  const LONG width = 8 * (1 + data[2] % 40), height = 8 * (1 + data[3] % 30);
  const size_t extra = std::min<size_t>(size - 6, data[4] | data[5] << 8);
  Cutter cut{data[1] * 2654435761u + 7};
  ComPtr<IQXVideoFormat> format;
  QXFUZZ_CHECK(qxcom::CreateInstance(c.clsid, &format) == S_OK, "a video format");
  format->put_fccHandler(c.fcc);
  format->put_InternalCodecType(c.internal);
  format->put_Width(width);
  format->put_Height(height);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(extra));
  if (array && extra) std::memcpy(array->pvData, data + 6, extra);
  if (ComPtr<IQXH264VideoFormat> h = format.As<IQXH264VideoFormat>()) h->put_ExtraData(array);
  if (ComPtr<IQXMPEGsVideoFormat> m = format.As<IQXMPEGsVideoFormat>()) m->put_ExtraData(array);
  SafeArrayDestroy(array);
  ComPtr<IQXVideoCodec> codec;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXVideoCodec, &codec) == S_OK, "the video codec");
  if (codec->SetFormat(format.get()) != S_OK || codec->StartDecoding() != S_OK) return;
  auto take = [&] {
    for (int i = 0; i < 64; ++i) {
      ComPtr<IUnknown> picture;
      if (codec->GetFrame(picture.put()) != S_OK || !picture) return;
      ComPtr<IQXUncompressedVideoFrame> f;
      QXFUZZ_CHECK(SUCCEEDED(picture->QueryInterface(f.put())) && f, "an uncompressed frame");
      LONG w = 0, h = 0;
      f->get_Width(&w);
      f->get_Height(&h);
      QXFUZZ_CHECK(w > 0 && h > 0, "a picture of some size");
    }
  };
  double time = 0;
  for (size_t at = 6 + extra, k = 0; at < size; ++k, time += 40) {
    const size_t n = cut.Next(size - at);
    ComPtr<IQXCompressedVideoFrame> frame;
    QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXCompressedVideoFrame, &frame) == S_OK, "a compressed frame");
    frame->AllocateBuffer(static_cast<LONG>(n));
    BYTE* b = nullptr;
    frame->get_Buffer(&b);
    std::memcpy(b, data + at, n);
    frame->put_TimeStamp(time);
    frame->put_FrameType(k == 0 ? 1 : 0);
    codec->PutFrame(VARIANT_FALSE, frame.get());
    take();
    if (k == 5) codec->Flush();  // as a seek does
    at += n;
  }
  codec->PutFrame(VARIANT_TRUE, nullptr);
  take();
}

}  // namespace

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  const int use = data[0] % 4;
  if (use == 3) Video(data, size);
  else Audio(use, data, size);
  return 0;
}
