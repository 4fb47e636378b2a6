#pragma once
// CWMACodecsManager: the concrete audio codec formats the Windows Media audio settings choose
// from. 80 fixed PCM formats come first, then every audio format the Windows Media runtime
// offers, once with constant and once with variable bit rate. Each entry keeps a copy of its
// wave-format header and, once asked for, a stream configuration an encoder can add to its
// profile.
#include <string>
#include <vector>

#include "formats/wma_audio_runtime.h"

namespace formatdesk {

struct CodecFormatEntry {
  LONG codecIndex = -1;   // the codec's position in the runtime's audio codec list; -1 for PCM
  LONG formatIndex = -1;  // the format's position within its codec; -1 for PCM
  bool vbr = false;       // enumerated with variable bit rate on
  std::u16string name;
  std::u16string description;
  uint32_t sampleRate = 0;
  uint16_t bits = 0;  // 16 when the header gives less than 8
  uint16_t channels = 0;
  uint32_t mask = 3;
  uint32_t bitrate = 0;  // bits per second
  uint16_t formatTag = 0;
  qxcom::ComPtr<IWMStreamConfig> streamConfig;  // made on the first request
  std::vector<BYTE> header;                     // WAVEFORMATEX with its cbSize extension bytes

  // The extension bytes of the header.
  std::vector<BYTE> Extension() const;
};

class CWMACodecsManager {
 public:
  // Builds the list: the PCM formats, then those of the runtime that createProfileManager
  // opens (none when it is null or fails).
  explicit CWMACodecsManager(CreateProfileManagerFn createProfileManager = LoadWindowsMediaRuntime());
  CWMACodecsManager(const CWMACodecsManager&) = delete;
  CWMACodecsManager& operator=(const CWMACodecsManager&) = delete;

  // Whether the runtime's codec information was obtained.
  bool Available() const { return available_; }
  const std::vector<CodecFormatEntry>& Entries() const { return entries_; }

  // The stream configuration of entry index, made on the first request; null without the
  // runtime or when the runtime cannot make one (the next request tries again).
  qxcom::ComPtr<IWMStreamConfig> StreamConfig(size_t index);

 private:
  void AddPcmEntries();
  void EnumerateCodecFormats();
  void EnumeratePass(ULONG codec, bool vbr);
  void CreateStreamConfig(CodecFormatEntry& entry);

  bool available_ = false;
  qxcom::ComPtr<IWMProfileManager> profileManager_;
  qxcom::ComPtr<IWMCodecInfo> codecInfo_;
  qxcom::ComPtr<IWMCodecInfo2> codecInfo2_;
  qxcom::ComPtr<IWMCodecInfo3> codecInfo3_;
  std::vector<CodecFormatEntry> entries_;
};

// The description of a fixed PCM format, as "44100 Hz,  Stereo, 1411.00 kbps; 16 bits, ".
std::u16string PcmFormatDescription(uint32_t rate, uint16_t channels, uint32_t bitrate, uint16_t bits);

}  // namespace formatdesk
