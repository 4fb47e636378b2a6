// The media layer's source on its own: a seek followed by decoding gives the picture that
// ffprobe says is shown at that time.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "media/source.h"
#include "qxtest/made_files.h"
#include "qxtest/tools.h"

namespace {

using family::Decoder;
using family::MediaSource;

bool HaveFfmpeg() { return qxtest::HaveTool("ffmpeg") && qxtest::HaveTool("ffprobe"); }

// Two seconds of test pictures and sound in the program-stream recipe the random user makes: the
// sound goes on past the last picture's packet, as muxers lay the two streams out.
std::string ProgramStream() {
  return qxtest::MadeFile("program.mpg",
                          "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=2 -f lavfi -i "
                          "sine=frequency=440:sample_rate=44100:duration=2 -shortest -c:v mpeg2video -c:a mp2 "
                          "-f mpeg program.mpg");
}

// ffprobe's presentation times of the first video stream's pictures, in milliseconds from the
// start of the file (the container's start time), in display order.
std::vector<double> PictureTimesMs(const std::string& path) {
  const std::string q = qxtest::ShellQuote(path);
  const double start =
      std::atof(qxtest::OutputOf("ffprobe -v error -show_entries format=start_time -of csv=p=0 " + q).c_str());
  std::istringstream lines(qxtest::OutputOf(
      "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 " + q));
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "N/A") times.push_back((std::atof(line.c_str()) - start) * 1000.0);
  return times;
}

// The times of the pictures decoded after a seek to `ms`, up to `count` of them.
std::vector<double> DecodedAfterSeek(MediaSource& source, double ms, size_t count) {
  const int video = source.VideoStreams().front();
  Decoder decoder;
  EXPECT_TRUE(decoder.Open(source.Stream(video), 1));
  EXPECT_TRUE(source.SeekMs(ms));
  family::PacketPtr packet = family::NewPacket();
  family::FramePtr frame = family::NewFrame();
  std::vector<double> times;
  bool ended = false;
  while (times.size() < count) {
    if (!ended) {
      const int read = source.ReadPacket(packet.get());
      if (read < 0) {
        ended = true;
        decoder.Send(nullptr);
      } else {
        if (packet->stream_index == video) decoder.Send(packet.get());
        av_packet_unref(packet.get());
      }
    }
    int got;
    while ((got = decoder.Receive(frame.get())) == 0) {
      times.push_back(source.TimeMs(video, frame->best_effort_timestamp));
      av_frame_unref(frame.get());
    }
    if (ended && got == AVERROR_EOF) break;
  }
  return times;
}

TEST(MediaSource, SeekThenDecodeGivesThePictureShownThere) {
  if (!HaveFfmpeg()) {
    if (qxtest::ToolsRequired()) FAIL() << "ffmpeg and ffprobe are required";
    GTEST_SKIP() << "no ffmpeg";
  }
  const std::string path = ProgramStream();
  ASSERT_FALSE(path.empty());
  const std::vector<double> shown = PictureTimesMs(path);
  ASSERT_GE(shown.size(), 40u);
  const double frame = 40.0;  // 25 pictures a second
  MediaSource::OpenError error{};
  std::unique_ptr<MediaSource> source = MediaSource::Open(path, &error);
  ASSERT_TRUE(source);
  // Times over the whole length, the last key frame's region, the last picture's time, and
  // times after the last picture's packet that its display still covers.
  std::vector<double> targets;
  for (int i = 0; i <= 10; ++i) targets.push_back(shown.back() * i / 10.0);
  for (double t : {shown[shown.size() - 13], shown[shown.size() - 12], shown.back() - frame, shown.back() - 1,
                   shown.back(), shown.back() + 1, shown.back() + frame / 2, shown.back() + frame - 1})
    targets.push_back(t);
  for (double target : targets) {
    // The picture on screen at the target: the last one at or before it (the first before any).
    double want = shown.front();
    for (double t : shown)
      if (t <= target + 1e-6) want = t;
    const std::vector<double> got = DecodedAfterSeek(*source, target, 64);
    if (got.empty()) {
      ADD_FAILURE() << "no picture decoded after a seek to " << target << " ms";
      continue;
    }
    bool found = false;
    for (double t : got) found = found || std::fabs(t - want) < 1.0;
    EXPECT_TRUE(found) << "a seek to " << target << " ms: the picture at " << want
                       << " ms is not among those decoded, which start at " << got.front() << " ms";
  }
}

}  // namespace
