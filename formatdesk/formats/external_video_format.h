#pragma once
// CQXExternalVideoFormat: the settings of a compressor installed under the video compressor
// manager (MediaType 257), chosen by its handler code in fccHandler. ExtraData is the
// compressor's private state block: fetched when fccHandler is put while no internal codec is
// chosen, replaced by what the configuration dialog leaves, stored, copied and saved, never
// read.
#include "formats/codec_level.h"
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

// The two numbers in interface order, with their defaults; ExtraData has rules of its own.
#define QX_EXTERNAL_FIELDS(F)   \
  F(Long, KeyFrameInterval, 0) \
  F(Long, Quality, 0)
QX_FORMAT_FIELDS(ExternalFields, IQXExternalVideoFormat, QX_EXTERNAL_FIELDS);

// The class's own level: its properties, the state block and the compressor calls.
template <class Derived, class Interface>
class CQXExternalVideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, ExternalFields, QX_FORMAT_EXTERNAL_VIDEO> {
  using Level = CodecLevel<CQXVideoFormatImpl<Derived, Interface>, ExternalFields, QX_FORMAT_EXTERNAL_VIDEO>;

 public:
  QX_FORMAT_ACCESSORS(QX_EXTERNAL_FIELDS)

  // Stores the handler code; the held state goes, and while no internal codec is chosen the
  // state of that compressor (if installed) takes its place.
  HRESULT put_fccHandler(ULONG value) override {
    Level::put_fccHandler(value);
    extraData_.reset();
    LONG internal = 0;
    Level::get_InternalCodecType(&internal);
    if (internal == 0) FetchCompressorState(value, extraData_);
    return S_OK;
  }

  HRESULT get_ExtraData(SAFEARRAY** value) override {
    if (!value) return S_OK;
    return fields::Bytes::Get(extraData_, value);
  }
  // value points to the caller's array pointer: a null value changes nothing, a null array
  // leaves no state block.
  HRESULT put_ExtraData(SAFEARRAY** value) override { return fields::Bytes::PutByRef(extraData_, value); }

  // Shows the configuration dialog of the compressor fccHandler names, over the window hWND
  // (the desktop for 0, or when the optional argument is missing); when the user accepts it,
  // the state the dialog leaves replaces the held one. A compressor that is not installed, or
  // a cancelled dialog, changes nothing and is still S_OK, as callers expect (kept on purpose).
  HRESULT Configure(VARIANT hWND, VARIANT /*RectWindow*/) override {
    ULONG handler = 0;
    Level::get_fccHandler(&handler);
    std::unique_ptr<VideoCompressor> compressor =
        OpenVideoCompressor(kCompressorTypeVideo, handler, kCompressorModeQuery);
    if (!compressor) return S_OK;
    if (compressor->Configure(ConfigureOwner(hWND))) ReadCompressorState(*compressor, extraData_);
    return S_OK;
  }

  // The video defaults, quality and key-frame interval 0, no state block; no compressor is
  // asked.
  HRESULT SetDefaultProperties() override {
    extraData_.reset();
    return Level::SetDefaultProperties();
  }

  // A new object of the class: the video values go in through its puts (so its fccHandler put
  // fetches the compressor's state while its internal codec is still 0), then Quality and
  // KeyFrameInterval, then this object's state block when it holds one.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    const HRESULT hr = Level::CreateDuplicate(result);
    if (!result || !*result || !extraData_) return hr;
    SAFEARRAY* copy = fields::Bytes::NewArray(extraData_);
    if (!copy) {
      (*result)->Release();
      *result = nullptr;
      return E_OUTOFMEMORY;
    }
    this->template FormatAs<IQXExternalVideoFormat>(*result)->put_ExtraData(&copy);
    SafeArrayDestroy(copy);
    return hr;
  }

  // The held state goes; the video values are stored as they are (no compressor is asked);
  // from another external-compressor format its state block and the two numbers.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    extraData_.reset();
    Level::CopyPropertiesFrom(source);
    if (qxcom::ComPtr<IQXExternalVideoFormat> external = this->template FormatAs<IQXExternalVideoFormat>(source))
      fields::Bytes::GetFrom(external.get(), &IQXExternalVideoFormat::get_ExtraData, extraData_);
    return S_OK;
  }

 private:
  fields::ByteBlock extraData_;
};

QX_FORMAT_COCLASS(CQXExternalVideoFormat, CQXExternalVideoFormatImpl, IQXExternalVideoFormat);

}  // namespace formatdesk
