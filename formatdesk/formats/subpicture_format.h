#pragma once
// CQXSubPictureFormat: the format of a sub-picture stream (MediaType 300). It sits directly on
// the base level; its construction runs no SetDefaultProperties. Its one property, Buffer, is a
// reference to any object the creator of the stream attaches: held, handed on, never looked
// into, and shared (not copied) by duplicates and copies.
#include "formats/media_format_impl.h"

namespace formatdesk {

class CQXSubPictureFormat : public CQXMediaFormatImpl<CQXSubPictureFormat, IQXSubPictureFormat> {
  using Base = CQXMediaFormatImpl<CQXSubPictureFormat, IQXSubPictureFormat>;

 public:
  static constexpr const CLSID& kClsid = CLSID_CQXSubPictureFormat;
  static constexpr const char16_t* kName = u"CQXSubPictureFormat";
  CQXSubPictureFormat() { SetMediaType(QX_FORMAT_SUBPICTURE); }

  HRESULT get_Buffer(IUnknown** value) override { return buffer_.CopyTo(value); }
  HRESULT put_Buffer(IUnknown* value) override {
    buffer_ = value;
    return S_OK;
  }

  HRESULT SetDefaultProperties() override {
    buffer_.Reset();
    return S_OK;
  }

  // A new object of the class that refers to the same buffer object.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    Base::CreateDuplicate(result);
    if (!result || !*result) return S_OK;
    qxcom::ComPtr<IQXSubPictureFormat> target = FormatAs<IQXSubPictureFormat>(*result);
    if (!target) {
      (*result)->Release();
      *result = nullptr;
      return S_OK;
    }
    target->put_Buffer(buffer_.get());
    return S_OK;
  }

  // From another sub-picture format: its buffer object (or none). Any other source changes
  // nothing.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    qxcom::ComPtr<IQXSubPictureFormat> other = FormatAs<IQXSubPictureFormat>(source);
    if (!other) return S_OK;
    buffer_.Reset();
    other->get_Buffer(buffer_.put());
    return S_OK;
  }

 private:
  qxcom::ComPtr<IUnknown> buffer_;
};

}  // namespace formatdesk
