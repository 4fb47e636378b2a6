// The family's source-file reader (CVideoFile3) on any file: the first input byte chooses a
// plain media file (the rest of the input, through a file in memory) or a DVD title set (its
// IFO header made of the first kilobyte, its VOB of the rest). A file that opens is described
// and read: formats, a few pictures and some sound, a seek, and read again.
#include <algorithm>
#include <fstream>

#include "fuzz_support.h"
#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"

namespace {

// A title set folder for the whole run, rewritten for every input.
const std::string& DvdFolder() {
  static const qxfuzz::TempFolder folder;
  return folder.path();
}

void WriteFile(const std::string& path, std::string_view head, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head << bytes;
  QXFUZZ_CHECK(out.good(), "writing a temporary file");
}

void Read(IVideoFile3* reader) {
  qxcom::ComPtr<IUnknown> format;
  reader->get_videoFormat(format.put());
  reader->get_audioFormat(format.put());
  double value = 0;
  reader->get_videoDuration(&value);
  reader->get_audioDuration(&value);
  LONG count = 0;
  reader->get_audioTracksCount(&count);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 3; ++i) {
      qxcom::ComPtr<IUnknown> frame;
      if (reader->ReadVideo(frame.put()) != S_OK || !frame) break;
    }
    for (int i = 0; i < 3; ++i) {
      qxcom::ComPtr<IUnknown> sound;
      if (reader->ReadAudio(40.0, sound.put()) != S_OK || !sound) break;
    }
    reader->Seek(0.0);
  }
}

}  // namespace

// The libraries are registered, and FFmpeg started, before the first input: that takes
// seconds on a loaded machine and is no input's doing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH});
  qxcom::ComPtr<IVideoFile3> reader;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CVideoFile3, &reader) == S_OK, "the source reader");
  static const uint8_t kNothing[] = {0};
  const qxfuzz::MemoryFile file(kNothing, sizeof kNothing);
  reader->OpenFile(qxcom::Bstr::FromUtf8(file.path()).get());
  reader->CloseFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  qxcom::ComPtr<IVideoFile3> reader;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CVideoFile3, &reader) == S_OK, "the source reader");
  const std::string_view input = qxfuzz::Text(data + 1, size - 1);
  if (data[0] & 1) {
    const std::string folder = DvdFolder();
    const size_t ifo = std::min<size_t>(input.size(), 0x400);
    WriteFile(folder + "/VIDEO_TS.IFO", "DVDVIDEO-VMG", input.substr(0, ifo));
    WriteFile(folder + "/VTS_01_0.IFO", "DVDVIDEO-VTS", input.substr(0, ifo));
    WriteFile(folder + "/VTS_01_1.VOB", "", input.substr(ifo));
    if (reader->OpenFile(qxcom::Bstr::FromUtf8(folder + "/VTS_01_0.IFO").get()) == S_OK) Read(reader.get());
  } else {
    const qxfuzz::MemoryFile file(data + 1, size - 1);
    if (reader->OpenFile(qxcom::Bstr::FromUtf8(file.path()).get()) == S_OK) Read(reader.get());
  }
  reader->CloseFile();
  return 0;
}
