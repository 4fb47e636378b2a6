#pragma once
// The video compressor manager the external-compressor format talks to: it opens an installed
// compressor by type and four-character handler code, gets and sets the compressor's private
// state block, shows its configuration dialog and closes it again.
//
// This system has no compressor manager of its own, so by default no compressor is installed
// and every open finds none. Code that brings compressors (and the tests) installs a provider
// that opens them.
#include <cstdint>
#include <functional>
#include <memory>

namespace formatdesk {

// Compressor type of video compressors: the four characters "vidc", first in the lowest byte.
inline constexpr uint32_t kCompressorTypeVideo = 0x63646976;
// Open mode: the compressor is only queried and configured, nothing is compressed.
inline constexpr uint32_t kCompressorModeQuery = 4;

// A window handle as the compressor manager takes it; 0 is none.
using CompressorWindow = uintptr_t;
// The window a configuration dialog belongs to when the caller names none.
CompressorWindow DesktopWindow();

// One open compressor; closed when destroyed.
class VideoCompressor {
 public:
  virtual ~VideoCompressor() = default;
  // The size in bytes of the compressor's current state block (0: it keeps none).
  virtual uint32_t StateSize() = 0;
  // Copies the state block into data, which holds size bytes; the bytes written.
  virtual uint32_t GetState(uint8_t* data, uint32_t size) = 0;
  // Makes size bytes of data the compressor's state; false when it refuses them.
  virtual bool SetState(const uint8_t* data, uint32_t size) = 0;
  // Shows the compressor's configuration dialog, modal to owner; true when the user closed it
  // with the settings accepted, false when it was cancelled or could not be shown.
  virtual bool Configure(CompressorWindow owner) = 0;
};

// Opens the compressor of that type and handler code in mode; null when none is installed.
std::unique_ptr<VideoCompressor> OpenVideoCompressor(uint32_t type, uint32_t handler, uint32_t mode);

// The function OpenVideoCompressor asks; an empty function (the default) installs none.
using VideoCompressorProvider =
    std::function<std::unique_ptr<VideoCompressor>(uint32_t type, uint32_t handler, uint32_t mode)>;
// Replaces the provider and returns the one it replaces. Not synchronised: install it before
// format objects are used.
VideoCompressorProvider SetVideoCompressorProvider(VideoCompressorProvider provider);

}  // namespace formatdesk
