#pragma once
// Formatdesk: the format-settings objects that describe every codec and stream configuration,
// and their serialiser. Class and interface identifiers and the interfaces shared by every
// component.
#include "qxcom/com.h"

inline constexpr GUID LIBID_Formatdesk = qxcom::MakeGuid("{A2481495-4D84-409F-B52E-E728AE3D3BC9}");

inline constexpr CLSID CLSID_CQXAudioFormat = qxcom::MakeGuid("{A73912EE-8BC2-4099-B598-971635E2F602}");
inline constexpr CLSID CLSID_CQXRMAudioFormat = qxcom::MakeGuid("{AD72093A-32FB-48CC-973D-99EA63555032}");
inline constexpr CLSID CLSID_CQXWMAAudioFormat = qxcom::MakeGuid("{AA28EE6F-900A-4ADE-8943-944112EEC0CD}");
inline constexpr CLSID CLSID_CQXMPEG4AudioFormat = qxcom::MakeGuid("{A254AEE5-E2D4-4F89-87D6-C7AEBD43B298}");
inline constexpr CLSID CLSID_CQXMPEG3AudioFormat = qxcom::MakeGuid("{A12FBC48-E7B8-4C0F-ABCC-16198088A1AF}");
inline constexpr CLSID CLSID_CQXOggVorbisAudioFormat = qxcom::MakeGuid("{A9C5B8D7-3EB7-4AFD-AAED-2E18DB705610}");
inline constexpr CLSID CLSID_CQXVideoFormat = qxcom::MakeGuid("{AFA90777-E844-4B62-845D-3849168BF8D4}");
inline constexpr CLSID CLSID_CQXMPEG2VideoFormat = qxcom::MakeGuid("{BBB081C7-9765-4225-BC71-0B3F521D143F}");
inline constexpr CLSID CLSID_CQXH263VideoFormat = qxcom::MakeGuid("{A43AEFB8-11E0-4256-9E7F-961BD5E17A16}");
inline constexpr CLSID CLSID_CQXMPEG4VideoFormat = qxcom::MakeGuid("{AF7C6CC1-5685-4D96-AF12-39C52017731A}");
inline constexpr CLSID CLSID_CQXH264VideoFormat = qxcom::MakeGuid("{A6CBBFE8-A446-4643-9FA2-42510D5DFFBC}");
inline constexpr CLSID CLSID_CQXMPEGsVideoFormat = qxcom::MakeGuid("{ACB4F1BD-4FA2-498A-ABD2-AA7B0F560718}");
inline constexpr CLSID CLSID_CQXWMVVideoFormat = qxcom::MakeGuid("{A20D5105-06DE-4C30-BB9E-AFB9CE348554}");
inline constexpr CLSID CLSID_CQXRMVideoFormat = qxcom::MakeGuid("{AB89148B-1A8C-4884-8886-4895C8B0150D}");
inline constexpr CLSID CLSID_CQXExternalVideoFormat = qxcom::MakeGuid("{AAFD5DEF-68D0-4864-9E8C-61764F487B8E}");
inline constexpr CLSID CLSID_CQXH264ExtVideoFormat = qxcom::MakeGuid("{A71EFE55-7A73-44C7-B78E-AE3F62C82945}");
inline constexpr CLSID CLSID_CQXVPXVideoFormat = qxcom::MakeGuid("{A8C609AF-BC6B-4247-ACF8-D1083175D5A3}");
inline constexpr CLSID CLSID_CQXIntelMediaVideoFormat = qxcom::MakeGuid("{A4A60D4B-44B7-4927-9CDA-9DBED567CDDC}");
inline constexpr CLSID CLSID_CQXSubPictureFormat = qxcom::MakeGuid("{AC6B1185-E32A-4E66-9D78-624FD99A07B4}");
inline constexpr CLSID CLSID_CQXMediaFormatSerialize = qxcom::MakeGuid("{AB287A8F-0CC2-4E57-A4D7-A30ADD66F431}");

// Values of IQXMediaFormat::MediaType, one per class.
enum QXFormatMediaType : LONG {
  QX_FORMAT_AUDIO = 100,
  QX_FORMAT_RM_AUDIO = 150,
  QX_FORMAT_WMA_AUDIO = 151,
  QX_FORMAT_MPEG4_AUDIO = 152,
  QX_FORMAT_MPEG3_AUDIO = 153,
  QX_FORMAT_OGG_VORBIS_AUDIO = 154,
  QX_FORMAT_VIDEO = 200,
  QX_FORMAT_MPEG2_VIDEO = 250,
  QX_FORMAT_H263_VIDEO = 251,
  QX_FORMAT_MPEG4_VIDEO = 252,
  QX_FORMAT_H264_VIDEO = 253,
  QX_FORMAT_MPEGS_VIDEO = 254,
  QX_FORMAT_WMV_VIDEO = 255,
  QX_FORMAT_RM_VIDEO = 256,
  QX_FORMAT_EXTERNAL_VIDEO = 257,
  QX_FORMAT_H264EXT_VIDEO = 258,
  QX_FORMAT_VPX_VIDEO = 259,
  QX_FORMAT_INTEL_MEDIA_VIDEO = 260,
  QX_FORMAT_SUBPICTURE = 300,
};

