/*
 * Implements the packet offset list that CQXPacketsAudioData adds to an audio sample, and the
 * separate header block of CQXAudioDataEx. The list methods work on one vector and turn its
 * allocation failures into E_OUTOFMEMORY, so no bad_alloc leaves them. The header methods share
 * one block pointer, which may be null, so each checks it before use. Both DuplicateFields methods
 * carry this extra state over to a copy.
 */
#include "samples/audio_data.h"

#include <cstring>
#include <new>

namespace framekit {

// ---- CQXPacketsAudioData ---------------------------------------------------------------------

HRESULT CQXPacketsAudioData::get_PacketsCount(LONG* value) {
  if (value) *value = static_cast<LONG>(packets_.size());
  return S_OK;
}

HRESULT CQXPacketsAudioData::get_PacketOffset(LONG index, LONG* value) {
  // Zeroed before the range check, so a caller that ignores S_FALSE reads 0 and not a stale value.
  if (value) *value = 0;
  if (index < 0 || static_cast<size_t>(index) >= packets_.size()) return S_FALSE;
  if (value) *value = packets_[static_cast<size_t>(index)];
  return S_OK;
}

HRESULT CQXPacketsAudioData::AddPacket(LONG offset) {
  try {
    packets_.push_back(offset);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CQXPacketsAudioData::InsertPacket(LONG index, LONG offset) {
  // An index may extend the list by a gap, but not without bound.
  constexpr LONG kMaxIndex = (1 << 24) - 1;
  if (index < 0 || index > kMaxIndex) return E_INVALIDARG;
  const size_t at = static_cast<size_t>(index);
  try {
    // An index past the end extends the list; the entries in between hold 0.
    if (at >= packets_.size()) {
      packets_.resize(at + 1, 0);
      packets_[at] = offset;
    } else {
      // An index inside the list moves the later entries up by one. Past the end the branch above
      // runs instead: index 5 on a list of two gives six entries, with 0 in entries 2 to 4.
      packets_.insert(packets_.begin() + index, offset);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CQXPacketsAudioData::RemovePacket(LONG index) {
  if (index < 0 || static_cast<size_t>(index) >= packets_.size()) return S_FALSE;
  packets_.erase(packets_.begin() + index);
  return S_OK;
}

HRESULT CQXPacketsAudioData::RemovePacketAll() {
  packets_.clear();
  return S_OK;
}

void CQXPacketsAudioData::DuplicateFields(CQXPacketsAudioData& copy, LONG type) {
  CQXAudioDataBase::DuplicateFields(copy, type);
  try {
    // This method has no result to report a failure with, so the copy ends up with an empty list
    // when memory runs out.
    copy.packets_ = packets_;
  } catch (const std::bad_alloc&) {
    copy.packets_.clear();
  }
}

// ---- CQXAudioDataEx --------------------------------------------------------------------------

CQXAudioDataEx::~CQXAudioDataEx() {
  if (header_) header_->Release();
}

HRESULT CQXAudioDataEx::get_ChannelsMask(LONG* v) {
  if (v) *v = channelsMask_;
  return S_OK;
}

HRESULT CQXAudioDataEx::put_ChannelsMask(LONG v) {
  channelsMask_ = v;
  return S_OK;
}

HRESULT CQXAudioDataEx::AllocateHeader(LONG size) {
  if (size < 0) return E_INVALIDARG;
  // The constructor already tried to create the block; this is a second attempt for an object that
  // was left without one.
  if (!header_) header_ = MediaBufferBlock::Create();
  if (!header_) return E_OUTOFMEMORY;
  header_->Allocate(size);
  return S_OK;
}

HRESULT CQXAudioDataEx::get_Header(BYTE** value) {
  if (value) *value = header_ ? header_->Data() : nullptr;
  return S_OK;
}

HRESULT CQXAudioDataEx::get_HeaderSize(LONG* value) {
  if (value) *value = header_ ? header_->Length() : 0;
  return S_OK;
}

void CQXAudioDataEx::DuplicateFields(CQXAudioDataEx& copy, LONG) {
  copy.channelsMask_ = channelsMask_;
  // The header is copied whatever the duplicate type.
  const LONG length = header_ ? header_->Length() : 0;
  copy.AllocateHeader(length);
  if (copy.header_ && copy.header_->Data() && length > 0)
    std::memcpy(copy.header_->Data(), header_->Data(), static_cast<size_t>(length));
}

}  // namespace framekit
