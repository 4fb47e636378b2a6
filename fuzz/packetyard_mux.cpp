// The multiplexers' elementary-stream parsers on any bytes, with fuzzed pack settings. Input:
// byte 0 picks the stream (low 3 bits: MPEG-1/2 video, MPEG-4 video, MPEG audio, AC-3, DTS,
// LPCM, sub-picture), bit 3 the DVD multiplexer, bits 4-6 the preset of the program-stream
// multiplexer, bit 7 a second stream (AC-3) fed the same bytes; bytes 1-2 SectorSize, byte 3
// PaddingSize and bytes 4-5 MuxRate (little-endian, put as they are; refused values stay out);
// byte 6 seeds the sample sizes and the cell ends; the rest is the elementary stream, sent in
// samples with rising time stamps. Every output must be whole packs of the sector size.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "qx/framekit.h"
#include "qx/packetyard.h"

namespace {

const USHORT kStreams[8] = {0xE000, 0xE000, 0xC000, 0xBD80, 0xBD88, 0xBDA0, 0xBD20, 0xBD20};

struct Output {
  LONG sector = 0;
  size_t bytes = 0;
  void Take(IUnknown* out) {
    if (!out) return;
    qxcom::ComPtr<IQXMediaData> s;
    QXFUZZ_CHECK(SUCCEEDED(out->QueryInterface(IID_IQXMediaData, s.put_void())), "an output sample");
    BYTE* buffer = nullptr;
    LONG size = 0;
    s->get_Buffer(&buffer);
    s->get_DataSize(&size);
    QXFUZZ_CHECK(sector > 0, "no output without a writer");
    QXFUZZ_CHECK(size > 0 && buffer, "output bytes");
    QXFUZZ_CHECK(size % sector == 0, "whole packs");
    for (LONG at = 0; at < size; at += sector)
      QXFUZZ_CHECK(buffer[at] == 0 && buffer[at + 1] == 0 && buffer[at + 2] == 1 && buffer[at + 3] == 0xBA,
                   "a pack header at every sector");
    bytes += static_cast<size_t>(size);
  }
};

qxcom::ComPtr<IUnknown> Sample(bool video, bool audio, const uint8_t* data, size_t n, double time, bool key) {
  qxcom::ComPtr<IQXMediaData> s;
  if (video) {
    qxcom::ComPtr<IQXCompressedVideoFrame> f;
    QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXCompressedVideoFrame, &f) == S_OK, "a video frame");
    f->put_FrameType(key ? 1 : 2);
    s = f.As<IQXMediaData>();
  } else {
    QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXMediaData, &s) == S_OK, "a sample");
  }
  // Audio: a wave format header of 2 channels, 48 kHz, 16 bits first.
  static const uint8_t kWave[18] = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0, 0, 0};
  const size_t head = audio ? sizeof kWave : 0;
  s->AllocateBuffer(static_cast<LONG>(head + n));
  BYTE* buffer = nullptr;
  s->get_Buffer(&buffer);
  if (head) std::memcpy(buffer, kWave, head);
  if (n) std::memcpy(buffer + head, data, n);
  if (time >= 0) s->put_TimeStamp(time);
  return s.As<IUnknown>();
}

}  // namespace

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH, PACKETYARD_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7 || size > (1 << 16)) return 0;
  const uint8_t pick = data[0], seed = data[6];
  const LONG sector = data[1] | data[2] << 8, padding = data[3], rate = data[4] | data[5] << 8;
  data += 7;
  size -= 7;

  const bool dvd = pick & 8;
  qxcom::ComPtr<IQXPSMuxer> m;
  qxcom::ComPtr<IQXDVDMuxer> d;
  if (dvd) {
    QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXDVDMuxer, &d) == S_OK, "a DVD multiplexer");
    d->CellAdd(1, 1);
    m = d.As<IQXPSMuxer>();
  } else {
    QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXPSMuxer, &m) == S_OK, "a multiplexer");
    m->Reset((pick >> 4) & 7);
  }
  const USHORT id = kStreams[pick & 7];
  const bool video = (id >> 8) == 0xE0, audio = !video && id != 0xBD20;
  m->AddStream(id, (pick & 7) == 1 ? 1 : 0);
  if (pick & 0x80 && id != 0xBD80) m->AddStream(0xBD80, 0);
  m->put_SectorSize(sector);
  m->put_PaddingSize(padding);
  m->put_MuxRate(rate);
  Output out;
  m->get_SectorSize(&out.sector);  // 0: a preset outside 0-5 left no writer

  uint32_t state = seed * 2654435761u + 1;
  double time = 0;
  for (size_t at = 0, k = 0; at < size; ++k) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    const size_t n = std::min<size_t>(size - at, 1 + state % 3000);
    const bool stamped = (state >> 12) % 8 != 0;
    auto s = Sample(video, audio, data + at, n, stamped ? time : -1, k % 12 == 0);
    m->SendData(id, s.get());
    if (pick & 0x80 && id != 0xBD80) {
      auto second = Sample(false, true, data + at, n, stamped ? time : -1, false);
      m->SendData(0xBD80, second.get());
    }
    at += n;
    time += 40;
    if (dvd && (state >> 20) % 16 == 0) d->CellAdd(1, static_cast<LONG>(k % 200 + 2));
    qxcom::ComPtr<IUnknown> got;
    m->ReceiveData((state >> 24) % 32 == 0 ? 2 : 0, got.put());
    out.Take(got.get());
  }
  qxcom::ComPtr<IUnknown> got;
  m->ReceiveData(1, got.put());
  out.Take(got.get());
  if (d) {
    LONG cells = 0;
    d->get_CELLsCount(&cells);
    for (LONG c = 0; c < cells; ++c) {
      LONG vobus = 0;
      d->get_VOBUsCount(c, &vobus);
      for (LONG v = 0; v < vobus; ++v) {
        LONG sectors = 0;
        d->get_VOBUSectorsCount(c, v, &sectors);
        QXFUZZ_CHECK(sectors > 0, "a VOBU holds its navigation pack");
      }
    }
  }
  return 0;
}
