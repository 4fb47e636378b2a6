// The DVD navigation packet classes.
#include "nav/nav_packets.h"

#include <algorithm>
#include <cstring>

namespace packetyard {

// Holds the data behind the navigation packet objects: byte arrays handed over as copies, fixed
// tables of codes and angles, and child objects reached by reference. Packets create their
// children in FinalConstruct and release them in their destructors, and a getter that hands one
// out adds a reference for the caller. Getters reject a null output pointer with E_POINTER. Table
// indexes outside the range read as zero or null and are ignored on writing, with S_OK in both
// cases.
HRESULT ByteArrayProperty::Get(SAFEARRAY** value) const {
  if (!value) return E_POINTER;
  *value = nullptr;
  // held_ separates a property never given from one given with zero elements: the first returns
  // null, the second an empty array.
  if (!held_) return S_OK;
  SAFEARRAY* copy = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes_.size()));
  // A failed allocation also returns S_OK, so callers have to test the array pointer and not just
  // the result.
  if (!copy) return S_OK;
  if (!bytes_.empty()) std::memcpy(copy->pvData, bytes_.data(), bytes_.size());
  *value = copy;
  return S_OK;
}

HRESULT ByteArrayProperty::Put(SAFEARRAY* value) {
  // Runs before the checks, so putting null or an array without data clears the property and still
  // succeeds.
  Clear();
  if (!value) return S_OK;
  if (value->cDims < 1 || !value->pvData) return S_OK;
  // The first (leftmost) dimension is stored last in the bounds.
  const ULONG count = value->rgsabound[value->cDims - 1].cElements;
  const ULONG elementSize = value->cbElements ? value->cbElements : 1;
  try {
    // The allocation must not throw across the COM boundary. S_FALSE is a success code, so a
    // caller testing with SUCCEEDED does not notice that nothing was stored.
    bytes_.resize(count);
  } catch (...) {
    return S_FALSE;
  }
  if (count) std::memcpy(bytes_.data(), value->pvData, std::min<size_t>(count, count * elementSize));
  // Set last, after the bytes are in place, so that Get does not offer a half-filled value.
  held_ = true;
  return S_OK;
}

// ---- button --------------------------------------------------------------------------------------------
// ---- highlight -------------------------------------------------------------------------------------------
HRESULT CQXDVDHighlightPacket::FinalConstruct() {
  // Detach hands the reference to the raw pointer in the slot, and the destructor gives it back.
  for (IQXDVDButtonInfo*& button : buttons_) {
    // A button that cannot be made leaves its slot empty.
    if (auto made = qxcom::MakeObject<CQXDVDButtonInfo>()) button = made.Detach();
  }
  return S_OK;
}

CQXDVDHighlightPacket::~CQXDVDHighlightPacket() {
  for (IQXDVDButtonInfo* button : buttons_)
    if (button) button->Release();
}

// table selects one of the code tables and is not checked, unlike group and type, so callers must
// pass a valid one.
HRESULT CQXDVDHighlightPacket::GetCode(int table, LONG group, LONG type, LONG* value) {
  if (!value) return E_POINTER;
  *value = (group >= 0 && group < 3 && type >= 0 && type < 4) ? codes_[table][group][type] : 0;
  return S_OK;
}
HRESULT CQXDVDHighlightPacket::SetCode(int table, LONG group, LONG type, LONG value) {
  if (group >= 0 && group < 3 && type >= 0 && type < 4) codes_[table][group][type] = value;
  return S_OK;
}

HRESULT CQXDVDHighlightPacket::ButtonInfoGetAt(LONG index, IQXDVDButtonInfo** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // The caller gets the packet's own button, not a copy, so changes made through it show up in the
  // packet.
  if (index >= 0 && index < 36 && buttons_[static_cast<size_t>(index)]) {
    *value = buttons_[static_cast<size_t>(index)];
    (*value)->AddRef();
  }
  return S_OK;
}

HRESULT CQXDVDHighlightPacket::ButtonGroupTypeGetAt(LONG index, LONG* value) {
  if (!value) return E_POINTER;
  *value = index >= 0 && index < 3 ? groupTypes_[index] : 0;
  return S_OK;
}
HRESULT CQXDVDHighlightPacket::ButtonGroupSetAt(LONG index, LONG type) {
  if (index >= 0 && index < 3) groupTypes_[index] = type;
  return S_OK;
}

// ---- PCI -------------------------------------------------------------------------------------------------
HRESULT CQXDVDPCIPacket::FinalConstruct() {
  if (auto made = qxcom::MakeObject<CQXDVDHighlightPacket>()) highlight_ = made.Detach();
  return S_OK;
}

CQXDVDPCIPacket::~CQXDVDPCIPacket() {
  if (highlight_) highlight_->Release();
}

HRESULT CQXDVDPCIPacket::GetNonSeamlessAngleRelativeOffset(LONG angle, ULONG* value) {
  if (!value) return E_POINTER;
  *value = angle >= 0 && angle < 9 ? angles_[angle] : 0;
  return S_OK;
}
HRESULT CQXDVDPCIPacket::SetNonSeamlessAngleRelativeOffset(LONG angle, ULONG value) {
  if (angle >= 0 && angle < 9) angles_[angle] = value;
  return S_OK;
}
HRESULT CQXDVDPCIPacket::GetDVDHighlightPacket(IQXDVDHighlightPacket** value) {
  if (!value) return E_POINTER;
  *value = highlight_;
  // highlight_ is null if it could not be made; the call then succeeds with a null pointer.
  if (highlight_) highlight_->AddRef();
  return S_OK;
}

// ---- RDI -------------------------------------------------------------------------------------------------
namespace {
// The picture aspect ratio an RDI aspect ratio code stands for; 0:0 for codes without one.
void AspectOfMode(LONG mode, LONG* x, LONG* y) {
  *x = *y = 0;
  // Several codes share a ratio: 2 and 11 both give 16:9, and 7 gives 14:9. A code not listed,
  // such as 3, keeps the 0:0 set above.
  switch (mode) {
    case 0: *x = 4, *y = 3; break;
    case 1: case 2: case 11: case 13: *x = 16, *y = 9; break;
    case 4: case 7: case 8: *x = 14, *y = 9; break;
    default: break;
  }
}
}  // namespace

HRESULT CQXDVDRDIPacket::get_AspectRatioX(LONG* value) {
  if (!value) return E_POINTER;
  // Needs no initial value, as AspectOfMode sets both outputs before it looks at the code.
  LONG y;
  AspectOfMode(aspectMode_, value, &y);
  return S_OK;
}
HRESULT CQXDVDRDIPacket::get_AspectRatioY(LONG* value) {
  if (!value) return E_POINTER;
  LONG x;
  AspectOfMode(aspectMode_, &x, value);
  return S_OK;
}

}  // namespace packetyard
