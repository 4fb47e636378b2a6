// Packs of the multiplexer's output.
#include "mux/packet.h"

#include <algorithm>
#include <cstring>

#include "nav/nav_layout.h"
#include "parsers/parser.h"

namespace packetyard {

// Builds one pack from header bytes and references into frame blocks, then copies it into a
// caller's buffer. AddPayload records the ranges, ScanStartCode reads them in place, and WriteTo
// emits the parts that WrittenSize adds up, so the two must change together. CNaviPacket supplies
// its own body through WriteBody and BodySize.
ULONG CPacket::Release() {
  // Kept in a local because refs_ is gone once the object is deleted.
  const int32_t left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

bool CPacket::ScanStartCode(uint8_t code, uint32_t* state) const {
  bool found = false;
  for (const PayloadRange& r : ranges_) {
    const uint8_t* b = r.block->address() + r.offset;
    for (int32_t i = 0; i < r.size; ++i) {
      *state = *state << 8 | b[i];
      // No early exit on a match: state must end on the last bytes, so a code split across ranges
      // or packets is still found.
      if (*state == (0x100u | code)) found = true;
    }
  }
  return found;
}

bool CPacket::AddPayload(const CFrame& frame, int32_t from, int32_t size) {
  if (size <= 0) return true;
  if (from < 0 || from > frame.Size - size) return false;
  int64_t held = 0;
  for (const FramePiece& piece : frame.Pieces) held += piece.size;
  // Checked before the loop, so a refusal appends nothing and left is sure to reach 0.
  if (held < int64_t{from} + size) return false;
  int32_t left = size;
  for (const FramePiece& piece : frame.Pieces) {
    if (left == 0) break;
    // With pieces of 100 and 50 bytes, from 120 skips the first and starts 20 bytes into the
    // second.
    if (from >= piece.size) {
      from -= piece.size;
      continue;
    }
    const int32_t offset = piece.offset + from, n = std::min(left, piece.size - from);
    from = 0;
    // A frame continued from the range before extends it.
    PayloadRange* last = ranges_.empty() ? nullptr : &ranges_.back();
    if (last && last->block.get() == piece.block.get() && last->offset + last->size == offset) last->size += n;
    else ranges_.push_back({piece.block, offset, n});
    left -= n;
  }
  rangeBytes_ += size;
  return true;
}

int32_t CPacket::WrittenSize() const {
  return PackHeaderLength + SystemHeaderLength + StreamMapLength + PESHeaderLength + BodySize() + PayloadBytes() +
         PaddingBytes + TailZeros + (EndCode ? 4 : 0);
}

int32_t CPacket::WriteTo(uint8_t* out, CPSSpecific* writer) const {
  uint8_t* p = out;
  auto put = [&](const uint8_t* bytes, int32_t n) {
    if (n > 0) std::memcpy(p, bytes, static_cast<size_t>(n));
    p += n;
  };
  put(PackHeader, PackHeaderLength);
  put(SystemHeader, SystemHeaderLength);
  put(StreamMap, StreamMapLength);
  put(PESHeader, PESHeaderLength);
  // An override must fill exactly BodySize bytes, since p advances by that much.
  WriteBody(p);
  p += BodySize();
  put(PayloadHeader, PayloadHeaderLength);
  for (const PayloadRange& r : ranges_) {
    std::memcpy(p, r.block->address() + r.offset, static_cast<size_t>(r.size));
    p += r.size;
  }
  if (PaddingBytes > 0) {
    if (writer) writer->WritePadding(p, PaddingBytes);
    else std::memset(p, 0xFF, static_cast<size_t>(PaddingBytes));
    p += PaddingBytes;
  }
  std::memset(p, 0, static_cast<size_t>(TailZeros));
  p += TailZeros;
  if (EndCode) {
    const uint8_t code[4] = {0, 0, 1, 0xB9};
    put(code, 4);
  }
  return static_cast<int32_t>(p - out);
}

namespace {
// Bytes 0 and 1 are not written, so the buffer must start zeroed.
void NavHeader(uint8_t* b, size_t used, uint8_t sub) {
  b[2] = 1;
  b[3] = 0xBF;
  // The length excludes the first six bytes: 1024 gives 1018, stored as 03 FA.
  b[4] = static_cast<uint8_t>((used - 6) >> 8);
  b[5] = static_cast<uint8_t>(used - 6);
  b[6] = sub;
}
}  // namespace

CNaviPacket::CNaviPacket() {
  Navigation = true;
  NavHeader(PCI, kPciPacketSize, 0x00);
  NavHeader(DSI, kDsiPacketSize, 0x01);
  qxbytes::BeWriter w(DSI, kDsiPacketSize);
  // Links not filled in later read as kNoVobu.
  for (size_t i = 0; i < 19; ++i) {
    w.U32(dsi::kForward + 4 * i, kNoVobu);
    w.U32(dsi::kBackward + 4 * i, kNoVobu);
  }
}

void CNaviPacket::WriteBody(uint8_t* out) const {
  std::memcpy(out, PCI, sizeof PCI);
  std::memcpy(out + sizeof PCI, DSI, sizeof DSI);
}

}  // namespace packetyard
