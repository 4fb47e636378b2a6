#pragma once
// One run of the converter: the source's part between two times into a Flash video file. The
// converter object snapshots its settings into ConversionSettings on the caller's thread and
// runs a Conversion on its worker thread.
#include <atomic>
#include <functional>
#include <stop_token>
#include <string>

#include "media/codec_map.h"
#include "qx/family.h"
#include "qx/framekit.h"

namespace family {

struct ConversionSettings {
  std::string source;
  std::string destination;
  std::string temporaryFolder;  // empty: the system's
  double beginMs = 0;
  double endMs = 0;  // 0 or less: the end of the source
  LONG audioStream = 0;
  bool oneThread = false;

  // Video; a size or frame rate of 0 means the source's.
  bool haveVideoFormat = false;
  VideoEncoderKind videoEncoder = VideoEncoderKind::SorensonH263;
  LONG width = 0, height = 0;
  double frameRate = 0;
  LONG videoBitrate = 0;
  LONG aspectX = 0, aspectY = 0;
  LONG keyInterval = 0;     // frames between key frames; 0: the encoder's default
  LONG minKeyInterval = 0;  // H.264 only
  LONG passes = 1;          // 2: two-pass H.264

  // Audio; 0 means the source's sample rate and channels.
  bool haveAudioFormat = false;
  AudioEncoderKind audioEncoder = AudioEncoderKind::Mp3;
  LONG sampleRate = 0, channels = 0;
  LONG audioBitrate = 0;

  // Picture work.
  bool crop = false;
  LONG cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
  qxcom::ComPtr<IQXUncompressedVideoFrame> logo;  // the run's own copy
  LONG logoLeft = 0, logoTop = 0;
  bool logoKeyed = false;
  LONG logoColorKey = 0;
};

struct ConversionHooks {
  std::stop_token stop;  // a request wakes every wait of the run
  std::function<void(LONG)> status;    // QXConverterStatus
  std::function<void(LONG)> progress;  // 0..10000
  std::function<void()> fileSave;      // the output file has been created
  // Why the run fails, in words: the file concerned and the system's reason, as far as known.
  std::function<void(const std::string&)> reason;
  // The source's media end (at this time of the source, in milliseconds) before the part's
  // end: the output holds what was there.
  std::function<void(double)> endedEarly;
};

// Runs the conversion; QX_CONVERT_OK when the output is in place, a QXConverterError code
// otherwise, -1 when stopped. Nothing is left under the destination name on failure, and
// nothing of the run is left in the temporary folder.
LONG RunConversion(const ConversionSettings& settings, const ConversionHooks& hooks);

constexpr LONG kConversionStopped = -1;

}  // namespace family
