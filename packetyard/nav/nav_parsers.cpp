// The navigation packet parsers, on named fields of the packet layouts.
#include "nav/nav_parsers.h"

#include <cstring>
#include <vector>

#include "nav/nav_layout.h"
#include "nav/nav_packets.h"
#include "qxbytes/bytes.h"

namespace packetyard {

namespace {

using qxbytes::BeReader;

// The bits [from, from + width) of a big-endian run of bytes, bit 0 the first byte's top bit.
uint64_t Bits(BeReader r, size_t at, unsigned from, unsigned width) {
  // Bits are shifted in from the low end, so the first bit read ends up highest. With bytes 0x41
  // 0x23, from 0 and width 2 give 1, and from 2 and width 10 give 18. The width must not exceed
  // 64, or the earliest bits are shifted out.
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    const unsigned bit = from + i;
    v = (v << 1) | ((r.U8(at + bit / 8) >> (7 - bit % 8)) & 1u);
  }
  return v;
}

// Returns a new array that the caller must destroy, or null when it cannot be allocated.
SAFEARRAY* ByteArray(std::span<const uint8_t> bytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  // The array was just created and nobody else holds it, so its data is written directly without
  // locking. An empty span skips the copy.
  if (a && !bytes.empty()) std::memcpy(a->pvData, bytes.data(), bytes.size());
  return a;
}

// Lends a temporary array to a setter and destroys it afterwards, so the setter must copy the
// bytes and not keep the pointer. If the allocation failed, the setter is still called with null,
// which empties a ByteArrayProperty.
template <class Setter>
void PutArray(std::span<const uint8_t> bytes, Setter&& put) {
  SAFEARRAY* a = ByteArray(bytes);
  put(a);
  if (a) SafeArrayDestroy(a);
}

// Relies on Make having checked that the packet reaches pci::kEnd. The setters' results are
// ignored.
void FillPci(BeReader r, CQXDVDPCIPacket* p) {
  using namespace pci;
  p->put_LBA(r.Get(kLba));
  // Narrowing to a signed 16-bit value makes a field with its top bit set negative: 0xC000 becomes
  // -16384.
  p->put_APSFlags(static_cast<SHORT>(r.Get(kCategory)));
  p->put_UserOperationsFlags(r.Get(kUserOperations));
  p->put_VOBUStartPTS(r.Get(kVobuStart));
  p->put_VOBUEndPTS(r.Get(kVobuEnd));
  p->put_VOBUEndSeqPTS(r.Get(kVobuEndSequence));
  p->put_CellTime(r.Get(kCellTime));
  for (LONG a = 0; a < 9; ++a) p->SetNonSeamlessAngleRelativeOffset(a, r.U32(kAngles + 4 * static_cast<size_t>(a)));

  qxcom::ComPtr<IQXDVDHighlightPacket> h;
  p->GetDVDHighlightPacket(h.put());
  // Without a highlight object the PCI fields already set are kept, and the caller still receives
  // the packet.
  if (!h) return;
  h->put_HighlightStatus(r.Get(kHighlightStatus));
  h->put_HighlightStartPTS(r.Get(kHighlightStart));
  h->put_HighlightEndPTS(r.Get(kHighlightEnd));
  h->put_ButtonSelectionEndPTS(r.Get(kSelectionEnd));
  // One word packs the group count and three group types. For example, 0x2310 gives a count of 2
  // and types 3, 1 and 0.
  const uint16_t mode = r.Get(kButtonMode);
  h->put_ButtonsGroupCount((mode >> 12) & 3);
  h->ButtonGroupSetAt(0, (mode >> 8) & 7);
  h->ButtonGroupSetAt(1, (mode >> 4) & 7);
  h->ButtonGroupSetAt(2, mode & 7);
  h->put_StartButtonNumber(r.Get(kButtonOffset));
  h->put_ButtonsCount(r.Get(kButtonCount));
  h->put_NumSelectedButtonsCount(r.Get(kNumericButtons));
  h->put_ForceSelectButtonNumber(r.Get(kForceSelect));
  h->put_ForceActionButtonNumber(r.Get(kForceAction));
  for (LONG g = 0; g < 3; ++g) {
    // Each group takes 8 bytes: two each for selection colours, selection contrasts, action
    // colours and action contrasts. Every pair of bytes holds four 4-bit codes with type 0 in the
    // top bits, so type 2 is the upper half of the second byte.
    const size_t at = kColours + 8 * static_cast<size_t>(g);
    for (LONG t = 0; t < 4; ++t) {
      const unsigned from = 4 * static_cast<unsigned>(t);
      h->SetSelectionColor(g, t, static_cast<LONG>(Bits(r, at, from, 4)));
      h->SetSelectionContr(g, t, static_cast<LONG>(Bits(r, at + 2, from, 4)));
      h->SetActionColor(g, t, static_cast<LONG>(Bits(r, at + 4, from, 4)));
      h->SetActionContr(g, t, static_cast<LONG>(Bits(r, at + 6, from, 4)));
    }
  }
  for (LONG b = 0; b < 36; ++b) {
    qxcom::ComPtr<IQXDVDButtonInfo> button;
    h->ButtonInfoGetAt(b, button.put());
    // A missing button is skipped without disturbing the rest, because each button's offset is
    // computed from its own index.
    if (!button) continue;
    const size_t at = kButtons + kButtonSize * static_cast<size_t>(b);
    // The bit positions count from the start of the button's record. The gaps between fields, such
    // as bits 12-13 and 56-57, are skipped on purpose; the last field ends at bit 80, which is 10
    // bytes in.
    button->put_ColorTable(static_cast<LONG>(Bits(r, at, 0, 2)));
    button->put_StartX(static_cast<LONG>(Bits(r, at, 2, 10)));
    button->put_EndX(static_cast<LONG>(Bits(r, at, 14, 10)));
    // The field has two bits, and any nonzero value counts as automatic action.
    button->put_AutoAction(Bits(r, at, 24, 2) ? VARIANT_TRUE : VARIANT_FALSE);
    button->put_StartY(static_cast<LONG>(Bits(r, at, 26, 10)));
    button->put_EndY(static_cast<LONG>(Bits(r, at, 38, 10)));
    button->put_Up(static_cast<LONG>(Bits(r, at, 50, 6)));
    button->put_Down(static_cast<LONG>(Bits(r, at, 58, 6)));
    button->put_Left(static_cast<LONG>(Bits(r, at, 66, 6)));
    button->put_Right(static_cast<LONG>(Bits(r, at, 74, 6)));
    PutArray(r.Bytes(at + kCommand, 8), [&](SAFEARRAY* a) { button->put_VMCommand(a); });
  }
}

void FillDsi(BeReader r, CQXDVDDSIPacket* p) {
  using namespace dsi;
  p->put_SCR(r.Get(kScr));
  p->put_LBA(r.Get(kLba));
  p->put_VOBUSize(r.Get(kVobuEnd));
  p->put_Ref1EndBlock(r.Get(kRef1));
  p->put_Ref2EndBlock(r.Get(kRef2));
  p->put_Ref3EndBlock(r.Get(kRef3));
  p->put_VOBNumber(r.Get(kVob));
  p->put_CELLNumber(r.Get(kCell));
  p->put_CellTime(r.Get(kCellTime));
  p->put_InterleavedUnitFlag(r.Get(kCategory));
  p->put_ILVUSize(r.Get(kIlvuEnd));
  p->put_ILVUNextOffset(r.Get(kIlvuNext));
  p->put_ILVUNextSize(r.Get(kIlvuNextSize));
  p->put_VOBStartPTS(r.Get(kVobStart));
  p->put_VOBEndPTS(r.Get(kVobEnd));
  for (LONG s = 0; s < 8; ++s) {
    // Each stream has 16 bytes holding both start times first and then both durations, so stream 2
    // begins 32 bytes into the table.
    const size_t at = kAudioGaps + 16 * static_cast<size_t>(s);
    p->put_AudioGap1PTS(s, r.U32(at));
    p->put_AudioGap2PTS(s, r.U32(at + 4));
    p->put_AudioGap1Duration(s, r.U32(at + 8));
    p->put_AudioGap2Duration(s, r.U32(at + 12));
  }
  for (LONG a = 0; a < 9; ++a) {
    // Six bytes per angle: a 4-byte offset followed by a 2-byte size.
    const size_t at = kAngles + 6 * static_cast<size_t>(a);
    p->put_AngleILVUOffset(a, r.U32(at));
    p->put_AngleILVUSize(a, r.U16(at + 4));
  }
  p->put_NextVOBUVideoOffset(r.Get(kNextVideo));
  // The forward table is stored farthest first and the backward table nearest first. Reversing
  // this one puts the nearest unit at index 0 in both properties: entry 0 goes to index 18 and
  // entry 18 to index 0.
  for (LONG i = 0; i < 19; ++i) p->put_NextVOBUOffset(18 - i, r.U32(kForward + 4 * static_cast<size_t>(i)));
  p->put_NextVOBUPossibleVideo(r.Get(kNextVobu));
  p->put_PrevVOBUPossibleVideo(r.Get(kPrevVobu));
  for (LONG i = 0; i < 19; ++i) p->put_PrevVOBUOffset(i, r.U32(kBackward + 4 * static_cast<size_t>(i)));
  p->put_PrevVOBUVideoOffset(r.Get(kPrevVideo));
  for (LONG s = 0; s < 8; ++s) p->put_VOBUAudioOffset(s, r.U16(kAudioSync + 2 * static_cast<size_t>(s)));
  for (LONG s = 0; s < 32; ++s) p->put_VOBUSPOffset(s, r.U32(kSubpictureSync + 4 * static_cast<size_t>(s)));
}

void FillRdi(BeReader r, CQXDVDRDIPacket* p) {
  using namespace rdi;
  p->put_VOBUStartPTS(r.Get(kVobuStart));
  p->put_VOBUStartPTSExt(r.Get(kVobuStartExt));
  // The date and time fill 40 consecutive bits, so fields cross byte borders; the month, for
  // instance, takes the last two bits of the second byte and the first two of the third.
  p->put_RecordTimeYear(static_cast<LONG>(Bits(r, kRecordTime, 0, 14)));
  p->put_RecordTimeMonth(static_cast<LONG>(Bits(r, kRecordTime, 14, 4)));
  p->put_RecordTimeDay(static_cast<LONG>(Bits(r, kRecordTime, 18, 5)));
  p->put_RecordTimeHour(static_cast<LONG>(Bits(r, kRecordTime, 23, 5)));
  p->put_RecordTimeMinute(static_cast<LONG>(Bits(r, kRecordTime, 28, 6)));
  p->put_RecordTimeSecond(static_cast<LONG>(Bits(r, kRecordTime, 34, 6)));
  const uint8_t flags = r.Get(kFlags);
  // The top two bits form a code, not two separate flags: 1 means aspect ratio only, 3 means
  // aspect ratio and film camera, and 0 or 2 sets neither. A flags byte of 0xC8 gives code 3 plus
  // the CGMS flag.
  const uint8_t presence = flags >> 6;
  // Only true values are written, which works because the object is new and its flags start at
  // zero.
  if (presence == 1 || presence == 3) p->put_AspectRatioInfoExist(VARIANT_TRUE);
  if (presence == 3) p->put_FilmCameraInfoExist(VARIANT_TRUE);
  if (flags & 0x08) p->put_CGMSInfoExist(VARIANT_TRUE);
  if (flags & 0x04) p->put_APSInfoExist(VARIANT_TRUE);
  if (flags & 0x02) p->put_SourceInfoExist(VARIANT_TRUE);
  const uint8_t modes = r.Get(kModes);
  // For 0x95 this gives aspect mode 9, subtitle mode 1 and film camera mode 1; bit 1 is not read.
  p->put_AspectRatioMode(modes >> 4);
  p->put_SubTitleMode((modes >> 2) & 3);
  p->put_FilmCameraMode(modes & 1);
  const uint8_t copy = r.Get(kCopyModes);
  // For 0xB8 this gives CGMS 2, APSTB 3, source 1 and EPN 0.
  p->put_CGMSMode(copy >> 6);
  p->put_APSTBMode((copy >> 4) & 3);
  p->put_SourceMode((copy >> 3) & 1);
  p->put_EPNMode((copy >> 2) & 1);
  PutArray(r.Bytes(kManufacturerId, kManufacturerIdSize), [&](SAFEARRAY* a) { p->put_ManufactureID(a); });
  PutArray(r.Bytes(kManufacturerData, kManufacturerDataSize), [&](SAFEARRAY* a) { p->put_ManufactureData(a); });
}

// Creates the object, checks the length once for the whole layout and then fills it. The object is
// made before the length test, so a creation failure is reported even for a short packet. Detach
// passes the object's reference to the caller; on the short path the smart pointer drops it and
// out keeps the null set by ParseNavPacket.
template <class T, class Fill>
HRESULT Make(BeReader r, size_t end, IUnknown** out, Fill&& fill) {
  auto object = qxcom::MakeObject<T>();
  if (!object) return QX_E_CANNOT_CREATE_OBJECT;
  if (!r.Has(0, end)) return S_OK;  // shorter than its layout: nothing
  fill(r, object.get());
  *out = static_cast<IUnknown*>(static_cast<typename T::Interface*>(object.Detach()));
  return S_OK;
}

}  // namespace

