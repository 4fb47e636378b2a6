/*
 * Small helpers around FFmpeg: they turn error codes into text and paths into URLs, set the log
 * level, and keep a resampler matched to the sound it is given. FitResamplerInput is meant to be
 * asked before a frame is converted; it passes the frame's layout through UsableLayout and
 * replaces the converter only when the input differs.
 */
#include "media/ff.h"

#include <mutex>

namespace family {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string FileUrl(const std::string& path) { return "file:" + path; }

void QuietLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Setting the variable to any value, even an empty one, leaves FFmpeg's log level as it is.
    if (!getenv("CLIPWAVE_FFMPEG_LOG")) av_log_set_level(AV_LOG_QUIET);
  });
}

void UsableLayout(const AVChannelLayout& in, AVChannelLayout* out) {
  if (in.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&in) == 0 ||
      av_channel_layout_copy(out, &in) < 0)
    av_channel_layout_default(out, in.nb_channels);
}

bool FitResamplerInput(SwrPtr& swr, const AVFrame* frame) {
  if (!swr || !frame || frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0 || frame->format < 0) return false;
  AVChannelLayout frameLayout{}, in{}, out{};
  // The converter holds a usable layout, so the frame's must be brought to the same form. Compared
  // raw, an unspecified order would differ each time and force a new converter for every frame.
  UsableLayout(frame->ch_layout, &frameLayout);
  int64_t inFormat = -1, inRate = 0, outFormat = -1, outRate = 0;
  bool ok = av_opt_get_chlayout(swr.get(), "in_chlayout", 0, &in) >= 0 &&
            av_opt_get_int(swr.get(), "in_sample_fmt", 0, &inFormat) >= 0 &&
            av_opt_get_int(swr.get(), "in_sample_rate", 0, &inRate) >= 0;
  if (ok && av_channel_layout_compare(&in, &frameLayout) == 0 && inFormat == frame->format &&
      inRate == frame->sample_rate) {
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&frameLayout);
    return true;
  }
  ok = av_opt_get_chlayout(swr.get(), "out_chlayout", 0, &out) >= 0 &&
       av_opt_get_int(swr.get(), "out_sample_fmt", 0, &outFormat) >= 0 &&
       av_opt_get_int(swr.get(), "out_sample_rate", 0, &outRate) >= 0;
  SwrContext* fresh = nullptr;
  ok = ok &&
       swr_alloc_set_opts2(&fresh, &out, static_cast<AVSampleFormat>(outFormat), static_cast<int>(outRate),
                           &frameLayout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                           nullptr) >= 0 &&
       swr_init(fresh) >= 0;
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  av_channel_layout_uninit(&frameLayout);
  if (!ok) {
    swr_free(&fresh);
    return false;
  }
  // Reached only with an initialised converter, so after a failure the caller still holds the old
  // one.
  swr.reset(fresh);
  return true;
}

}  // namespace family
