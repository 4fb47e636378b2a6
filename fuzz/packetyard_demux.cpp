// The program-stream demultiplexer on any bytes in any chunking. The first input byte seeds the
// chunk sizes (0: the whole input at once), the second picks the entry-point search, the
// auto-correction and whether audio is taken in runs; the rest is the program stream. Every
// unit handed out must be whole: its buffer is read to its last byte.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "qx/framekit.h"
#include "qx/packetyard.h"

namespace {

void Touch(IUnknown* unit) {
  qxcom::ComPtr<IQXMediaData> sample;
  if (FAILED(unit->QueryInterface(IID_IQXMediaData, sample.put_void()))) return;  // a navigation packet
  BYTE* buffer = nullptr;
  LONG size = 0;
  sample->get_Buffer(&buffer);
  sample->get_DataSize(&size);
  QXFUZZ_CHECK(size >= 0, "a unit's size");
  QXFUZZ_CHECK(size == 0 || buffer, "a unit's buffer");
  volatile uint8_t sum = 0;
  for (LONG i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + buffer[i]);
  (void)sum;
}

void Drain(IQXPSDemuxer* d, bool runs, bool settings) {
  LONG count = 0;
  d->get_StreamsCount(&count);
  for (LONG i = 0; i < count; ++i) {
    USHORT id = 0;
    d->StreamIDGetAt(i, &id);
    for (int n = 0; n < 100000; ++n) {
      qxcom::ComPtr<IUnknown> unit;
      if (runs && (id >> 8) >= 0xC0 && (id >> 8) <= 0xDF) d->ReceiveAudio(id, 50.0, unit.put());
      else d->ReceiveData(id, unit.put());
      if (!unit) break;
      Touch(unit.get());
    }
    if (settings) {
      qxcom::ComPtr<IUnknown> setting;
      d->StreamSettingByID(id, setting.put());
    }
  }
}

}  // namespace

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH, FORMATDESK_PATH, PACKETYARD_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  const uint8_t seed = data[0], options = data[1];
  data += 2;
  size -= 2;

  qxcom::ComPtr<IQXPSDemuxer> d;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXPSDemuxer, &d) == S_OK, "a demultiplexer");
  d->put_SearchState(options & 3);
  d->put_AutoCorrect((options & 4) ? VARIANT_TRUE : VARIANT_FALSE);
  const bool runs = options & 8;
  qxcom::ComPtr<IQXMediaData> sample;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXMediaData, &sample) == S_OK, "a sample");

  uint32_t state = seed * 2654435761u + 1;
  for (size_t at = 0; at < size;) {
    size_t n = size - at;
    if (seed) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      n = std::min<size_t>(n, 1 + state % (seed < 128 ? 16u : 4096u));
    }
    sample->AllocateBuffer(static_cast<LONG>(n));
    BYTE* buffer = nullptr;
    sample->get_Buffer(&buffer);
    std::memcpy(buffer, data + at, n);
    LONG fresh = 0;
    QXFUZZ_CHECK(d->SendData(sample.get(), &fresh) == S_OK, "SendData");
    at += n;
    Drain(d.get(), runs, false);
  }
  LONG fresh = 0;
  d->SendData(nullptr, &fresh);
  Drain(d.get(), runs, true);
  if (options & 16) {
    d->Clear();
    d->Restart();
  }
  return 0;
}
