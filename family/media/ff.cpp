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
    if (!getenv("CLIPWAVE_FFMPEG_LOG")) av_log_set_level(AV_LOG_QUIET);
  });
}

}  // namespace family
