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
