#pragma once
// The Windows Media Format runtime as the Windows Media audio settings use it: the interfaces
// of its profile manager, codec information, stream configurations and media properties, cut
// down to the calls this library makes, and the loader of the runtime.
//
// Linux has no such runtime. The loader stands in for finding "wmvcore.dll" in the system
// folder and its export "WMCreateProfileManager": it finds none, so the codec list holds only
// its fixed PCM formats. Anything that offers these interfaces (a test's fake, say) can be
// handed to the codec list in its place.
#include "qxcom/com.h"

// The runtime's own names, as the platform has them.
enum WMT_VERSION : uint32_t { WMT_VER_9_0 = 0x00090000 };
enum WMT_ATTR_DATATYPE : int32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

inline constexpr GUID WMMEDIATYPE_Audio = qxcom::MakeGuid("{73647561-0000-0010-8000-00AA00389B71}");
inline constexpr GUID WMMEDIASUBTYPE_PCM = qxcom::MakeGuid("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr GUID WMFORMAT_WaveFormatEx = qxcom::MakeGuid("{05589F81-C356-11CE-BF01-00AA0055595A}");

// A media type: the format block (for audio a WAVEFORMATEX with its extension) follows the
// structure in the same allocation, pbFormat pointing at it.
struct WM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  int32_t bFixedSizeSamples;
  int32_t bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

QX_INTERFACE(IWMMediaProps, IUnknown, "96406BCE-2B2B-11D3-B36B-00C04F6108FF");
struct IWMMediaProps : IUnknown {
  // With a null type only *size is set (the bytes the type needs); otherwise *size must be at
  // least that many.
  virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, ULONG* size) = 0;
  virtual HRESULT SetMediaType(WM_MEDIA_TYPE* type) = 0;
};

QX_INTERFACE(IWMStreamConfig, IUnknown, "96406BDC-2B2B-11D3-B36B-00C04F6108FF");
struct IWMStreamConfig : IUnknown {
  virtual HRESULT GetBitrate(ULONG* bitrate) = 0;
  virtual HRESULT SetBitrate(ULONG bitrate) = 0;
  virtual HRESULT SetBufferWindow(ULONG milliseconds) = 0;
  virtual HRESULT SetStreamNumber(WORD number) = 0;
  virtual HRESULT SetStreamName(const char16_t* name) = 0;
};

QX_INTERFACE(IWMPropertyVault, IUnknown, "72995A79-5090-42A4-9C8C-D9D0B6D34BE5");
struct IWMPropertyVault : IUnknown {
  virtual HRESULT SetProperty(const char16_t* name, WMT_ATTR_DATATYPE type, const BYTE* value, ULONG size) = 0;
};

QX_INTERFACE(IWMProfile, IUnknown, "96406BDB-2B2B-11D3-B36B-00C04F6108FF");
struct IWMProfile : IUnknown {};

QX_INTERFACE(IWMProfile3, IWMProfile, "00EF96CC-A461-4546-8BCD-C9A28F0E06F5");
struct IWMProfile3 : IWMProfile {
  virtual HRESULT CreateNewStream(REFGUID streamType, IWMStreamConfig** config) = 0;
};

QX_INTERFACE(IWMProfileManager, IUnknown, "D16679F2-6CA0-472D-8D31-2F5D55AEE155");
struct IWMProfileManager : IUnknown {
  virtual HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) = 0;
};

QX_INTERFACE(IWMCodecInfo, IUnknown, "A970F41E-34DE-4A98-B3BA-E4B3CA7528F0");
struct IWMCodecInfo : IUnknown {
  virtual HRESULT GetCodecInfoCount(REFGUID mediaType, ULONG* codecs) = 0;
  virtual HRESULT GetCodecFormatCount(REFGUID mediaType, ULONG codec, ULONG* formats) = 0;
};

QX_INTERFACE(IWMCodecInfo2, IWMCodecInfo, "AA65E273-B686-4056-91EC-DD768D4DF710");
struct IWMCodecInfo2 : IWMCodecInfo {
  // With a null name only *length is set (characters with the terminating zero).
  virtual HRESULT GetCodecName(REFGUID mediaType, ULONG codec, char16_t* name, ULONG* length) = 0;
  // config, when not null, receives the format's stream configuration; with a null description
  // only *length is set.
  virtual HRESULT GetCodecFormatDesc(REFGUID mediaType, ULONG codec, ULONG format, IWMStreamConfig** config,
                                     char16_t* description, ULONG* length) = 0;
};

QX_INTERFACE(IWMCodecInfo3, IWMCodecInfo2, "7E51F487-4D93-4F98-8AB4-27D0565ADC51");
struct IWMCodecInfo3 : IWMCodecInfo2 {
  virtual HRESULT SetCodecEnumerationSetting(REFGUID mediaType, ULONG codec, const char16_t* name,
                                             WMT_ATTR_DATATYPE type, const BYTE* value, ULONG size) = 0;
};

namespace formatdesk {

// The runtime's entry point: a new profile manager.
using CreateProfileManagerFn = HRESULT (*)(IWMProfileManager** manager);

// Looks for the runtime on this machine; null when it has none (always, on Linux).
CreateProfileManagerFn LoadWindowsMediaRuntime();

}  // namespace formatdesk
