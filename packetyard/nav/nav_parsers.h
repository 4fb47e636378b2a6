#pragma once
// The demultiplexer's navigation packet parsers: the PCI (sub-stream 0x00), DSI (0x01) and RDI
// (0x50) packets of private stream 2 into the objects of nav_packets.h.
#include <cstddef>
#include <cstdint>

#include "demux/assembler.h"

namespace packetyard {

enum class NavKind { Pci, Dsi, Rdi };

// Parses one whole PES packet (from its 00 00 01 BF prefix). S_OK with a new object the caller
// owns; S_OK with null when the packet is shorter than its layout; QX_E_CANNOT_CREATE_OBJECT
// when the object cannot be made.
HRESULT ParseNavPacket(NavKind kind, const uint8_t* packet, size_t size, IUnknown** out);

// The assembler of one navigation stream: every held packet is one unit.
class CBitStreamDVDNav final : public CBitStreamFrameParser {
 public:
  CBitStreamDVDNav(int32_t kind, NavKind nav) : CBitStreamFrameParser(kind, false), nav_(nav) {}
  int PrepareFrame() override { return held_.empty() ? 1 : 0; }
  int Flush() override { return PrepareFrame(); }
  HRESULT TakeFrame(IUnknown** out) override;

 private:
  NavKind nav_;
};

}  // namespace packetyard
