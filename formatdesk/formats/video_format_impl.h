#pragma once
// CQXVideoFormatImpl: the level every video class shares. It holds the nine stored video
// properties and the interlace flag, stores the video defaults, copies the nine values into
// duplicates and from other video formats, answers "IsInterlaced" and names the codec.
//
// A codec class puts its own level between this one and its class (formats/codec_level.h),
// whose SetDefaultProperties, CreateDuplicate and SetPropertiesByFormat call this level first.
#include <cstring>

#include "formats/format_fields.h"
#include "formats/media_format_impl.h"
#include "qx/media_codes.h"

namespace formatdesk {

// The codec display name of a video format: the name of its internal codec code when that
// code has one, else the name of its four-character code.
std::u16string VideoCodecName(LONG internalCodecType, ULONG fccHandler);

// The nine stored video values in interface order, with their defaults (colour space: B G R A
// rows, bottom-up).
#define QX_VIDEO_FIELDS(F)                                          \
  F(ULong, fccHandler, 0xFFFFFFFF)                                  \
  F(Long, Bitrate, 2500000)                                         \
  F(Double, FrameRate, 30.0)                                        \
  F(Long, Width, 352)                                               \
  F(Long, Height, 288)                                              \
  F(Long, ColorSpace, QX_CS_BGRX32 | QX_CS_BOTTOM_UP)               \
  F(Long, AspectRatioX, 0)                                          \
  F(Long, AspectRatioY, 1)                                          \
  F(Long, InternalCodecType, 0)
QX_FORMAT_FIELDS(VideoFields, IQXVideoFormat, QX_VIDEO_FIELDS);

template <class Derived, class Interface>
class CQXVideoFormatImpl : public CQXMediaFormatImpl<Derived, Interface> {
  using Base = CQXMediaFormatImpl<Derived, Interface>;

 public:
  QX_FORMAT_ACCESSORS(QX_VIDEO_FIELDS)

  HRESULT get_CodecName(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    try {
      *value = qxcom::AllocBstr(VideoCodecName(values_.InternalCodecType, values_.fccHandler));
    } catch (const std::bad_alloc&) {
    }
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  // The video defaults; the interlace flag and MediaType stay as they are.
  HRESULT SetDefaultProperties() override {
    values_.SetDefaults();
    return S_OK;
  }

  // A new object of the class carrying the nine stored video values; the interlace flag and
  // the class's further settings are left to the levels above.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    if (!result) return S_OK;
    Base::CreateDuplicate(result);
    return fields::ContinueDuplicate<IQXVideoFormat>(result, values_);
  }

  // Takes the nine stored video values of any video format object.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    fields::CopyFrom<IQXVideoFormat>(source, values_);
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

  // The codec levels above keep their own values_ (formats/codec_level.h), which hides this
  // one from them; they reach these values through the accessors.
  VideoFields values_;

 private:
  LONG interlaced_ = 0;
};

}  // namespace formatdesk