// The table of an interface that adds no members of its own to its base.
#define QX_FORMATDESK_EMPTY_TABLE(I)                                                          \
  inline const ::qxcom::InterfaceDesc& qxcom::InterfaceTraits<I>::Table() {                 \
    static const ::qxcom::InterfaceDesc desc(                                                \
        u"" #I, IID_##I, &::qxcom::InterfaceTraits<::qxcom::InterfaceTraits<I>::Base>::Table(), {}); \
    return desc;                                                                             \
  }

// ---- the base of every format object --------------------------------------------------------
// Named parameters of every class: "XMLSetting" (the settings XML, read and written) and
// "CLSID" (the class identifier in registry form, read only); names compare case-sensitively.
QX_INTERFACE(IQXMediaFormat, IDispatch, "A97AB95D-451B-45F7-A8DD-9F8CAA861AF6");
struct IQXMediaFormat : IDispatch {
  virtual HRESULT get_MediaType(LONG* value) = 0;
  virtual HRESULT CreateDuplicate(IQXMediaFormat** pMediaFormat) = 0;
  virtual HRESULT SetDefaultProperties() = 0;
  virtual HRESULT SetPropertiesByFormat(IQXMediaFormat* pMediaFormat) = 0;
  virtual HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) = 0;
  virtual HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) = 0;
};
QX_DISPATCH_TABLE(IQXMediaFormat,
                  QX_GET(MediaType, 100001),
                  QX_METHOD(CreateDuplicate, 100002, u"pMediaFormat"),
                  QX_METHOD(SetDefaultProperties, 100003),
                  QX_METHOD(SetPropertiesByFormat, 100004, u"pMediaFormat"),
                  QX_METHOD(SetAddParam, 100005, u"ParamName", u"ParamValue"),
                  QX_METHOD(GetAddParam, 100006, u"ParamName", u"ParamValue"));

// ---- video ------------------------------------------------------------------------------------
// The video level adds the named parameter "IsInterlaced" (VT_BOOL).
QX_INTERFACE(IQXVideoFormat, IQXMediaFormat, "BC948866-8408-4F7F-85FE-FF6CFD1F1264");
struct IQXVideoFormat : IQXMediaFormat {
  virtual HRESULT get_fccHandler(ULONG* value) = 0;
  virtual HRESULT put_fccHandler(ULONG value) = 0;
  virtual HRESULT get_Bitrate(LONG* value) = 0;
  virtual HRESULT put_Bitrate(LONG value) = 0;
  virtual HRESULT get_FrameRate(double* value) = 0;
  virtual HRESULT put_FrameRate(double value) = 0;
  virtual HRESULT get_Width(LONG* value) = 0;
  virtual HRESULT put_Width(LONG value) = 0;
  virtual HRESULT get_Height(LONG* value) = 0;
  virtual HRESULT put_Height(LONG value) = 0;
  virtual HRESULT get_ColorSpace(LONG* value) = 0;
  virtual HRESULT put_ColorSpace(LONG value) = 0;
  virtual HRESULT get_AspectRatioX(LONG* value) = 0;
  virtual HRESULT put_AspectRatioX(LONG value) = 0;
  virtual HRESULT get_AspectRatioY(LONG* value) = 0;
  virtual HRESULT put_AspectRatioY(LONG value) = 0;
  virtual HRESULT get_CodecName(BSTR* value) = 0;
  virtual HRESULT get_InternalCodecType(LONG* value) = 0;
  virtual HRESULT put_InternalCodecType(LONG value) = 0;
};
QX_DISPATCH_TABLE(IQXVideoFormat,
                  QX_GET(fccHandler, 102001), QX_PUT(fccHandler, 102001),
                  QX_GET(Bitrate, 102002), QX_PUT(Bitrate, 102002),
                  QX_GET(FrameRate, 102003), QX_PUT(FrameRate, 102003),
                  QX_GET(Width, 102004), QX_PUT(Width, 102004),
                  QX_GET(Height, 102005), QX_PUT(Height, 102005),
                  QX_GET(ColorSpace, 102006), QX_PUT(ColorSpace, 102006),
                  QX_GET(AspectRatioX, 102007), QX_PUT(AspectRatioX, 102007),
                  QX_GET(AspectRatioY, 102008), QX_PUT(AspectRatioY, 102008),
                  QX_GET(CodecName, 102009),
                  QX_GET(InternalCodecType, 102010), QX_PUT(InternalCodecType, 102010));

QX_INTERFACE(IQXMPEG2VideoFormat, IQXVideoFormat, "A6EB57E2-EADD-4D7D-A8C3-3D53023E8DC4");
struct IQXMPEG2VideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXMPEG2VideoFormat);

QX_INTERFACE(IQXH263VideoFormat, IQXVideoFormat, "AD253F25-E711-4EF9-B907-3D35CBF2B0AE");
struct IQXH263VideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXH263VideoFormat);

