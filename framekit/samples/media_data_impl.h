#pragma once
// CQXMediaDataImpl: what every sample class shares (IQXMediaData over one MediaBufferBlock).
//
// Derived is the concrete class, Interface its default dual interface (IQXMediaData or one
// derived from it); Extra lists further interfaces of the class. A class with fields of its
// own overrides DuplicateFields to copy them after the base has copied the timing and block.
#include "qx/framekit.h"
#include "samples/media_buffer.h"

namespace framekit {

template <class Derived, class Interface, class... Extra>
class CQXMediaDataImpl : public qxcom::ComClass<Derived, qxcom::Dual<Interface>, Extra...> {
 public:
  HRESULT get_MediaType(LONG* value) override {
    if (value) *value = mediaType_;
    return S_OK;
  }

  // "DublicateType" keeps the interface's spelling on purpose: automation callers pass the
  // argument by that name. Like the other sample methods this answers S_OK also when nothing
  // could be made (callers test the result); that too is kept on purpose, the family's
  // components rely on it.
  HRESULT CreateDuplicate(LONG dublicateType, IQXMediaData** result) override {
    if (!result) return S_OK;
    *result = nullptr;
    // The copy comes from this same implementation, in-process: its internals are ours.
    qxcom::ComPtr<Derived> copy = qxcom::MakeObject<Derived>();
    if (!copy) return S_OK;
    Derived& dup = *copy;
    dup.put_IsDiscontinuity(static_cast<VARIANT_BOOL>(isDiscontinuity_));
    if (isTimeStampExist_) dup.put_TimeStamp(timeStamp_);
    if (isDurationExist_) dup.put_Duration(duration_);
    dup.ReplaceBlock(nullptr);
    if (block_) {
      if (dublicateType == QX_DUPLICATE_SHARE_BUFFER) {
        block_->AddRef();
        dup.ReplaceBlock(block_);
      } else if (dublicateType == QX_DUPLICATE_COPY_BUFFER) {
        MediaBufferBlock* own = MediaBufferBlock::Create();
        // Only a block that was obtained is copied into.
        if (own && own->Allocate(block_->Length()) && block_->Length() > 0)
          std::memcpy(own->Data(), block_->Data(), static_cast<size_t>(block_->Length()));
        dup.ReplaceBlock(own);
      }
    }
    dup.put_DataSize(DataSizeInBlock());
    DuplicateFields(dup, dublicateType);
    *result = static_cast<IQXMediaData*>(static_cast<Interface*>(copy.Detach()));
    return S_OK;
  }

  HRESULT AllocateBuffer(LONG size) override {
    if (size < 0) return E_INVALIDARG;
    // A sample left without a block by a duplicate gets a new one.
    if (!block_) block_ = MediaBufferBlock::Create();
    if (!block_) return S_OK;
    block_->Allocate(size);
    dataSize_ = block_->Length();
    return S_OK;
  }

  HRESULT get_Buffer(BYTE** value) override {
    if (value) *value = block_ ? block_->Data() : nullptr;
    return S_OK;
  }
  HRESULT get_BufferSize(LONG* value) override {
    if (value) *value = block_ ? block_->Length() : 0;
    return S_OK;
  }
  HRESULT get_DataSize(LONG* value) override {
    if (value) *value = DataSizeInBlock();
    return S_OK;
  }
  HRESULT put_DataSize(LONG value) override {
    if (!block_) dataSize_ = 0;
    else dataSize_ = value < block_->Length() ? value : block_->Length();
    return S_OK;
  }
  HRESULT get_IsDiscontinuity(VARIANT_BOOL* value) override {
    if (value) *value = static_cast<VARIANT_BOOL>(isDiscontinuity_);
    return S_OK;
  }
  HRESULT put_IsDiscontinuity(VARIANT_BOOL value) override {
    isDiscontinuity_ = value;
    return S_OK;
  }
  HRESULT get_IsTimeStampExist(VARIANT_BOOL* value) override {
    if (value) *value = static_cast<VARIANT_BOOL>(isTimeStampExist_);
    return S_OK;
  }
  HRESULT get_TimeStamp(double* value) override {
    if (value) *value = timeStamp_;
    return S_OK;
  }
  HRESULT put_TimeStamp(double value) override {
    timeStamp_ = value;
    isTimeStampExist_ = -1;
    return S_OK;
  }
  HRESULT get_IsDurationExist(VARIANT_BOOL* value) override {
    if (value) *value = static_cast<VARIANT_BOOL>(isDurationExist_);
    return S_OK;
  }
  HRESULT get_Duration(double* value) override {
    if (value) *value = duration_;
    return S_OK;
  }
  HRESULT put_Duration(double value) override {
    duration_ = value;
    isDurationExist_ = -1;
    return S_OK;
  }
  HRESULT SetAddParam(BSTR, VARIANT) override { return S_OK; }
  HRESULT GetAddParam(BSTR, VARIANT*) override { return S_OK; }

  // The block itself, for the sample classes of this library.
  MediaBufferBlock* Block() const { return block_; }
  // Takes over `block` (one reference) in place of the current one.
  void ReplaceBlock(MediaBufferBlock* block) {
    if (block_) block_->Release();
    block_ = block;
  }

 protected:
  explicit CQXMediaDataImpl(LONG mediaType) : mediaType_(mediaType) {}
  ~CQXMediaDataImpl() override { ReplaceBlock(nullptr); }

  virtual void DuplicateFields(Derived& /*copy*/, LONG /*dublicateType*/) {}

  // The stored DataSize, never more than the block now holds: a holder of a shared block keeps
  // its own DataSize while another holder may reallocate the block smaller.
  LONG DataSizeInBlock() const {
    const LONG length = block_ ? block_->Length() : 0;
    return dataSize_ < length ? dataSize_ : length;
  }
  // Restores the timing fields exactly as stored elsewhere (a serialised sample): the presence
  // flags take the given values instead of being set by writing the time.
  void SetTimingRaw(int16_t discontinuity, int16_t timeStampExist, double timeStamp, int16_t durationExist,
                    double duration) {
    isDiscontinuity_ = discontinuity;
    isTimeStampExist_ = timeStampExist;
    timeStamp_ = timeStamp;
    isDurationExist_ = durationExist;
    duration_ = duration;
  }

 private:
  const LONG mediaType_;
  int16_t isDiscontinuity_ = 0;
  int16_t isTimeStampExist_ = 0;
  double timeStamp_ = 0.0;
  int16_t isDurationExist_ = 0;
  double duration_ = 0.0;
  MediaBufferBlock* block_ = MediaBufferBlock::Create();
  LONG dataSize_ = 0;
};

}  // namespace framekit
