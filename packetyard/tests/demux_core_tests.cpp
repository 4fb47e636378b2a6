// The demultiplexer's own pieces without the other libraries: packets whose headers run past
// their end, and units whose output sample cannot be made.
#include <gtest/gtest.h>

#include <vector>

#include "demux/audio_assembler.h"
#include "demux/ps_demuxer.h"
#include "qxtest/temp_registry.h"

namespace {

using namespace packetyard;
using Bytes = std::vector<uint8_t>;

PesRecord Packet(uint8_t streamId, uint32_t payloadOffset, const Bytes& bytes) {
  PesRecord p;
  p.StreamId = streamId;
  p.Size = static_cast<uint32_t>(bytes.size());
  p.PayloadOffset = payloadOffset;
  p.Data = MakeRef<CBitStream>(nullptr);
  p.Data->GetStorage()->AddBuffer(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), 1, nullptr);
  return p;
}

TEST(Assembler, PacketsWhoseHeaderRunsPastTheirEndAreDropped) {
  CBitStreamAudio mpeg(kKindMpegAudio);
  EXPECT_FALSE(mpeg.AddPacket(Packet(0xC0, 40, Bytes(20, 0)))) << "a header longer than the packet";
  EXPECT_EQ(mpeg.HeldCount(), 0u);
  EXPECT_EQ(mpeg.Reader()->GetSize64(), 0);
  EXPECT_TRUE(mpeg.AddPacket(Packet(0xC0, 9, Bytes(20, 0))));
  EXPECT_EQ(mpeg.Reader()->GetSize64(), 11);

  CBitStreamAudio lpcm(kKindLpcm);
  Bytes bd(9 + 5, 0);
  bd[9] = 0xA0;  // LPCM sub-stream: a 7-byte private header that the packet cuts short
  EXPECT_FALSE(lpcm.AddPacket(Packet(0xBD, 9, bd)));
  EXPECT_EQ(lpcm.Reader()->GetSize64(), 0);
}

// What a stream keeps of a pushed chunk: a packet that is a small part of its chunk is copied,
// so that keeping it does not keep the whole chunk alive; a packet that fills most of its chunk
// shares its bytes. A change made through the pushed chunk's store tells which.
TEST(Assembler, PacketsKeepOnlyAFewTimesTheirSizeOfThePushedChunk) {
  const struct {
    size_t chunkSize;
    uint32_t start, size;
    bool shared;
  } cases[] = {{2048, 14, 2034, true},     {2048, 1900, 100, false},     {65536, 100, 40, false},
               {65536, 1000, 16384, true}, {65536, 60000, 5536, false}};
  for (const auto& c : cases) {
    auto chunk = MakeRef<CStreamStorage>();
    const Bytes pushed(c.chunkSize, 0x11);
    chunk->AddBuffer(const_cast<uint8_t*>(pushed.data()), static_cast<int32_t>(pushed.size()), 1, nullptr);
    PesRecord p;
    p.StreamId = 0xC0;
    p.Start = c.start;
    p.Size = c.size;
    p.Source = chunk.get();
    ASSERT_TRUE(p.MakeData());
    auto es = MakeRef<CStreamStorage>();
    ASSERT_EQ(p.ChainInto(es.get(), 9, c.size - 9), kStoreOk);
    const uint8_t changed = 0x22;
    chunk->Write(&changed, c.start + 20, 1);
    uint8_t kept = 0, chained = 0;
    ASSERT_EQ(p.Data->GetStorage()->Read(&kept, 20, 1), kStoreOk);
    ASSERT_EQ(es->Read(&chained, 11, 1), kStoreOk);
    EXPECT_EQ(kept, c.shared ? changed : 0x11) << c.start << "+" << c.size;
    EXPECT_EQ(chained, c.shared ? changed : 0x11) << c.start << "+" << c.size;
  }
}

TEST(Demuxer, AUnitWhoseSampleCannotBeMadeIsAFailureWithoutASample) {
  qxtest::TempRegistry empty;  // no Framekit to make samples with
  auto d = qxcom::MakeObject<CQXPSDemuxer>();
  ASSERT_TRUE(d);
  // One pack holding one sub-picture packet with a PTS and a whole 4-byte unit.
  const Bytes stream = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8,
                        0x00, 0x00, 0x01, 0xBD, 0x00, 0x0D, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01,
                        0x20, 0x00, 0x04, 0xAA, 0xBB};
  LONG fresh = 0;
  ASSERT_EQ(d->PushBytes(stream.data(), stream.size(), false, &fresh), S_OK);
  ASSERT_EQ(d->PushBytes(nullptr, 0, true, &fresh), S_OK);
  VARIANT_BOOL present = VARIANT_FALSE;
  d->StreamPresent(QX_PS_STREAM_SUBPICTURE, &present);
  ASSERT_EQ(present, VARIANT_TRUE);
  IUnknown* unit = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(d->ReceiveData(QX_PS_STREAM_SUBPICTURE, &unit), QX_E_CANNOT_CREATE_OBJECT);
  EXPECT_EQ(unit, nullptr);
}

}  // namespace