// The output is cleared before anything else can fail, so Make can leave it alone on its early
// returns. A kind outside the enumeration ends in S_OK with null.
HRESULT ParseNavPacket(NavKind kind, const uint8_t* packet, size_t size, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const BeReader r(packet, size);
  switch (kind) {
    case NavKind::Pci: return Make<CQXDVDPCIPacket>(r, pci::kEnd, out, FillPci);
    case NavKind::Dsi: return Make<CQXDVDDSIPacket>(r, dsi::kEnd, out, FillDsi);
    case NavKind::Rdi: return Make<CQXDVDRDIPacket>(r, rdi::kEnd, out, FillRdi);
  }
  return S_OK;
}

// Consumes one held packet per call. The packet leaves the queue before it is read, so one without
// data or with a failed read is dropped with S_OK and null, and the next call goes on to the
// following packet. Here out must not be null, since it is written without a test.
HRESULT CBitStreamDVDNav::TakeFrame(IUnknown** out) {
  *out = nullptr;
  if (held_.empty()) return S_OK;
  PesRecord packet = std::move(held_.front());
  held_.pop_front();
  if (!packet.Data) return S_OK;
  CStreamStorage* store = packet.Data->GetStorage();
  // The whole store is copied into one contiguous buffer, because the parser addresses fields by
  // offset from the first byte of the packet.
  std::vector<uint8_t> bytes(static_cast<size_t>(store->size()));
  if (!bytes.empty() && store->Read(bytes.data(), 0, static_cast<int32_t>(bytes.size())) != kStoreOk) return S_OK;
  return ParseNavPacket(nav_, bytes.data(), bytes.size(), out);
}

}  // namespace packetyard
