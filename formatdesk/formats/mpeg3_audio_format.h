#pragma once
// CQXMPEG3AudioFormat: the MP3 encoder settings (MediaType 153).
#include "formats/audio_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXMPEG3AudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXMPEG3AudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_MPEG3_AUDIO);
    CQXMPEG3AudioFormatImpl::SetDefaultProperties();
  }
};

class CQXMPEG3AudioFormat : public CQXMPEG3AudioFormatImpl<CQXMPEG3AudioFormat, IQXMPEG3AudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMPEG3AudioFormat;
  static constexpr const char16_t* kName = u"CQXMPEG3AudioFormat";
};

}  // namespace formatdesk
