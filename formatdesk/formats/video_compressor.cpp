// The video compressor manager: a provider that opens compressors, none by default.
#include "formats/video_compressor.h"

#include <utility>

namespace formatdesk {
namespace {

VideoCompressorProvider& Provider() {
  static VideoCompressorProvider provider;
  return provider;
}

}  // namespace

// No window system is asked: the pseudo handle stands for the screen as a whole.
CompressorWindow DesktopWindow() { return ~CompressorWindow{0}; }

std::unique_ptr<VideoCompressor> OpenVideoCompressor(uint32_t type, uint32_t handler, uint32_t mode) {
  const VideoCompressorProvider& provider = Provider();
  if (!provider) return nullptr;
  return provider(type, handler, mode);
}

VideoCompressorProvider SetVideoCompressorProvider(VideoCompressorProvider provider) {
  return std::exchange(Provider(), std::move(provider));
}

}  // namespace formatdesk
