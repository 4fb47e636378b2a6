// The video codec component through the registry, decoding as the movie reader feeds it: one
// compressed frame per call, then no frame for the end of the input. The pictures are held to
// ffmpeg's decoding of the same stream, byte for byte.
#include "family_test_support.h"
#include "qx/family_codecs.h"
#include "qxtest/frames.h"

namespace {

using namespace familytest;
using qxcom::ComPtr;

class VideoCodec : public FamilyTest {};

// MPEG-4 part 2 with B-VOPs, so that the decoder holds a picture back until the input ends. The
// end comes as no frame, with the end flag or without it; frames put after it decode anew.
TEST_F(VideoCodec, NoFrameEndsTheInputAndLaterFramesDecodeAgain) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const qxtest::TempDir dir("clipwave-video-codec");
  const std::string path = dir / "v.m4v";
  ASSERT_TRUE(RunQuietly("ffmpeg -v error -nostdin -y " + Lavfi(176, 144, 1) + " -c:v mpeg4 -g 12 -bf 2 -f m4v " +
                         ShellQuote(path)));
  const std::string es = qxtest::ReadFile(path);
  // ffmpeg's pictures of the stream.
  const std::string raw = OutputOf("ffmpeg -v error -nostdin -i " + ShellQuote(path) +
                                   " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
  const size_t pictureBytes = 176 * 144 * 3 / 2;
  std::vector<std::vector<uint8_t>> want;
  for (size_t at = 0; at + pictureBytes <= raw.size(); at += pictureBytes)
    want.emplace_back(raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + pictureBytes));
  ASSERT_EQ(want.size(), 25u);
  // The stream's frames where ffprobe cuts it.
  std::vector<ComPtr<IUnknown>> frames;
  std::istringstream sizes(OutputOf("ffprobe -v error -show_entries packet=size -of csv=p=0 " + ShellQuote(path)));
  size_t at = 0;
  for (std::string line; std::getline(sizes, line);) {
    const size_t n = std::strtoul(line.c_str(), nullptr, 10);
    ASSERT_LE(at + n, es.size());
    ComPtr<IQXCompressedVideoFrame> f;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXCompressedVideoFrame, &f), S_OK);
    ASSERT_EQ(f->AllocateBuffer(static_cast<LONG>(n)), S_OK);
    BYTE* b = nullptr;
    f->get_Buffer(&b);
    std::memcpy(b, es.data() + at, n);
    f->put_TimeStamp(40.0 * static_cast<double>(frames.size()));
    frames.push_back(f.As<IUnknown>());
    at += n;
  }
  ASSERT_EQ(frames.size(), want.size());
  ComPtr<IQXMPEG4VideoFormat> format;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMPEG4VideoFormat, &format), S_OK);
  format->put_fccHandler('M' | 'P' << 8 | '4' << 16 | 'V' << 24);
  format->put_Width(176);
  format->put_Height(144);

  for (const VARIANT_BOOL flag : {VARIANT_TRUE, VARIANT_FALSE}) {
    SCOPED_TRACE(flag ? "the end with its flag" : "the end without its flag");
    ComPtr<IQXVideoCodec> codec;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoCodec, &codec), S_OK);
    ASSERT_EQ(codec->SetFormat(format.get()), S_OK);
    ASSERT_EQ(codec->StartDecoding(), S_OK);
    std::vector<std::vector<uint8_t>> got;
    const auto take = [&] {
      for (;;) {
        ComPtr<IUnknown> picture;
        ASSERT_EQ(codec->GetFrame(picture.put()), S_OK);
        if (!picture) break;
        got.push_back(qxtest::PictureBytes(picture.get()));
      }
    };
    for (const auto& f : frames) {
      ASSERT_EQ(codec->PutFrame(VARIANT_FALSE, f.get()), S_OK);
      take();
    }
    EXPECT_LT(got.size(), want.size()) << "a picture is held back";
    EXPECT_EQ(codec->PutFrame(flag, nullptr), S_OK);
    take();
    EXPECT_TRUE(got == want) << got.size() << " pictures";
    // The same frames again after the end.
    got.clear();
    for (const auto& f : frames) {
      ASSERT_EQ(codec->PutFrame(VARIANT_FALSE, f.get()), S_OK);
      take();
    }
    EXPECT_EQ(codec->PutFrame(flag, nullptr), S_OK);
    take();
    EXPECT_TRUE(got == want) << got.size() << " pictures from the frames put after the end";
  }
}

}  // namespace
