// The external-compressor format's calls into the video compressor manager.
#include "formats/external_video_format.h"

#include <new>

namespace formatdesk {

void ReadCompressorState(VideoCompressor& compressor, fields::ByteBlock& block) {
  block.reset();
  try {
    std::vector<BYTE> state(compressor.StateSize());
    // A compressor that writes less leaves the rest zero.
    compressor.GetState(state.data(), static_cast<uint32_t>(state.size()));
    block = std::move(state);
  } catch (const std::bad_alloc&) {
    // No room for the state: none is held.
  }
}

bool FetchCompressorState(ULONG handler, fields::ByteBlock& block) {
  std::unique_ptr<VideoCompressor> compressor =
      OpenVideoCompressor(kCompressorTypeVideo, handler, kCompressorModeQuery);
  if (!compressor) return false;
  ReadCompressorState(*compressor, block);
  return true;
}

CompressorWindow ConfigureOwner(const VARIANT& hWND) {
  if (hWND.vt == VT_EMPTY || hWND.vt == VT_NULL || hWND.vt == VT_ERROR) return DesktopWindow();
  // A handle may arrive as a signed or an unsigned number of any width.
  qxcom::Variant handle;
  if (FAILED(VariantChangeType(&handle, &hWND, 0, VT_I8)) && FAILED(VariantChangeType(&handle, &hWND, 0, VT_UI8)))
    return DesktopWindow();
  return handle.ullVal == 0 ? DesktopWindow() : static_cast<CompressorWindow>(handle.ullVal);
}

}  // namespace formatdesk
