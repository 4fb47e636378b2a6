#pragma once
// Owning handles for the FFmpeg objects the family components use, and small helpers.
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace family {

struct FormatInputDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

inline FramePtr NewFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr NewPacket() { return PacketPtr(av_packet_alloc()); }

// FFmpeg's text for an error code.
std::string ErrorText(int code);

// A path as FFmpeg's file protocol takes it, so that no part of the name is read as a
// protocol or an option.
std::string FileUrl(const std::string& path);

// Keeps FFmpeg's own log quiet (errors are reported by the callers' codes); once per process.
void QuietLog();

// The channel layout of decoded sound as a converter takes it: an unspecified order becomes the
// default layout of that many channels. The caller uninitialises `out`.
void UsableLayout(const AVChannelLayout& in, AVChannelLayout* out);

// Sets `swr` up again, with its output unchanged, when `frame` has another channel layout,
// sample format or rate than the converter's input (a stream may change them part way, as DVD
// sound does); false when the frame cannot be converted at all.
bool FitResamplerInput(SwrPtr& swr, const AVFrame* frame);

// Time stamps in milliseconds.
inline double ToMs(int64_t ts, AVRational tb) { return ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(tb) * 1000.0; }

}  // namespace family
