// The DVD navigation packet parsers on any packet: the first input byte picks the PCI, DSI or
// RDI layout, the rest is the PES packet from its 00 00 01 BF prefix. Every property of the
// object made is read back.
#include "fuzz_support.h"
#include "nav/nav_parsers.h"
#include "qx/packetyard.h"

namespace {

// Frees an array that a getter handed to the caller; a null is let through, and the elements are
// not looked at.
void ReadArray(SAFEARRAY* a) {
  if (a) SafeArrayDestroy(a);
}

// The plain values go into shared scratch variables and are not compared, since the packet's bytes
// may hold anything. What is checked is structure: the highlight and its 36 buttons must exist
// whatever the packet says.
void ReadPci(IQXDVDPCIPacket* p) {
  ULONG u = 0;
  SHORT s = 0;
  p->get_LBA(&u), p->get_APSFlags(&s), p->get_UserOperationsFlags(&u), p->get_VOBUStartPTS(&u);
  p->get_VOBUEndPTS(&u), p->get_VOBUEndSeqPTS(&u), p->get_CellTime(&u);
  for (LONG a = 0; a < 9; ++a) p->GetNonSeamlessAngleRelativeOffset(a, &u);
  qxcom::ComPtr<IQXDVDHighlightPacket> h;
  p->GetDVDHighlightPacket(h.put());
  QXFUZZ_CHECK(h, "the highlight");
  LONG l = 0;
  for (LONG g = 0; g < 3; ++g) {
    h->ButtonGroupTypeGetAt(g, &l);
    for (LONG t = 0; t < 4; ++t) h->GetSelectionColor(g, t, &l), h->GetActionContr(g, t, &l);
  }
  for (LONG i = 0; i < 36; ++i) {
    qxcom::ComPtr<IQXDVDButtonInfo> b;
    h->ButtonInfoGetAt(i, b.put());
    QXFUZZ_CHECK(b, "a button");
    b->get_StartX(&l), b->get_EndY(&l), b->get_Right(&l);
    SAFEARRAY* cmd = nullptr;
    b->get_VMCommand(&cmd);
    // The null test comes first, so the bounds are read only from an array that exists.
    QXFUZZ_CHECK(cmd && cmd->rgsabound[0].cElements == 8, "an 8-byte button command");
    ReadArray(cmd);
  }
}

// Only reads, without checks: the loops walk fixed index ranges from 0, whatever the packet holds.
void ReadDsi(IQXDVDDSIPacket* p) {
  ULONG u = 0;
  USHORT w = 0;
  LONG l = 0;
  p->get_SCR(&u), p->get_VOBNumber(&l), p->get_CELLNumber(&l), p->get_ILVUNextSize(&w);
  for (LONG i = 0; i < 19; ++i) p->get_NextVOBUOffset(i, &u), p->get_PrevVOBUOffset(i, &u);
  for (LONG i = 0; i < 32; ++i) p->get_VOBUSPOffset(i, &u);
  for (LONG i = 0; i < 9; ++i) p->get_AngleILVUSize(i, &w);
}

// Both arrays must come back at their full fixed length, 32 and 1936 bytes, however short the
// input was.
void ReadRdi(IQXDVDRDIPacket* p) {
  LONG l = 0;
  VARIANT_BOOL b = VARIANT_FALSE;
  p->get_RecordTimeYear(&l), p->get_AspectRatioX(&l), p->get_AspectRatioInfoExist(&b), p->get_EPNMode(&l);
  SAFEARRAY* a = nullptr;
  p->get_ManufactureID(&a);
  QXFUZZ_CHECK(a && a->rgsabound[0].cElements == 32, "the manufacturer's identification");
  ReadArray(a);
  p->get_ManufactureData(&a);
  QXFUZZ_CHECK(a && a->rgsabound[0].cElements == 1936, "the manufacturer's data");
  ReadArray(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The remainder maps every byte to one of three layouts: 7 gives 1, for example.
  const auto kind = static_cast<packetyard::NavKind>(data[0] % 3);
  IUnknown* out = nullptr;
  const HRESULT hr = packetyard::ParseNavPacket(kind, data + 1, size - 1, &out);
  // A packet that the parser does not accept still has to answer S_OK; it shows as a null object,
  // which ends the run below.
  QXFUZZ_CHECK(hr == S_OK, "the parser's answer");
  // Attach takes over the reference the parser returned, so it is released once, on every way out.
  qxcom::ComPtr<IUnknown> object = qxcom::ComPtr<IUnknown>::Attach(out);
  if (!object) return 0;
  // The interface that the object answers to picks the reader, not the requested kind.
  if (auto p = object.As<IQXDVDPCIPacket>()) ReadPci(p.get());
  else if (auto s = object.As<IQXDVDDSIPacket>()) ReadDsi(s.get());
  else if (auto r = object.As<IQXDVDRDIPacket>()) ReadRdi(r.get());
  else QXFUZZ_CHECK(false, "an object of the asked kind");
  return 0;
}
