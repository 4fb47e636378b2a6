#pragma once
// CQXMPEG4AudioFormat: the AAC encoder settings (MediaType 152).
#include "formats/audio_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXMPEG4AudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXMPEG4AudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_MPEG4_AUDIO);
    CQXMPEG4AudioFormatImpl::SetDefaultProperties();
  }
};

class CQXMPEG4AudioFormat : public CQXMPEG4AudioFormatImpl<CQXMPEG4AudioFormat, IQXMPEG4AudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMPEG4AudioFormat;
  static constexpr const char16_t* kName = u"CQXMPEG4AudioFormat";
};

}  // namespace formatdesk
