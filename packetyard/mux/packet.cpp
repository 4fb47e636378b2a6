// Packs of the multiplexer's output.
#include "mux/packet.h"

#include <cstdlib>
#include <cstring>

#include "nav/nav_layout.h"

namespace packetyard {

void HeaderBlock::Reset() {
  if (length > 0) std::free(data);
  data = nullptr;
  length = 0;
}

bool HeaderBlock::Make(int32_t capacity) {
  Reset();
  data = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(capacity)));
  return data != nullptr;
}

void HeaderBlock::MoveTo(CStreamStorage* store) {
  if (length <= 0) return;
  if (store->AddBuffer(data, length, 0, nullptr) != kStoreOk) std::free(data);
  data = nullptr;
  length = 0;
}

CPacket::CPacket() : Payload(new (std::nothrow) CStreamStorage()) {}

CPacket::~CPacket() {
  PackHeader.Reset();
  SystemHeader.Reset();
  PESHeader.Reset();
  PrivateHeader.Reset();
}

ULONG CPacket::Release() {
  const int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

int64_t CPacket::ChunkBytes() const {
  int64_t n = 0;
  for (size_t i = chunkHead_; i < chunks_.size(); ++i) n += chunks_[i].size;
  return n;
}

void CPacket::WriteTo(CStreamStorage* store) {
  PackHeader.MoveTo(store);
  SystemHeader.MoveTo(store);
  PrivateHeader.MoveTo(store);
  PESHeader.MoveTo(store);
  if (Payload) store->AddStorage(Payload.get());
}

namespace {
// A zero-filled block of n bytes with a PES header of private stream 2 and the sub-stream byte;
// the payload store adopts it.
uint8_t* NavBlock(CStreamStorage* payload, size_t n, size_t used, uint8_t sub) {
  auto* b = static_cast<uint8_t*>(std::calloc(1, n));
  if (!b) return nullptr;
  b[2] = 1;
  b[3] = 0xBF;
  b[4] = static_cast<uint8_t>((used - 6) >> 8);
  b[5] = static_cast<uint8_t>(used - 6);
  b[6] = sub;
  if (payload->AddBuffer(b, static_cast<int32_t>(used), 0, nullptr) != kStoreOk) {
    std::free(b);
    return nullptr;
  }
  return b;
}
}  // namespace

CNaviPacket::CNaviPacket() {
  if (!Payload) return;
  PCI = NavBlock(Payload.get(), 1024, kPciPacketSize, 0x00);
  DSI = PCI ? NavBlock(Payload.get(), 1024, kDsiPacketSize, 0x01) : nullptr;
  if (!DSI) return;
  qxbytes::BeWriter w(DSI, kDsiPacketSize);
  for (size_t i = 0; i < 19; ++i) {
    w.U32(dsi::kForward + 4 * i, kNoVobu);
    w.U32(dsi::kBackward + 4 * i, kNoVobu);
  }
}

}  // namespace packetyard
