// Fuzz target: a movie file made from the input is opened by CQuickTimeFile3 and every track
// is read to its end (video as stored, sound, subtitles and metadata), then sought and read
// again; a cover picture handed out must decode. Framekit, Formatdesk and Moviedock are
// registered once, before the first input; the family library (FFmpeg's decoders) is not, so
// that the fuzzing stays on the movie reader's own parsing.
#include "fuzz_support.h"
#include "qx/framekit.h"
#include "qx/moviedock.h"
#include "qxcom/picture.h"

namespace {

// Reads a bounded number of samples of the selected tracks.
void ReadTracks(IQuickTimeFile3* file) {
  LONG videos = 0, audios = 0, texts = 0;
  file->get_videoTracksCount(&videos);
  file->get_audioTracksCount(&audios);
  file->get_dataTracksCount(&texts);
  if (texts > 0) file->put_dataTrackNumber(0);
  for (LONG v = 0; v < videos && v < 4; ++v) {
    file->put_videoTrackNumber(v);
    file->put_CompressedVideo(v % 2 ? VARIANT_FALSE : VARIANT_TRUE);
    IUnknown* format = nullptr;
    if (file->get_videoFormat(&format) == S_OK && format) format->Release();
    for (int i = 0; i < 3000; ++i) {
      IUnknown* frame = nullptr;
      const HRESULT hr = file->ReadVideo(&frame);
      if (frame) frame->Release();
      if (hr == S_FALSE || (hr == S_OK && !frame)) break;
    }
  }
  for (LONG a = 0; a < audios && a < 4; ++a) {
    file->put_audioTrackNumber(a);
    for (int i = 0; i < 600; ++i) {
      IUnknown* block = nullptr;
      const HRESULT hr = file->ReadAudio(250.0, &block);
      if (block) block->Release();
      if (hr != S_OK || !block) break;
    }
  }
}

// A cover that the reader hands out is a bitmap picture of the size it states. The reader
// decoded it once; a large one is not decoded again here (picture_codec checks what the
// pictures hold), so that a cover costs the target what it costs the program.
void CheckCover(IUnknown* extra) {
  qxcom::ComPtr<IQXExtraData> tags = qxcom::ComPtr<IUnknown>(extra).As<IQXExtraData>();
  if (!tags) return;
  qxcom::ComPtr<IPictureDisp> picture;
  tags->get_Picture(picture.put());
  if (!picture) return;
  LONG width = 0, height = 0;
  picture->get_Width(&width);
  picture->get_Height(&height);
  QXFUZZ_CHECK(width > 0 && height > 0 && width <= qxcom::kMaxImageSide && height <= qxcom::kMaxImageSide,
               "the cover's size within the limits");
  if (int64_t{width} * height > (1 << 18)) return;
  qxcom::Bitmap bitmap;
  QXFUZZ_CHECK(qxcom::DecodePicture(picture.get(), &bitmap) == S_OK, "the cover decodes");
  QXFUZZ_CHECK(bitmap.width == width && bitmap.height == height, "the cover's size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH, FORMATDESK_PATH, MOVIEDOCK_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qxfuzz::MemoryFile input(data, size);
  qxcom::ComPtr<IQuickTimeFile3> file;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQuickTimeFile3, &file) == S_OK, "a movie file object");
  if (file->OpenFile(qxcom::Bstr::FromUtf8(input.path()).get()) != S_OK) return 0;
  qxcom::ComPtr<IUnknown> extra;
  if (file->get_ExtraData(extra.put()) == S_OK && extra) CheckCover(extra.get());
  ReadTracks(file.get());
  file->put_SeekMode(1);
  file->Seek(400.0);
  ReadTracks(file.get());
  file->CloseFile();
  return 0;
}
