#pragma once
// CQXExternalVideoFormat: the settings of a compressor installed under the video compressor
// manager (MediaType 257), chosen by its handler code in fccHandler. ExtraData is the
// compressor's private state block: fetched when fccHandler is put while no internal codec is
// chosen, replaced by what the configuration dialog leaves, stored, copied and saved, never
// read.
#include "formats/format_fields.h"
#include "formats/video_compressor.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The state block of the compressor of that handler code, asked in query mode: false when no
// such compressor is installed; block is then left as it was.
bool FetchCompressorState(ULONG handler, fields::ByteBlock& block);
// The current state of an open compressor replaces block: as many bytes as the compressor
// reports (an empty block for a compressor that keeps none); none when memory runs out.
void ReadCompressorState(VideoCompressor& compressor, fields::ByteBlock& block);
// The owner window a Configure argument names: its value as a handle; empty, missing or 0 is
// the desktop.
CompressorWindow ConfigureOwner(const VARIANT& hWND);

// The class's own level: its properties, their defaults, copies and the compressor calls.
template <class Derived, class Interface>
class CQXExternalVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  // Stores the handler code; the held state goes, and while no internal codec is chosen the
  // state of that compressor (if installed) takes its place.
  HRESULT put_fccHandler(ULONG value) override {
    Base::put_fccHandler(value);
    extraData_.reset();
    LONG internal = 0;
    Base::get_InternalCodecType(&internal);
    if (internal == 0) FetchCompressorState(value, extraData_);
    return S_OK;
  }

  HRESULT get_ExtraData(SAFEARRAY** value) override {
    if (!value) return S_OK;
    return fields::Bytes::Get(extraData_, value);
  }
  // value points to the caller's array pointer: a null value changes nothing, a null array
  // leaves no state block.
  HRESULT put_ExtraData(SAFEARRAY** value) override {
    if (!value) return S_OK;
    return fields::Bytes::Put(extraData_, *value);
  }
  HRESULT get_KeyFrameInterval(LONG* value) override { return fields::Long::Get(keyFrameInterval_, value); }
  HRESULT put_KeyFrameInterval(LONG value) override { return fields::Long::Put(keyFrameInterval_, value); }
  HRESULT get_Quality(LONG* value) override { return fields::Long::Get(quality_, value); }
  HRESULT put_Quality(LONG value) override { return fields::Long::Put(quality_, value); }

  // Shows the configuration dialog of the compressor fccHandler names, over the window hWND
  // (the desktop for 0, or when the optional argument is missing); when the user accepts it,
  // the state the dialog leaves replaces the held one. A compressor that is not installed, or
  // a cancelled dialog, changes nothing and is still S_OK, as callers expect (kept on purpose).
  HRESULT Configure(VARIANT hWND, VARIANT /*RectWindow*/) override {
    ULONG handler = 0;
    Base::get_fccHandler(&handler);
    std::unique_ptr<VideoCompressor> compressor =
        OpenVideoCompressor(kCompressorTypeVideo, handler, kCompressorModeQuery);
    if (!compressor) return S_OK;
    if (compressor->Configure(ConfigureOwner(hWND))) ReadCompressorState(*compressor, extraData_);
    return S_OK;
  }

  // Quality and key-frame interval 0, no state block, the video defaults; no compressor is
  // asked.
  HRESULT SetDefaultProperties() override {
    quality_ = 0;
    keyFrameInterval_ = 0;
    extraData_.reset();
    return Base::SetDefaultProperties();
  }

  // A new object of the class: the video values go in through its puts (so its fccHandler put
  // fetches the compressor's state while its internal codec is still 0), then this object's
  // state block when it holds one, Quality and KeyFrameInterval.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    Base::CreateDuplicate(result);
    if (!result || !*result) return S_OK;
    qxcom::ComPtr<IQXExternalVideoFormat> target;
    (*result)->QueryInterface(IID_IQXExternalVideoFormat, target.put_void());
    if (!target) {
      (*result)->Release();
      *result = nullptr;
      return S_OK;
    }
    if (extraData_) {
      SAFEARRAY* copy = fields::Bytes::NewArray(extraData_);
      if (!copy) {
        (*result)->Release();
        *result = nullptr;
        return E_OUTOFMEMORY;
      }
      target->put_ExtraData(&copy);
      SafeArrayDestroy(copy);
    }
    target->put_Quality(quality_);
    target->put_KeyFrameInterval(keyFrameInterval_);
    return S_OK;
  }

  // The held state goes; the video values are stored as they are (no compressor is asked);
  // from another external-compressor format its state block and the two numbers.
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    extraData_.reset();
    Base::SetPropertiesByFormat(source);
    qxcom::ComPtr<IQXExternalVideoFormat> external;
    if (source) source->QueryInterface(IID_IQXExternalVideoFormat, external.put_void());
    if (!external) return S_OK;
    fields::Bytes::GetFrom(external.get(), &IQXExternalVideoFormat::get_ExtraData, extraData_);
    external->get_KeyFrameInterval(&keyFrameInterval_);
    external->get_Quality(&quality_);
    return S_OK;
  }

 protected:
  CQXExternalVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_EXTERNAL_VIDEO);
    CQXExternalVideoFormatImpl::SetDefaultProperties();
  }

 private:
  fields::ByteBlock extraData_;
  LONG keyFrameInterval_ = 0;
  LONG quality_ = 0;
};

class CQXExternalVideoFormat : public CQXExternalVideoFormatImpl<CQXExternalVideoFormat, IQXExternalVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXExternalVideoFormat;
  static constexpr const char16_t* kName = u"CQXExternalVideoFormat";
};

}  // namespace formatdesk
