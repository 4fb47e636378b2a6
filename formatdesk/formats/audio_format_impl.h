#pragma once
// CQXAudioFormatImpl: the level every audio class shares, between CQXMediaFormatImpl and each
// audio codec's own template. It sets the audio class code; the shared audio properties,
// their defaults and copies live here too.
//
// A codec class puts its own template between this one and its class, as the video classes do.
#include "formats/media_format_impl.h"

namespace formatdesk {

template <class Derived, class Interface>
class CQXAudioFormatImpl : public CQXMediaFormatImpl<Derived, Interface> {
  using Base = CQXMediaFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return S_OK; }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXAudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_AUDIO);
    CQXAudioFormatImpl::SetDefaultProperties();
  }
};

}  // namespace formatdesk
