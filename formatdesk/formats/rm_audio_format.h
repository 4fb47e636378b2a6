#pragma once
// CQXRMAudioFormat: the RealAudio settings (MediaType 150).
#include "formats/audio_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXRMAudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXRMAudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_RM_AUDIO);
    CQXRMAudioFormatImpl::SetDefaultProperties();
  }
};

class CQXRMAudioFormat : public CQXRMAudioFormatImpl<CQXRMAudioFormat, IQXRMAudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXRMAudioFormat;
  static constexpr const char16_t* kName = u"CQXRMAudioFormat";
};

}  // namespace formatdesk
