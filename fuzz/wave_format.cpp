// Wave-format headers as the audio format classes of Formatdesk take them (SetFormatHeader):
// the first input byte chooses the class, the rest is the header. A header that is taken gives
// the class's own header back, which the class takes again, and after one such round the
// header stays as it is.
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "qx/formatdesk.h"

namespace {

const CLSID* const kAudioClasses[] = {
    &CLSID_CQXAudioFormat,       &CLSID_CQXRMAudioFormat,   &CLSID_CQXWMAAudioFormat,
    &CLSID_CQXMPEG4AudioFormat,  &CLSID_CQXMPEG3AudioFormat, &CLSID_CQXOggVorbisAudioFormat,
};

// The class's header, or "" when it gives none.
std::string HeaderOf(IQXAudioFormat* format) {
  BYTE* data = nullptr;
  LONG size = 0;
  if (format->GetFormatHeader(&data, &size) != S_OK || !data) return {};
  QXFUZZ_CHECK(size >= 18, "a header holds at least WAVEFORMATEX");
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  CoTaskMemFree(data);
  return bytes;
}

// The header a new object of the class gives after taking `header`.
std::string Retaken(const CLSID& clsid, const std::string& header) {
  qxcom::ComPtr<IQXAudioFormat> format;
  QXFUZZ_CHECK(qxcom::CreateInstance(clsid, &format) == S_OK, "an audio format");
  QXFUZZ_CHECK(format->SetFormatHeader(reinterpret_cast<const BYTE*>(header.data()), static_cast<LONG>(header.size())) ==
                   S_OK,
               "a class takes its own header");
  const std::string again = HeaderOf(format.get());
  QXFUZZ_CHECK(!again.empty(), "and gives one back");
  return again;
}

}  // namespace

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FORMATDESK_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const CLSID& clsid = *kAudioClasses[data[0] % std::size(kAudioClasses)];
  qxcom::ComPtr<IQXAudioFormat> format;
  QXFUZZ_CHECK(qxcom::CreateInstance(clsid, &format) == S_OK, "an audio format");
  // The header in a block of exactly its size, so that a read past it is seen.
  const std::string header(reinterpret_cast<const char*>(data + 1), size - 1);
  if (format->SetFormatHeader(reinterpret_cast<const BYTE*>(header.data()), static_cast<LONG>(header.size())) != S_OK)
    return 0;

  qxcom::Bstr name;
  format->get_CodecName(name.out());
  double rate = 0;
  format->get_CompressRate(&rate);
  qxcom::Variant settings;
  format->GetAddParam(qxcom::Bstr(u"XMLSetting").get(), &settings);

  // Values out of a header's range (a Vorbis header of 29 channels) may come back changed
  // once; after that the header stays what it is.
  const std::string own = HeaderOf(format.get());
  if (own.empty()) return 0;
  const std::string once = Retaken(clsid, own);
  // A Vorbis header without channels alternates between the masks 3 and 0: the class's two
  // stated rules (a zero mask takes the layout mask, any other the table's entry for 0
  // channels) disagree there, and both are kept as they stand.
  LONG channels = -1;
  if (clsid == CLSID_CQXOggVorbisAudioFormat && SUCCEEDED(format->get_Channels(&channels)) && channels == 0) return 0;
  QXFUZZ_CHECK(Retaken(clsid, once) == once, "a header taken back gives itself");
  return 0;
}
