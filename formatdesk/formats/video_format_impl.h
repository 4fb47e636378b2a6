#pragma once
// CQXVideoFormatImpl: the level every video class shares. It holds the nine stored video
// properties and the interlace flag, stores the video defaults, copies the nine values into
// duplicates and from other video formats, answers "IsInterlaced" and names the codec.
//
// A codec class puts its own template between this one and its class:
//   template <class Derived, class Interface>
//   class CQXFooVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> { ... };
// whose SetDefaultProperties, CreateDuplicate and SetPropertiesByFormat call this level first.
#include <cstring>

#include "formats/media_format_impl.h"

namespace formatdesk {

// The codec display name of a video format: the name of its internal codec code when that
// code has one, else the name of its four-character code.
std::u16string VideoCodecName(LONG internalCodecType, ULONG fccHandler);

template <class Derived, class Interface>
class CQXVideoFormatImpl : public CQXMediaFormatImpl<Derived, Interface> {
  using Base = CQXMediaFormatImpl<Derived, Interface>;

 public:
  HRESULT get_fccHandler(ULONG* value) override { return Get(value, fccHandler_); }
  HRESULT put_fccHandler(ULONG value) override { return Put(fccHandler_, value); }
  HRESULT get_Bitrate(LONG* value) override { return Get(value, bitrate_); }
  HRESULT put_Bitrate(LONG value) override { return Put(bitrate_, value); }
  HRESULT get_FrameRate(double* value) override { return Get(value, frameRate_); }
  HRESULT put_FrameRate(double value) override { return Put(frameRate_, value); }
  HRESULT get_Width(LONG* value) override { return Get(value, width_); }
  HRESULT put_Width(LONG value) override { return Put(width_, value); }
  HRESULT get_Height(LONG* value) override { return Get(value, height_); }
  HRESULT put_Height(LONG value) override { return Put(height_, value); }
  HRESULT get_ColorSpace(LONG* value) override { return Get(value, colorSpace_); }
  HRESULT put_ColorSpace(LONG value) override { return Put(colorSpace_, value); }
  HRESULT get_AspectRatioX(LONG* value) override { return Get(value, aspectRatioX_); }
  HRESULT put_AspectRatioX(LONG value) override { return Put(aspectRatioX_, value); }
  HRESULT get_AspectRatioY(LONG* value) override { return Get(value, aspectRatioY_); }
  HRESULT put_AspectRatioY(LONG value) override { return Put(aspectRatioY_, value); }
  HRESULT get_InternalCodecType(LONG* value) override { return Get(value, internalCodecType_); }
  HRESULT put_InternalCodecType(LONG value) override { return Put(internalCodecType_, value); }

  HRESULT get_CodecName(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    try {
      *value = qxcom::AllocBstr(VideoCodecName(internalCodecType_, fccHandler_));
    } catch (const std::bad_alloc&) {
    }
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  // The video defaults; the interlace flag and MediaType stay as they are.
  HRESULT SetDefaultProperties() override {
    fccHandler_ = 0xFFFFFFFF;
    internalCodecType_ = 0;
    bitrate_ = 2500000;
    frameRate_ = 30.0;
    width_ = 352;
    height_ = 288;
    colorSpace_ = static_cast<LONG>(0x80000040);
    aspectRatioX_ = 0;
    aspectRatioY_ = 1;
    return S_OK;
  }

  // A new object of the class carrying the nine stored video values; the interlace flag and
  // the class's further settings are left to the levels above.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    if (!result) return S_OK;
    Base::CreateDuplicate(result);
    if (!*result) return S_OK;
    qxcom::ComPtr<IQXVideoFormat> video = Base::template FormatAs<IQXVideoFormat>(*result);
    if (!video) {
      (*result)->Release();
      *result = nullptr;
      return S_OK;
    }
    video->put_fccHandler(fccHandler_);
    video->put_Bitrate(bitrate_);
    video->put_FrameRate(frameRate_);
    video->put_Width(width_);
    video->put_Height(height_);
    video->put_ColorSpace(colorSpace_);
    video->put_AspectRatioX(aspectRatioX_);
    video->put_AspectRatioY(aspectRatioY_);
    video->put_InternalCodecType(internalCodecType_);
    return S_OK;
  }

  // Takes the nine stored video values of any video format object.
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    qxcom::ComPtr<IQXVideoFormat> video = Base::template FormatAs<IQXVideoFormat>(source);
    if (!video) return S_OK;
    video->get_fccHandler(&fccHandler_);
    video->get_Bitrate(&bitrate_);
    video->get_FrameRate(&frameRate_);
    video->get_Width(&width_);
    video->get_Height(&height_);
    video->get_ColorSpace(&colorSpace_);
    video->get_AspectRatioX(&aspectRatioX_);
    video->get_AspectRatioY(&aspectRatioY_);
    video->get_InternalCodecType(&internalCodecType_);
    return S_OK;
  }

  // "IsInterlaced": set from the low 16 bits of the value's data, whatever its type.
  HRESULT SetAddParam(BSTR name, VARIANT value) override {
    if (qxcom::View(name) == u"IsInterlaced") {
      uint16_t low = 0;
      std::memcpy(&low, &value.llVal, sizeof low);
      interlaced_ = low != 0 ? 1 : 0;
    }
    return Base::SetAddParam(name, value);
  }
  HRESULT GetAddParam(BSTR name, VARIANT* value) override {
    if (qxcom::View(name) == u"IsInterlaced") {
      if (!value) return S_OK;
      value->vt = VT_BOOL;
      value->boolVal = interlaced_ ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    return Base::GetAddParam(name, value);
  }

 protected:
  CQXVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_VIDEO);
    CQXVideoFormatImpl::SetDefaultProperties();
  }

 private:
  template <class T>
  static HRESULT Get(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  template <class T>
  static HRESULT Put(T& field, T value) {
    field = value;
    return S_OK;
  }

  ULONG fccHandler_ = 0;
  LONG internalCodecType_ = 0;
  LONG bitrate_ = 0;
  double frameRate_ = 0;
  LONG width_ = 0;
  LONG height_ = 0;
  LONG colorSpace_ = 0;
  LONG aspectRatioX_ = 0;
  LONG aspectRatioY_ = 0;
  LONG interlaced_ = 0;
};

}  // namespace formatdesk