QX_INTERFACE(IQXMPEG4VideoFormat, IQXVideoFormat, "AD0D4FF6-F690-4184-B37A-48D383D13D9D");
struct IQXMPEG4VideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXMPEG4VideoFormat);

QX_INTERFACE(IQXH264VideoFormat, IQXVideoFormat, "BB130AA7-AACE-4FDD-BC44-97455FB77522");
struct IQXH264VideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXH264VideoFormat);

QX_INTERFACE(IQXMPEGsVideoFormat, IQXVideoFormat, "AE81DD2C-89C0-4156-BB30-1D541E26428C");
struct IQXMPEGsVideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXMPEGsVideoFormat);

QX_INTERFACE(IQXWMVVideoFormat, IQXVideoFormat, "A4DA753F-13AE-47E1-A86A-582DF4ECA9A6");
struct IQXWMVVideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXWMVVideoFormat);

QX_INTERFACE(IQXRMVideoFormat, IQXVideoFormat, "A74E82A3-3525-4BBD-859D-F61CA55F9B07");
struct IQXRMVideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXRMVideoFormat);

QX_INTERFACE(IQXExternalVideoFormat, IQXVideoFormat, "A955F716-8FC4-4026-9B74-4C377C4E3C70");
struct IQXExternalVideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXExternalVideoFormat);

// The extended H.264 settings build on the H.264 ones.
QX_INTERFACE(IQXH264ExtVideoFormat, IQXH264VideoFormat, "A491C3DB-B0AA-46B9-BBE4-F95F7588E4E2");
struct IQXH264ExtVideoFormat : IQXH264VideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXH264ExtVideoFormat);

QX_INTERFACE(IQXVPXVideoFormat, IQXVideoFormat, "A1559154-7E8B-4A11-9852-9C7ADD4F6612");
struct IQXVPXVideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXVPXVideoFormat);

QX_INTERFACE(IQXIntelMediaVideoFormat, IQXVideoFormat, "A163D893-DB02-4777-A4D7-4626C9831B71");
struct IQXIntelMediaVideoFormat : IQXVideoFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXIntelMediaVideoFormat);

// ---- audio ------------------------------------------------------------------------------------
QX_INTERFACE(IQXAudioFormat, IQXMediaFormat, "A7879F80-A4C8-4907-84FB-C79BE09C7D87");
struct IQXAudioFormat : IQXMediaFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXAudioFormat);

QX_INTERFACE(IQXRMAudioFormat, IQXAudioFormat, "AAD6A7C6-3EF5-4173-9ADD-9F8DF7EBBB1D");
struct IQXRMAudioFormat : IQXAudioFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXRMAudioFormat);

QX_INTERFACE(IQXWMAAudioFormat, IQXAudioFormat, "AB5257BB-9D78-40E6-A5DF-BD20F9B205BF");
struct IQXWMAAudioFormat : IQXAudioFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXWMAAudioFormat);

QX_INTERFACE(IQXMPEG4AudioFormat, IQXAudioFormat, "A47C86CD-492C-45B3-B65A-3B198C83206D");
struct IQXMPEG4AudioFormat : IQXAudioFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXMPEG4AudioFormat);

QX_INTERFACE(IQXMPEG3AudioFormat, IQXAudioFormat, "ABF215D8-5DD3-4EBF-B185-DC90F4FFF824");
struct IQXMPEG3AudioFormat : IQXAudioFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXMPEG3AudioFormat);

QX_INTERFACE(IQXOggVorbisAudioFormat, IQXAudioFormat, "A5EBA440-9382-4FCE-8146-8607D9C625CA");
struct IQXOggVorbisAudioFormat : IQXAudioFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXOggVorbisAudioFormat);

// ---- sub-picture ------------------------------------------------------------------------------
QX_INTERFACE(IQXSubPictureFormat, IQXMediaFormat, "A145BF83-7F69-4B44-8A31-3679C17B3DFD");
struct IQXSubPictureFormat : IQXMediaFormat {};
QX_FORMATDESK_EMPTY_TABLE(IQXSubPictureFormat);

// ---- the serialiser ---------------------------------------------------------------------------
// SaveToXML writes a format object as one element named XMLNodeName holding its "CLSID" and its
// settings XML; LoadFromXML creates an object of the stored class with the stored settings
// (S_FALSE and no object when the text, the identifier or the class is not usable).
QX_INTERFACE(IQXMediaFormatSerialize, IDispatch, "AF55D9B8-CCFD-47D6-99FD-235217C5C5D5");
struct IQXMediaFormatSerialize : IDispatch {
  virtual HRESULT SaveToXML(IUnknown* pUnknown, BSTR XMLNodeName, BSTR* pXML) = 0;
  virtual HRESULT LoadFromXML(BSTR XML, IUnknown** ppUnknown) = 0;
};
QX_DISPATCH_TABLE(IQXMediaFormatSerialize,
                  QX_METHOD(SaveToXML, 190001, u"pUnknown", u"XMLNodeName", u"pXML"),
                  QX_METHOD(LoadFromXML, 190002, u"XML", u"ppUnknown"));
