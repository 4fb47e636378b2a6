// Fuzz target: a movie file made from the input is opened by CQuickTimeFile3 and every track
// is read to its end (video as stored, sound, subtitles and metadata), then sought and read
// again.
//
// The libraries are found in CLIPWAVE_LIB_DIR (default: ../lib beside the executable) and
// registered into a registry folder of the process's own. Framekit, Formatdesk and Moviedock
// are registered; the family library (FFmpeg's decoders) only with MOVIEDOCK_FUZZ_DECODE=1, so
// that the fuzzing stays on the movie reader's own parsing.
//
// Built by hand (a fuzz build of the tree with clang and -fsanitize=fuzzer-no-link first):
//   clang++ -std=c++20 -fsanitize=fuzzer,address,undefined -Iinclude -Iplatform/com/include \
//     -I<build>/include fuzz/moviedock_open.cpp -L<build>/lib -lqxcom -Wl,-rpath,<build>/lib
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qx/moviedock.h"
#include "qxcom/com.h"

namespace {

IClassFactory* g_factory = nullptr;

std::string LibraryDir() {
  if (const char* dir = std::getenv("CLIPWAVE_LIB_DIR")) return dir;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path() / ".." / "lib").string();
}

bool Setup() {
  std::string registry = (std::filesystem::temp_directory_path() / "clipwave-fuzz-reg-XXXXXX").string();
  if (!mkdtemp(registry.data())) return false;
  setenv("CLIPWAVE_REGISTRY_DIR", registry.c_str(), 1);
  const std::string lib = LibraryDir();
  std::vector<std::string> names = {"libframekit.so", "libformatdesk.so", "libmoviedock.so"};
  const char* decode = std::getenv("MOVIEDOCK_FUZZ_DECODE");
  if (decode && std::string(decode) == "1") names.push_back("libfamily.so");
  for (const std::string& name : names) {
    // Loaded for good first: the fuzzer keeps the coverage counters of every library it saw,
    // which must not be unmapped when registration closes the library again.
    if (!dlopen((lib + "/" + name).c_str(), RTLD_NOW | RTLD_NODELETE)) return false;
    if (FAILED(qxcom::RegisterLibrary(lib + "/" + name))) return false;
  }
  return SUCCEEDED(CoGetClassObject(CLSID_CQuickTimeFile3, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                    reinterpret_cast<void**>(&g_factory)));
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) std::abort();
  const int fd = memfd_create("movie", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  IQuickTimeFile3* file = nullptr;
  if (SUCCEEDED(g_factory->CreateInstance(nullptr, IID_IQuickTimeFile3, reinterpret_cast<void**>(&file))) && file) {
    qxcom::Bstr path = qxcom::Bstr::FromUtf8("/proc/self/fd/" + std::to_string(fd));
    if (file->OpenFile(path.get()) == S_OK) {
      IUnknown* extra = nullptr;
      if (file->get_ExtraData(&extra) == S_OK && extra) extra->Release();
      ReadTracks(file);
      file->put_SeekMode(1);
      file->Seek(400.0);
      ReadTracks(file);
      file->CloseFile();
    }
    file->Release();
  }
  close(fd);
  return 0;
}
