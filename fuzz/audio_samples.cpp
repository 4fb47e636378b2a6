// The wave-format header at the start of Framekit's audio samples, read in place: the input is
// a sample's bytes (CQXAudioData), a header block (CQXAudioDataEx), and raw bytes queued in the
// audio FIFO (SetArrayData) and taken out again in pieces, in every gap mode.
#include <cstring>

#include "fuzz_support.h"
#include "qx/framekit.h"

namespace {

// The header properties of either kind of audio sample.
template <class Sample>
void ReadHeader(Sample* a) {
  LONG v = 0;
  a->get_FormatTag(&v);
  a->get_SampleRate(&v);
  a->get_Bitrate(&v);
  a->get_Channels(&v);
  a->get_SampleSize(&v);
  a->get_BlockAlign(&v);
}

}  // namespace

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const uint8_t control = data[0];
  ++data;
  --size;

  qxcom::ComPtr<IQXAudioData> sample;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXAudioData, &sample) == S_OK, "an audio sample");
  sample->AllocateBuffer(static_cast<LONG>(size));
  BYTE* buffer = nullptr;
  sample->get_Buffer(&buffer);
  if (size) std::memcpy(buffer, data, size);
  ReadHeader(sample.get());

  qxcom::ComPtr<IQXAudioDataEx> ex;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXAudioDataEx, &ex) == S_OK, "an audio sample with a header block");
  ex->AllocateHeader(static_cast<LONG>(size));
  BYTE* header = nullptr;
  ex->get_Header(&header);
  if (size) std::memcpy(header, data, size);
  ReadHeader(ex.get());

  // The FIFO: the same bytes queued twice, stamped 0 and at a time the control byte picks,
  // then taken out in pieces.
  qxcom::ComPtr<IQXAudioBuffer> fifo;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXAudioBuffer, &fifo) == S_OK, "an audio FIFO");
  fifo->put_Mode(control & 3);
  fifo->put_MaxBufferSize((control & 4) ? 64 : 0);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  QXFUZZ_CHECK(array, "an input array");
  if (size) std::memcpy(array->pvData, data, size);
  fifo->SetArrayData(array);
  SafeArrayDestroy(array);
  sample->put_TimeStamp(0.0);
  fifo->SetData(sample.get());
  qxcom::ComPtr<IQXMediaData> later;
  sample->CreateDuplicate(QX_DUPLICATE_SHARE_BUFFER, later.put());
  qxcom::ComPtr<IQXAudioData> laterAudio = later.As<IQXAudioData>();
  if (laterAudio) {
    laterAudio->put_TimeStamp(static_cast<double>(control >> 3) * 1000.0 - 4000.0);
    fifo->SetData(laterAudio.get());
  }
  for (LONG piece : {1, 7, 480, 100000}) {
    qxcom::ComPtr<IQXAudioData> out;
    fifo->GetData(piece, out.put());
    if (out) ReadHeader(out.get());
  }
  fifo->ClearBuffer();
  return 0;
}
