/*
 * Stores descriptive data for a media item: text fields, year, track, a picture, and two indexed
 * lists of name and value pairs and of markers. Strings pass through Text, which keeps its own
 * copy and hands out new ones, so callers and this object do not share a BSTR. The setters grow a
 * list on demand up to a fixed index, while the getters leave the outputs alone for an index
 * outside it.
 */
#include "samples/extra_data.h"

#include <new>
#include <utility>

namespace framekit {
namespace {

// A BSTR carries its own length and may contain zeros. A five-character string with a zero at
// position 2 counts as 2, so Set drops the zero and what follows.
UINT LengthToZero(BSTR b) {
  const UINT length = SysStringLen(b);
  UINT n = 0;
  while (n < length && b[n] != 0) ++n;
  return n;
}

// An index may extend a list by gaps of empty entries, but not without bound.
constexpr LONG kMaxIndex = (1 << 20) - 1;

template <class List>
bool InList(const List& list, LONG index) {
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

}  // namespace

HRESULT Text::Set(BSTR value) {
  BSTR copy = nullptr;
  if (value) {
    // The copy is made before the old string is freed, so a failed allocation keeps the old value,
    // and passing in the stored string itself works too.
    copy = SysAllocStringLen(value, LengthToZero(value));
    if (!copy) return E_OUTOFMEMORY;
  }
  SysFreeString(b_);
  b_ = copy;
  return S_OK;
}

HRESULT Text::Get(BSTR* value) const {
  if (!value) return S_OK;
  *value = b_ ? SysAllocStringLen(b_, SysStringLen(b_)) : nullptr;
  // A null result is an error only when there was a string to copy; an unset text gives null and
  // S_OK.
  return b_ && !*value ? E_OUTOFMEMORY : S_OK;
}

CQXExtraData::CQXExtraData() = default;

CQXExtraData::~CQXExtraData() { Clear(); }

void CQXExtraData::Clear() {
  for (Text* t : {&album_, &artist_, &comments_, &copyright_, &title_, &url_, &encodedBy_, &composer_, &genre_,
                  &originalArtist_})
    t->Set(nullptr);
  // Unlinked before it is released: a picture whose last Release calls back finds none.
  if (IPictureDisp* old = std::exchange(picture_, nullptr)) old->Release();
  additional_.clear();
  markers_.clear();
}

HRESULT CQXExtraData::get_Year(LONG* v) {
  if (v) *v = year_;
  return S_OK;
}
HRESULT CQXExtraData::put_Year(LONG v) {
  year_ = v;
  return S_OK;
}
HRESULT CQXExtraData::get_Track(LONG* v) {
  if (v) *v = track_;
  return S_OK;
}
HRESULT CQXExtraData::put_Track(LONG v) {
  track_ = v;
  return S_OK;
}

HRESULT CQXExtraData::get_Picture(IPictureDisp** v) {
  if (!v) return S_OK;
  *v = picture_;
  if (picture_) picture_->AddRef();
  return S_OK;
}

HRESULT CQXExtraData::put_Picture(IPictureDisp* v) {
  // The reference is taken before the old one is released, so setting the picture already held
  // cannot destroy it in between.
  if (v) v->AddRef();
  // The new picture is in place before the old one is released, which may call back.
  if (IPictureDisp* old = std::exchange(picture_, v)) old->Release();
  return S_OK;
}

HRESULT CQXExtraData::get_AdditionalCount(LONG* v) {
  if (v) *v = static_cast<LONG>(additional_.size());
  return S_OK;
}

HRESULT CQXExtraData::GetAddParam(LONG index, BSTR* name, BSTR* value) {
  if (!InList(additional_, index)) return S_OK;
  const Pair& pair = additional_[static_cast<size_t>(index)];
  HRESULT hr = pair.name.Get(name);
  if (SUCCEEDED(hr)) hr = pair.value.Get(value);
  return hr;
}

HRESULT CQXExtraData::SetAddParam(LONG index, BSTR name, BSTR value) {
  if (index < 0 || index > kMaxIndex) return E_INVALIDARG;
  try {
    // Index 2 on an empty list creates three entries, the first two with unset texts. An existing
    // index is overwritten, not inserted.
    if (additional_.size() <= static_cast<size_t>(index)) additional_.resize(static_cast<size_t>(index) + 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  Pair& pair = additional_[static_cast<size_t>(index)];
  HRESULT hr = pair.name.Set(name);
  if (SUCCEEDED(hr)) hr = pair.value.Set(value);
  return hr;
}

HRESULT CQXExtraData::DeleteAdditional(LONG index) {
  // Unlike GetAddParam, an index outside the list is an error here. Later entries move down by
  // one, so indices a caller has kept change their meaning.
  if (!InList(additional_, index)) return E_INVALIDARG;
  additional_.erase(additional_.begin() + index);
  return S_OK;
}

HRESULT CQXExtraData::get_MarkerCount(LONG* v) {
  if (v) *v = static_cast<LONG>(markers_.size());
  return S_OK;
}

HRESULT CQXExtraData::GetMarker(LONG index, double* position, double* length, BSTR* label, BSTR* note) {
  if (!InList(markers_, index)) return S_OK;
  const Marker& m = markers_[static_cast<size_t>(index)];
  if (position) *position = m.position;
  if (length) *length = m.length;
  HRESULT hr = m.label.Get(label);
  if (SUCCEEDED(hr)) hr = m.note.Get(note);
  return hr;
}

HRESULT CQXExtraData::SetMarker(LONG index, double position, double length, BSTR label, BSTR note) {
  if (index < 0 || index > kMaxIndex) return E_INVALIDARG;
  try {
    if (markers_.size() <= static_cast<size_t>(index)) markers_.resize(static_cast<size_t>(index) + 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  Marker& m = markers_[static_cast<size_t>(index)];
  // The numbers are stored before the texts, so they stay changed even if a text then fails with
  // E_OUTOFMEMORY.
  m.position = position;
  m.length = length;
  HRESULT hr = m.label.Set(label);
  if (SUCCEEDED(hr)) hr = m.note.Set(note);
  return hr;
}

HRESULT CQXExtraData::DeleteMarker(LONG index) {
  if (!InList(markers_, index)) return E_INVALIDARG;
  markers_.erase(markers_.begin() + index);
  return S_OK;
}

HRESULT CQXExtraData::CreateDuplicate(IQXExtraData** v) {
  if (!v) return S_OK;
  *v = nullptr;
  // A new, empty object of this implementation: nothing of this one is copied.
  qxcom::ComPtr<CQXExtraData> copy = qxcom::MakeObject<CQXExtraData>();
  // Detach gives up the smart pointer's reference without releasing it, so it passes to the
  // caller, who has to release the object.
  if (copy) *v = static_cast<IQXExtraData*>(copy.Detach());
  return S_OK;
}

}  // namespace framekit
