// Format detection of the program-stream demultiplexer against a stand-in audio codec that
// counts the bytes it is fed.
#include "packetyard_test_support.h"

namespace {

using namespace pytest;

class DemuxBehaviour : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Libraries::Ready()); }
};

// An MPEG audio stream whose format cannot be learnt yet: asking again after every chunk feeds
// the audio codec each stored byte once, not the whole backlog again.
TEST_F(DemuxBehaviour, FormatDetectionFeedsEachByteOnce) {
  qxcom::ComPtr<IQXAudioCodec> codec;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioCodec, &codec), S_OK);
  qxcom::Bstr reset(u"ResetFed"), fed(u"FedBytes");
  VARIANT none;
  VariantInit(&none);
  codec->SetParameter(reset.get(), none);
  Bytes stream;
  const size_t packets = 200, payload = 2000;
  for (size_t i = 0; i < packets; ++i) {
    const Bytes pack = PackHeader(2, 90000 + i);
    stream.insert(stream.end(), pack.begin(), pack.end());
    const size_t length = payload + 3;
    const uint8_t pes[] = {0, 0, 1, 0xC0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x80, 0, 0};
    stream.insert(stream.end(), pes, pes + sizeof pes);
    stream.insert(stream.end(), payload, 0x55);  // no sync word anywhere
  }
  auto d = NewDemuxer();
  for (size_t at = 0; at < stream.size(); at += 2048) {
    LONG fresh = 0;
    Send(d.get(), stream.data() + at, std::min<size_t>(2048, stream.size() - at), &fresh);
    qxcom::ComPtr<IUnknown> u;
    d->ReceiveData(QX_PS_STREAM_MPEG_AUDIO, u.put());
    EXPECT_FALSE(u);
  }
  LONG count = -1;
  VARIANT out;
  out.vt = VT_BYREF | VT_I4;
  out.plVal = &count;
  ASSERT_EQ(codec->SetParameter(fed.get(), out), S_OK);
  EXPECT_GT(count, 0);
  EXPECT_LE(count, static_cast<LONG>(packets * payload));
}

}  // namespace
