#pragma once
// The audio-file reader: a sound file decoded on FFmpeg into interleaved 16-bit PCM, read in
// byte blocks from a position in milliseconds.
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "media/ff.h"
#include "qx/family_components.h"
#include "qxcom/object.h"

namespace family {

class CAudioFile3 : public qxcom::ComClass<CAudioFile3, IAudioFile3> {
 public:
  static constexpr const CLSID& kClsid = CLSID_AudioFile3;
  static constexpr const char16_t* kName = u"AudioFile3";
  ~CAudioFile3() override;

  HRESULT put_VariantTypeRangeMode(LONG mode) override;
  HRESULT put_wmaFormatEnabled(VARIANT_BOOL enabled) override;
  HRESULT SetFormatVOX(LONG sampleRate) override;
  HRESULT OpenFile(BSTR fileName) override;
  HRESULT get_AudioInfo(IAudioInfo** info) override;
  HRESULT SeekFileToMs(VARIANT Time, LONG Origin, VARIANT* CurrentTime) override;
  HRESULT ReadFile(LONG size, SAFEARRAY** data) override;
  HRESULT CloseFile() override;

  // A millisecond time out of a VARIANT of any numeric type; false for another type.
  static bool TimeOf(const VARIANT& v, int64_t* ms);
  // A millisecond time into a VARIANT by the range mode.
  static void PutTime(VARIANT* v, int64_t ms, LONG mode);

 private:
  struct Info {
    int64_t durationMs = 0;
    LONG rate = 0, channels = 0, mask = 0;
  };
  bool IsOpen() const { return info_.rate > 0; }
  size_t BlockAlign() const { return size_t(info_.channels) * 2; }
  // Decodes on until `want` bytes are pending or the sound ends.
  void DecodeUntil(size_t want);
  // The next packet of the sound (from the demuxer, or a piece of the raw VOX file); false at
  // the end.
  bool NextPacket(AVPacket* packet);
  // Appends a decoded frame's PCM, dropping what lies before dropFrames_.
  void Append(const AVFrame* frame);
  void Seek(int64_t ms);
  void Reset();

  std::recursive_mutex lock_;
  LONG rangeMode_ = 0;
  bool wma_ = false;
  LONG vox_ = 0;
  Info info_;
  InputPtr input_;
  std::ifstream voxFile_;
  int stream_ = -1;
  CodecPtr codec_;
  SwrPtr swr_;
  PacketPtr packet_;
  FramePtr frame_;
  bool ended_ = false;
  std::vector<uint8_t> pending_;
  int64_t positionFrames_ = 0;  // sample frames before pending_'s first byte
  int64_t dropFrames_ = 0;      // frames still to drop after a seek
};

}  // namespace family
