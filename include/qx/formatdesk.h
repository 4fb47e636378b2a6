/*
 * Declares one interface tree rooted in IQXMediaFormat, which branches into video, audio and
 * sub-picture settings, with a dispatch table for each interface. A caller creates an object by
 * CLSID, fills it through puts or the settings XML, and hands it to a codec, encoder or frame
 * filter. Each interface is reachable by vtable slot and by DISPID, so a member's place in its
 * struct and its number in the table are both part of the contract. The serialiser stands outside
 * the tree and turns a settings object into XML and back.
 */
#pragma once
// Formatdesk: the format-settings objects that describe every codec and stream configuration,
// and their serialiser. Class and interface identifiers and the interfaces shared by every
// component.
#include "qxcom/com.h"

// Identifies the type library as a whole and creates nothing; objects are created with the CLSIDs
// below and queried by the identifier given with each interface. Like those constants it is inline
// constexpr, so the many sources that include this header share one definition.
inline constexpr GUID LIBID_Formatdesk = qxcom::MakeGuid("{A2481495-4D84-409F-B52E-E728AE3D3BC9}");

// These class identifiers outlive the process: SaveToXML writes the class of an object into its
// text, and LoadFromXML creates the object from that stored value. Changing one makes settings
// saved earlier unusable, and LoadFromXML then answers S_FALSE without an object.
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
// The extended H.264 settings are a class of their own, although their interface derives from the
// plain H.264 one. Text saved from a plain H.264 object therefore loads as a plain one again and
// does not gain the extended members.
inline constexpr CLSID CLSID_CQXH264ExtVideoFormat = qxcom::MakeGuid("{A71EFE55-7A73-44C7-B78E-AE3F62C82945}");
inline constexpr CLSID CLSID_CQXVPXVideoFormat = qxcom::MakeGuid("{A8C609AF-BC6B-4247-ACF8-D1083175D5A3}");
inline constexpr CLSID CLSID_CQXIntelMediaVideoFormat = qxcom::MakeGuid("{A4A60D4B-44B7-4927-9CDA-9DBED567CDDC}");
inline constexpr CLSID CLSID_CQXSubPictureFormat = qxcom::MakeGuid("{AC6B1185-E32A-4E66-9D78-624FD99A07B4}");
// Creates the serialiser, which is no settings object: its interface derives from IDispatch
// directly, so it has neither a MediaType nor named parameters.
inline constexpr CLSID CLSID_CQXMediaFormatSerialize = qxcom::MakeGuid("{AB287A8F-0CC2-4E57-A4D7-A30ADD66F431}");

// Values of IQXMediaFormat::MediaType, one per class.
enum QXFormatMediaType : LONG {
  // Plain audio settings have 100, while the specialised audio classes run from 150 to 154. A test
  // for equality with 100 therefore misses the MP3 or AAC classes; to accept any audio settings,
  // query for IQXAudioFormat instead.
  QX_FORMAT_AUDIO = 100,
  QX_FORMAT_RM_AUDIO = 150,
  QX_FORMAT_WMA_AUDIO = 151,
  QX_FORMAT_MPEG4_AUDIO = 152,
  QX_FORMAT_MPEG3_AUDIO = 153,
  QX_FORMAT_OGG_VORBIS_AUDIO = 154,
  // Plain video settings have 200 and the specialised classes run from 250 to 260, in the same
  // pattern as audio. The value names the class of settings object and not the codec chosen inside
  // it, which fccHandler and InternalCodecType describe.
  QX_FORMAT_VIDEO = 200,
  QX_FORMAT_MPEG2_VIDEO = 250,
  QX_FORMAT_H263_VIDEO = 251,
  QX_FORMAT_MPEG4_VIDEO = 252,
  QX_FORMAT_H264_VIDEO = 253,
  QX_FORMAT_MPEGS_VIDEO = 254,
  QX_FORMAT_WMV_VIDEO = 255,
  QX_FORMAT_RM_VIDEO = 256,
  QX_FORMAT_EXTERNAL_VIDEO = 257,
  // An extended H.264 object reports 258 and not 253, even though it offers the plain H.264
  // members by inheritance. Code that switches on the value needs both cases where it means H.264
  // settings in general.
  QX_FORMAT_H264EXT_VIDEO = 258,
  QX_FORMAT_VPX_VIDEO = 259,
  QX_FORMAT_INTEL_MEDIA_VIDEO = 260,
  // This is 300, whereas the demultiplexer's stream type for sub-pictures, QX_STREAM_SUBPICTURE,
  // is 301. The audio and video bases, 100 and 200, do agree between the two enums, so a direct
  // comparison works for those and fails for sub-pictures.
  QX_FORMAT_SUBPICTURE = 300,
};

// ---- the base of every format object --------------------------------------------------------
// Named parameters of every class: "XMLSetting" (the settings XML, read and written) and
// "CLSID" (the class identifier in registry form, read only); names compare case-sensitively.
QX_INTERFACE(IQXMediaFormat, IDispatch, "A97AB95D-451B-45F7-A8DD-9F8CAA861AF6");
// The six members every settings object shares. IUnknown and IDispatch fill vtable slots 0 to 6,
// so these stand in slots 7 to 12 and both IQXVideoFormat and IQXAudioFormat start at 13. A member
// added here would shift the slots of every interface derived from it and break callers built
// against the present layout.
struct IQXMediaFormat : IDispatch {
  // Lets a caller holding only the base interface pick the specific one to query for. It has no
  // put, because the value belongs to the class and is not a setting.
  virtual HRESULT get_MediaType(LONG* value) = 0;
  // Hands back a new object through the base interface, with a reference the caller must release;
  // query it for the specific interface to go on working with it. A duplicate is not complete for
  // every class: the VPX one comes without its ExtraData.
  virtual HRESULT CreateDuplicate(IQXMediaFormat** pMediaFormat) = 0;
  // Puts the object back to its defaults, so call it before the individual puts and not after
  // them. How far it reaches depends on the class: the hardware H.264 settings leave the shared
  // video values as they are, and the VPX settings keep their ExtraData.
  virtual HRESULT SetDefaultProperties() = 0;
  // Copies from another settings object into this one, which keeps its class. With an MPEG-2
  // target and a VPX source, shared values such as Width and Bitrate come over while MPEGVersion
  // and the other MPEG-2 values have no source. The result does not tell how much was taken,
  // except in the hardware H.264 class, which returns a success code of its own.
  virtual HRESULT SetPropertiesByFormat(IQXMediaFormat* pMediaFormat) = 0;
  // Reaches settings that have no property of their own, such as IsInterlaced on video objects or
  // QueryEnabled on Windows Media audio. Because names compare case-sensitively, "xmlsetting" is
  // not "XMLSetting". Both arguments are inputs, so the caller still owns the string and the
  // variant afterwards.
  virtual HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) = 0;
  // The value comes back in a variant that the caller must clear, since it may hold a string, as
  // it does for "XMLSetting" and "CLSID". Not every name that SetAddParam takes can be read:
  // QueryEnabled and the CodecName of the RealMedia audio class can only be set.
  virtual HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) = 0;
};
// The table lists this interface's own members; those of derived interfaces stand in their own
// tables with their own number ranges. Late-bound callers may have stored these numbers, so a
// member keeps its number even if the order here changes. MediaType uses the read-only form
// because the struct has no put for it.
QX_DISPATCH_TABLE(IQXMediaFormat,
                  QX_GET(MediaType, 100001),
                  QX_METHOD(CreateDuplicate, 100002, u"pMediaFormat"),
                  QX_METHOD(SetDefaultProperties, 100003),
                  QX_METHOD(SetPropertiesByFormat, 100004, u"pMediaFormat"),
                  QX_METHOD(SetAddParam, 100005, u"ParamName", u"ParamValue"),
                  QX_METHOD(GetAddParam, 100006, u"ParamName", u"ParamValue"));

// ---- video ------------------------------------------------------------------------------------
// The codec interfaces below share these rules. Whole-number and real puts store the value
// unchanged (no range test, no clamp); VARIANT_BOOL puts store VARIANT_TRUE for any nonzero
// value. String puts keep the text up to its first NUL (a null BSTR is the empty text).
// Byte-array gets hand out a new one-dimensional VT_UI1 array with lower bound 0, or null when
// none is held; byte-array puts copy the bytes of an array of one-byte elements (null holds
// none, wider elements are refused with E_INVALIDARG, S_FALSE and none held when memory runs
// out). Each class's CreateDuplicate and SetPropertiesByFormat run the video level's steps
// first, and so does SetDefaultProperties unless the class says otherwise; a class's own values
// come only from a source that has its interface. The two report no failure but lack of memory.

// The video level adds the named parameter "IsInterlaced" (VT_BOOL).
QX_INTERFACE(IQXVideoFormat, IQXMediaFormat, "BC948866-8408-4F7F-85FE-FF6CFD1F1264");
// Slots 13 to 31: the picture description every video class shares. Classes derived directly from
// it start at slot 32, so one more property here would move their first member to 34. The puts do
// no checking, which means a Width of -1 reads back as -1 and the range test falls to whoever uses
// the settings.
struct IQXVideoFormat : IQXMediaFormat {
  // A four-character code packed into 32 bits with its first character in the lowest byte, the
  // usual FOURCC order. "MPG2" is therefore 0x3247504D and "XVID" is 0x44495658. On
  // IQXExternalVideoFormat a put does more than store the code: it can also replace ExtraData.
  virtual HRESULT get_fccHandler(ULONG* value) = 0;
  virtual HRESULT put_fccHandler(ULONG value) = 0;
  virtual HRESULT get_Bitrate(LONG* value) = 0;
  virtual HRESULT put_Bitrate(LONG value) = 0;
  // A real number, so that rates such as 30000/1001 (about 29.97) are held as they are given and
  // not rounded to a whole number of frames.
  virtual HRESULT get_FrameRate(double* value) = 0;
  virtual HRESULT put_FrameRate(double value) = 0;
  // Width and Height are stored independently of each other and of the aspect ratio. Changing the
  // picture size does not adjust AspectRatioX or AspectRatioY, so a caller that resizes has to set
  // those as well where they matter.
  virtual HRESULT get_Width(LONG* value) = 0;
  virtual HRESULT put_Width(LONG value) = 0;
  virtual HRESULT get_Height(LONG* value) = 0;
  virtual HRESULT put_Height(LONG value) = 0;
  virtual HRESULT get_ColorSpace(LONG* value) = 0;
  virtual HRESULT put_ColorSpace(LONG value) = 0;
  // The ratio is held as two separate numbers, such as 16 and 9, and each put stores just its own
  // half. Set both before the object is handed on, since between the two puts it holds a mixed
  // pair such as 16 and 3 when going from 4:3 to 16:9.
  virtual HRESULT get_AspectRatioX(LONG* value) = 0;
  virtual HRESULT put_AspectRatioX(LONG value) = 0;
  virtual HRESULT get_AspectRatioY(LONG* value) = 0;
  virtual HRESULT put_AspectRatioY(LONG value) = 0;
  // Read-only, unlike its neighbours. The string handed out belongs to the caller, who frees it
  // with SysFreeString.
  virtual HRESULT get_CodecName(BSTR* value) = 0;
  // IQXVideoCodec::SetCodecType takes this value to select the encoder when writing. It also
  // steers IQXExternalVideoFormat, where 0 makes a later fccHandler put fetch the compressor's
  // state and any other value suppresses that, so the order of the two puts matters there.
  virtual HRESULT get_InternalCodecType(LONG* value) = 0;
  virtual HRESULT put_InternalCodecType(LONG value) = 0;
};
// CodecName is entered as read-only to match the struct, and the other members as get and put
// pairs under one number each. The pair shares its DISPID because Automation tells reading from
// writing by the invoke flags and not by the number.
QX_DISPATCH_TABLE(IQXVideoFormat,
                  QX_PROP(fccHandler, 102001),
                  QX_PROP(Bitrate, 102002),
                  QX_PROP(FrameRate, 102003),
                  QX_PROP(Width, 102004),
                  QX_PROP(Height, 102005),
                  QX_PROP(ColorSpace, 102006),
                  QX_PROP(AspectRatioX, 102007),
                  QX_PROP(AspectRatioY, 102008),
                  QX_GET(CodecName, 102009),
                  QX_PROP(InternalCodecType, 102010));

// MPEG-1/2 video settings; a new object's fccHandler is "MPG2". The three byte arrays hold
// whatever the caller stores (no default matrix).
QX_INTERFACE(IQXMPEG2VideoFormat, IQXVideoFormat, "A6EB57E2-EADD-4D7D-A8C3-3D53023E8DC4");
// Adds 35 get and put pairs in slots 32 to 101. Members that look like those of other video
// classes, such as QuantI or InterlacingEnabled, are separate declarations without a common base,
// so their slots and DISPIDs differ and a caller needs the right interface for the class at hand.
struct IQXMPEG2VideoFormat : IQXVideoFormat {
  virtual HRESULT get_MPEGVersion(LONG* value) = 0;
  virtual HRESULT put_MPEGVersion(LONG value) = 0;
  virtual HRESULT get_Distance_I_I(LONG* value) = 0;
  virtual HRESULT put_Distance_I_I(LONG value) = 0;
  virtual HRESULT get_Distance_I_P(LONG* value) = 0;
  virtual HRESULT put_Distance_I_P(LONG value) = 0;
  virtual HRESULT get_PullDown(LONG* value) = 0;
  virtual HRESULT put_PullDown(LONG value) = 0;
  // For this and the other VARIANT_BOOL members a stored yes reads back as VARIANT_TRUE, which is
  // -1, even when the caller put 1. Test the result against zero or VARIANT_FALSE; a comparison
  // with 1 fails.
  virtual HRESULT get_ConstantBitrate(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ConstantBitrate(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FastMotionCompensationLevel(LONG* value) = 0;
  virtual HRESULT put_FastMotionCompensationLevel(LONG value) = 0;
  virtual HRESULT get_ProfileID(LONG* value) = 0;
  virtual HRESULT put_ProfileID(LONG value) = 0;
  virtual HRESULT get_LevelID(LONG* value) = 0;
  virtual HRESULT put_LevelID(LONG value) = 0;
  virtual HRESULT get_LowDelay(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_LowDelay(VARIANT_BOOL value) = 0;
  virtual HRESULT get_RepeatFirstField(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_RepeatFirstField(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FieldPicture(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FieldPicture(VARIANT_BOOL value) = 0;
  virtual HRESULT get_InterlacingEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_InterlacingEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_TffEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_TffEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_QuantI(LONG* value) = 0;
  virtual HRESULT put_QuantI(LONG value) = 0;
  virtual HRESULT get_QuantP(LONG* value) = 0;
  virtual HRESULT put_QuantP(LONG value) = 0;
  virtual HRESULT get_QuantB(LONG* value) = 0;
  virtual HRESULT put_QuantB(LONG value) = 0;
  // The lower and upper limits are independent values, and neither put looks at the other. A
  // minimum of 20 with a maximum of 10 is stored as given, so a caller has to keep each pair in
  // order.
  virtual HRESULT get_minQuantI(LONG* value) = 0;
  virtual HRESULT put_minQuantI(LONG value) = 0;
  virtual HRESULT get_maxQuantI(LONG* value) = 0;
  virtual HRESULT put_maxQuantI(LONG value) = 0;
  virtual HRESULT get_minQuantP(LONG* value) = 0;
  virtual HRESULT put_minQuantP(LONG value) = 0;
  virtual HRESULT get_maxQuantP(LONG* value) = 0;
  virtual HRESULT put_maxQuantP(LONG value) = 0;
  virtual HRESULT get_minQuantB(LONG* value) = 0;
  virtual HRESULT put_minQuantB(LONG value) = 0;
  virtual HRESULT get_maxQuantB(LONG* value) = 0;
  virtual HRESULT put_maxQuantB(LONG value) = 0;
  // These three flags are stored apart from QuantI, QuantP and QuantB. Since a put stores just its
  // own value, writing a quantiser leaves its flag alone; set the two together when both are meant
  // to change.
  virtual HRESULT get_UseQI(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseQI(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseQP(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseQP(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseQB(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseQB(VARIANT_BOOL value) = 0;
  // The display size is held in addition to the Width and Height of the shared video level.
  // Changing one size does not carry over to the other.
  virtual HRESULT get_DisplayWidth(LONG* value) = 0;
  virtual HRESULT put_DisplayWidth(LONG value) = 0;
  virtual HRESULT get_DisplayHeight(LONG* value) = 0;
  virtual HRESULT put_DisplayHeight(LONG value) = 0;
  virtual HRESULT get_VBVBufferSize(LONG* value) = 0;
  virtual HRESULT put_VBVBufferSize(LONG value) = 0;
  // A flag with three companion numbers that follow it. Putting one of those numbers does not
  // raise the flag, so code that fills in a colour description sets all four members.
  virtual HRESULT get_ColorDescription(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ColorDescription(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ColorPrimaries(LONG* value) = 0;
  virtual HRESULT put_ColorPrimaries(LONG value) = 0;
  virtual HRESULT get_TransferCharacteristics(LONG* value) = 0;
  virtual HRESULT put_TransferCharacteristics(LONG value) = 0;
  virtual HRESULT get_MatrixCoefficients(LONG* value) = 0;
  virtual HRESULT put_MatrixCoefficients(LONG value) = 0;
  // An MPEG-2 quantiser matrix has 64 one-byte entries, but arrays of other lengths are stored
  // too, so the length has to be right before the put. The array from the get is a new one that
  // the caller destroys; editing it does not alter the settings until it is put back.
  virtual HRESULT get_IntraQuantizerMatrix(SAFEARRAY** value) = 0;
  virtual HRESULT put_IntraQuantizerMatrix(SAFEARRAY* value) = 0;
  virtual HRESULT get_NonIntraQuantizerMatrix(SAFEARRAY** value) = 0;
  virtual HRESULT put_NonIntraQuantizerMatrix(SAFEARRAY* value) = 0;
  // Raw bytes kept next to the separate properties. A put copies them without bringing Width,
  // FrameRate or the other values into line, so a caller that has a header must set those
  // properties itself if they are to agree with it.
  virtual HRESULT get_SequenceHeader(SAFEARRAY** value) = 0;
  virtual HRESULT put_SequenceHeader(SAFEARRAY* value) = 0;
};
// The numbers are not consecutive: 104005, 104034 and 104036 are skipped. They cannot be worked
// out from a member's position, and a gap must not be closed by renumbering, because stored
// DISPIDs would then reach a different property.
QX_DISPATCH_TABLE(IQXMPEG2VideoFormat,
                  QX_PROP(MPEGVersion, 104001),
                  QX_PROP(Distance_I_I, 104002),
                  QX_PROP(Distance_I_P, 104003),
                  QX_PROP(PullDown, 104004),
                  QX_PROP(ConstantBitrate, 104006),
                  QX_PROP(FastMotionCompensationLevel, 104007),
                  QX_PROP(ProfileID, 104008),
                  QX_PROP(LevelID, 104009),
                  QX_PROP(LowDelay, 104010),
                  QX_PROP(RepeatFirstField, 104011),
                  QX_PROP(FieldPicture, 104012),
                  QX_PROP(InterlacingEnabled, 104013),
                  QX_PROP(TffEnabled, 104014),
                  QX_PROP(QuantI, 104015),
                  QX_PROP(QuantP, 104016),
                  QX_PROP(QuantB, 104017),
                  QX_PROP(minQuantI, 104018),
                  QX_PROP(maxQuantI, 104019),
                  QX_PROP(minQuantP, 104020),
                  QX_PROP(maxQuantP, 104021),
                  QX_PROP(minQuantB, 104022),
                  QX_PROP(maxQuantB, 104023),
                  QX_PROP(UseQI, 104024),
                  QX_PROP(UseQP, 104025),
                  QX_PROP(UseQB, 104026),
                  QX_PROP(DisplayWidth, 104027),
                  QX_PROP(DisplayHeight, 104028),
                  QX_PROP(VBVBufferSize, 104029),
                  QX_PROP(ColorDescription, 104030),
                  QX_PROP(ColorPrimaries, 104031),
                  QX_PROP(TransferCharacteristics, 104032),
                  QX_PROP(MatrixCoefficients, 104033),
                  QX_PROP(IntraQuantizerMatrix, 104035),
                  QX_PROP(NonIntraQuantizerMatrix, 104037),
                  QX_PROP(SequenceHeader, 104038));

// Settings of the H.263 class: 23 pairs in slots 32 to 77 behind the shared video members. The
// puts do not check values against one another, so switching one coding option on neither switches
// another off nor reports a conflict, and a caller has to pass a combination that its encoder
// accepts.
QX_INTERFACE(IQXH263VideoFormat, IQXVideoFormat, "AD253F25-E711-4EF9-B907-3D35CBF2B0AE");
struct IQXH263VideoFormat : IQXVideoFormat {
  virtual HRESULT get_QuantI(LONG* value) = 0;
  virtual HRESULT put_QuantI(LONG value) = 0;
  virtual HRESULT get_QuantP(LONG* value) = 0;
  virtual HRESULT put_QuantP(LONG value) = 0;
  virtual HRESULT get_QuantB(LONG* value) = 0;
  virtual HRESULT put_QuantB(LONG value) = 0;
  // One value stands here for two frame types, while the I, P and B quantisers each have a
  // property of their own.
  virtual HRESULT get_QuantEI_EP(LONG* value) = 0;
  virtual HRESULT put_QuantEI_EP(LONG value) = 0;
  // A LONG here, but a USHORT under the same name in IQXIntelMediaVideoFormat. The two are
  // unrelated members, so a variable declared for one getter does not fit the other: its pointer
  // type differs and the call does not compile without a conversion.
  virtual HRESULT get_RateControlMethod(LONG* value) = 0;
  virtual HRESULT put_RateControlMethod(LONG value) = 0;
  virtual HRESULT get_UseGOBSync(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseGOBSync(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Distance_I_I(LONG* value) = 0;
  virtual HRESULT put_Distance_I_I(LONG value) = 0;
  virtual HRESULT get_Distance_I_P(LONG* value) = 0;
  virtual HRESULT put_Distance_I_P(LONG value) = 0;
  virtual HRESULT get_Distance_MB(LONG* value) = 0;
  virtual HRESULT put_Distance_MB(LONG value) = 0;
  virtual HRESULT get_UMVMode(LONG* value) = 0;
  virtual HRESULT put_UMVMode(LONG value) = 0;
  virtual HRESULT get_UseSintaxArithCoding(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseSintaxArithCoding(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseAdvancedPrediction(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseAdvancedPrediction(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UsePBFrames(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UsePBFrames(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseAdvancedIntraCoding(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseAdvancedIntraCoding(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseDeblockingFilter(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseDeblockingFilter(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseImprovedPBFrames(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseImprovedPBFrames(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseRefPictureSelectionCode(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseRefPictureSelectionCode(VARIANT_BOOL value) = 0;
  // Threads, FramesPerThread and SyncGOBsPerFrame are stored as plain numbers, and nothing ties
  // them together when one of them changes. Negative values and zero are kept like any other.
  virtual HRESULT get_Threads(LONG* value) = 0;
  virtual HRESULT put_Threads(LONG value) = 0;
  virtual HRESULT get_FramesPerThread(LONG* value) = 0;
  virtual HRESULT put_FramesPerThread(LONG value) = 0;
  virtual HRESULT get_SyncGOBsPerFrame(LONG* value) = 0;
  virtual HRESULT put_SyncGOBsPerFrame(LONG value) = 0;
  // A number among the surrounding switches, so the rule that turns any nonzero value into
  // VARIANT_TRUE does not apply: a put of 2 reads back as 2.
  virtual HRESULT get_ScalabilityMode(LONG* value) = 0;
  virtual HRESULT put_ScalabilityMode(LONG value) = 0;
  virtual HRESULT get_UseAlternativeInterVLC(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseAlternativeInterVLC(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseModifiedQuantization(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseModifiedQuantization(VARIANT_BOOL value) = 0;
};
// Numbers run without a gap from 106001 to 106023 in the order of the struct. Names shared with
// the MPEG-2 table have other numbers here, as QuantI is 106001 and not 104015, so a DISPID looked
// up on one class must not be reused on another.
QX_DISPATCH_TABLE(IQXH263VideoFormat,
                  QX_PROP(QuantI, 106001),
                  QX_PROP(QuantP, 106002),
                  QX_PROP(QuantB, 106003),
                  QX_PROP(QuantEI_EP, 106004),
                  QX_PROP(RateControlMethod, 106005),
                  QX_PROP(UseGOBSync, 106006),
                  QX_PROP(Distance_I_I, 106007),
                  QX_PROP(Distance_I_P, 106008),
                  QX_PROP(Distance_MB, 106009),
                  QX_PROP(UMVMode, 106010),
                  // "Sintax" is the published spelling; kept on purpose.
                  QX_PROP(UseSintaxArithCoding, 106011),
                  QX_PROP(UseAdvancedPrediction, 106012),
                  QX_PROP(UsePBFrames, 106013),
                  QX_PROP(UseAdvancedIntraCoding, 106014),
                  QX_PROP(UseDeblockingFilter, 106015),
                  QX_PROP(UseImprovedPBFrames, 106016),
                  QX_PROP(UseRefPictureSelectionCode, 106017),
                  QX_PROP(Threads, 106018),
                  QX_PROP(FramesPerThread, 106019),
                  QX_PROP(SyncGOBsPerFrame, 106020),
                  QX_PROP(ScalabilityMode, 106021),
                  QX_PROP(UseAlternativeInterVLC, 106022),
                  QX_PROP(UseModifiedQuantization, 106023));

// MPEG-4 part 2 settings; a new object's fccHandler is "XVID". ZonesCount puts keep 0 to 64
// zones (a negative count changes nothing); the zone properties take the zone's index first,
// and an index outside the list is ignored. The zones travel in the extended settings XML.
QX_INTERFACE(IQXMPEG4VideoFormat, IQXVideoFormat, "AD0D4FF6-F690-4184-B37A-48D383D13D9D");
// The largest group of plain MPEG-4 settings, 68 pairs in slots 32 to 167. Apart from the zone
// list they are single values. The zones form a short table inside the object whose length is set
// first and whose columns are then reached one cell at a time through the indexed properties.
struct IQXMPEG4VideoFormat : IQXVideoFormat {
  virtual HRESULT get_CPUFlags(LONG* value) = 0;
  virtual HRESULT put_CPUFlags(LONG value) = 0;
  virtual HRESULT get_ProfileLevel(LONG* value) = 0;
  virtual HRESULT put_ProfileLevel(LONG value) = 0;
  virtual HRESULT get_Plugin(LONG* value) = 0;
  virtual HRESULT put_Plugin(LONG value) = 0;
  virtual HRESULT get_BitrateEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BitrateEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DesiredQuant(LONG* value) = 0;
  virtual HRESULT put_DesiredQuant(LONG value) = 0;
  virtual HRESULT get_DesiredSize(LONG* value) = 0;
  virtual HRESULT put_DesiredSize(LONG value) = 0;
  virtual HRESULT get_QuantizationType(LONG* value) = 0;
  virtual HRESULT put_QuantizationType(LONG value) = 0;
  virtual HRESULT get_LumimaskingEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_LumimaskingEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_InterlacingEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_InterlacingEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_TffEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_TffEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_QuarterPixel(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_QuarterPixel(VARIANT_BOOL value) = 0;
  virtual HRESULT get_GlobalMotionCompensation(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_GlobalMotionCompensation(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseBVOP(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseBVOP(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BVOPMaxFrames(LONG* value) = 0;
  virtual HRESULT put_BVOPMaxFrames(LONG value) = 0;
  virtual HRESULT get_BVOPQuantRatio(LONG* value) = 0;
  virtual HRESULT put_BVOPQuantRatio(LONG value) = 0;
  virtual HRESULT get_BVOPQuantOffset(LONG* value) = 0;
  virtual HRESULT put_BVOPQuantOffset(LONG value) = 0;
  virtual HRESULT get_BVOPGlobalPacket(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BVOPGlobalPacket(VARIANT_BOOL value) = 0;
  // The switch, the DisplayAspectRatio choice and the two number pairs PARX/PARY and ARX/ARY are
  // all stored separately from the AspectRatioX and AspectRatioY of the shared video level.
  // Writing one of them leaves the others unchanged.
  virtual HRESULT get_PixelAspectRatioEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_PixelAspectRatioEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DisplayAspectRatio(LONG* value) = 0;
  virtual HRESULT put_DisplayAspectRatio(LONG value) = 0;
  virtual HRESULT get_PARX(LONG* value) = 0;
  virtual HRESULT put_PARX(LONG value) = 0;
  virtual HRESULT get_PARY(LONG* value) = 0;
  virtual HRESULT put_PARY(LONG value) = 0;
  virtual HRESULT get_ARX(LONG* value) = 0;
  virtual HRESULT put_ARX(LONG value) = 0;
  virtual HRESULT get_ARY(LONG* value) = 0;
  virtual HRESULT put_ARY(LONG value) = 0;
  // Set the count before filling in zones, because a put to a zone that does not exist yet is
  // ignored. A put of -1 leaves the present list as it is, and 0 is the way to empty it. Read the
  // count back after asking for more than 64, as the list never grows beyond that.
  virtual HRESULT get_ZonesCount(LONG* value) = 0;
  virtual HRESULT put_ZonesCount(LONG value) = 0;
  // The index comes before the value in both directions, and the same zone is addressed by the
  // same index in all nine zone properties. As an index outside the list is ignored, compare it
  // with ZonesCount first and do not take the output variable as proof that a zone exists.
  virtual HRESULT get_ZoneFrame(LONG index, LONG* value) = 0;
  virtual HRESULT put_ZoneFrame(LONG index, LONG value) = 0;
  virtual HRESULT get_ZoneMode(LONG index, LONG* value) = 0;
  virtual HRESULT put_ZoneMode(LONG index, LONG value) = 0;
  // ZoneWeight and ZoneQuant exist side by side for the same zone, next to its ZoneMode. Putting
  // one does not clear the other or switch the mode, so write the mode together with the number it
  // needs.
  virtual HRESULT get_ZoneWeight(LONG index, LONG* value) = 0;
  virtual HRESULT put_ZoneWeight(LONG index, LONG value) = 0;
  virtual HRESULT get_ZoneQuant(LONG index, LONG* value) = 0;
  virtual HRESULT put_ZoneQuant(LONG index, LONG value) = 0;
  virtual HRESULT get_ZoneFrameType(LONG index, LONG* value) = 0;
  virtual HRESULT put_ZoneFrameType(LONG index, LONG value) = 0;
  virtual HRESULT get_ZoneGrayscaleEnabled(LONG index, VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ZoneGrayscaleEnabled(LONG index, VARIANT_BOOL value) = 0;
  virtual HRESULT get_ZoneChromaOptimizerEnabled(LONG index, VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ZoneChromaOptimizerEnabled(LONG index, VARIANT_BOOL value) = 0;
  virtual HRESULT get_ZoneBVOPThreshold(LONG index, LONG* value) = 0;
  virtual HRESULT put_ZoneBVOPThreshold(LONG index, LONG value) = 0;
  virtual HRESULT get_ZoneCartoonModeEnabled(LONG index, VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ZoneCartoonModeEnabled(LONG index, VARIANT_BOOL value) = 0;
  virtual HRESULT get_SingleRCDelayFactor(LONG* value) = 0;
  virtual HRESULT put_SingleRCDelayFactor(LONG value) = 0;
  virtual HRESULT get_SingleRCAveragingPeriod(LONG* value) = 0;
  virtual HRESULT put_SingleRCAveragingPeriod(LONG value) = 0;
  virtual HRESULT get_SingleRCBuffer(LONG* value) = 0;
  virtual HRESULT put_SingleRCBuffer(LONG value) = 0;
  // The name is kept up to its first NUL, so a longer string that carries one in the middle comes
  // back shortened. A null BSTR clears the name, and the getter's string is freed by the caller.
  virtual HRESULT get_Pass1FileName(BSTR* value) = 0;
  virtual HRESULT put_Pass1FileName(BSTR value) = 0;
  virtual HRESULT get_Full1Pass(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Full1Pass(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Pass2FileName(BSTR* value) = 0;
  virtual HRESULT put_Pass2FileName(BSTR value) = 0;
  virtual HRESULT get_Pass2KeyframeBoost(LONG* value) = 0;
  virtual HRESULT put_Pass2KeyframeBoost(LONG value) = 0;
  virtual HRESULT get_Pass2KfReduction(LONG* value) = 0;
  virtual HRESULT put_Pass2KfReduction(LONG value) = 0;
  virtual HRESULT get_Pass2KfThreshold(LONG* value) = 0;
  virtual HRESULT put_Pass2KfThreshold(LONG value) = 0;
  virtual HRESULT get_Pass2CurveCompressionHigh(LONG* value) = 0;
  virtual HRESULT put_Pass2CurveCompressionHigh(LONG value) = 0;
  virtual HRESULT get_Pass2CurveCompressionLow(LONG* value) = 0;
  virtual HRESULT put_Pass2CurveCompressionLow(LONG value) = 0;
  virtual HRESULT get_Pass2OverflowControlStrength(LONG* value) = 0;
  virtual HRESULT put_Pass2OverflowControlStrength(LONG value) = 0;
  virtual HRESULT get_Pass2MaxOverflowImprovement(LONG* value) = 0;
  virtual HRESULT put_Pass2MaxOverflowImprovement(LONG value) = 0;
  virtual HRESULT get_Pass2MaxOverflowDegradation(LONG* value) = 0;
  virtual HRESULT put_Pass2MaxOverflowDegradation(LONG value) = 0;
  virtual HRESULT get_Pass2ContainerFrameOverhead(LONG* value) = 0;
  virtual HRESULT put_Pass2ContainerFrameOverhead(LONG value) = 0;
  virtual HRESULT get_MotionSearchType(LONG* value) = 0;
  virtual HRESULT put_MotionSearchType(LONG value) = 0;
  virtual HRESULT get_VHQMode(LONG* value) = 0;
  virtual HRESULT put_VHQMode(LONG value) = 0;
  // A switch, although VHQMode just above it is a number. A put of 2 is stored as VARIANT_TRUE
  // here and reads back as -1, while VHQMode keeps the 2.
  virtual HRESULT get_VHQBMode(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_VHQBMode(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ChromaMotion(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ChromaMotion(VARIANT_BOOL value) = 0;
  virtual HRESULT get_TurboMode(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_TurboMode(VARIANT_BOOL value) = 0;
  virtual HRESULT get_MaxKeyInterval(LONG* value) = 0;
  virtual HRESULT put_MaxKeyInterval(LONG value) = 0;
  virtual HRESULT get_FrameDropRatio(LONG* value) = 0;
  virtual HRESULT put_FrameDropRatio(LONG value) = 0;
  // Six limits for three frame types, each stored without a look at its partner. When both ends of
  // a range move, check the final pair yourself; the object accepts a minimum above the maximum.
  virtual HRESULT get_MinIQuantizer(LONG* value) = 0;
  virtual HRESULT put_MinIQuantizer(LONG value) = 0;
  virtual HRESULT get_MaxIQuantizer(LONG* value) = 0;
  virtual HRESULT put_MaxIQuantizer(LONG value) = 0;
  virtual HRESULT get_MinPQuantizer(LONG* value) = 0;
  virtual HRESULT put_MinPQuantizer(LONG value) = 0;
  virtual HRESULT get_MaxPQuantizer(LONG* value) = 0;
  virtual HRESULT put_MaxPQuantizer(LONG value) = 0;
  virtual HRESULT get_MinBQuantizer(LONG* value) = 0;
  virtual HRESULT put_MinBQuantizer(LONG value) = 0;
  virtual HRESULT get_MaxBQuantizer(LONG* value) = 0;
  virtual HRESULT put_MaxBQuantizer(LONG value) = 0;
  virtual HRESULT get_TrellisQuantization(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_TrellisQuantization(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DeblockYEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DeblockYEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DeblockUVEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DeblockUVEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DeringYEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DeringYEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DeringUVEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DeringUVEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FilmEffectEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FilmEffectEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Brightness(LONG* value) = 0;
  virtual HRESULT put_Brightness(LONG value) = 0;
};
// The zone entries name an index parameter, which late-bound callers pass as an argument of the
// property in both get and put. The other entries take no argument. The number 105025 between
// ZonesCount and ZoneFrame is not used, so the zone columns begin at 105026 and end at 105034.
QX_DISPATCH_TABLE(IQXMPEG4VideoFormat,
                  QX_PROP(CPUFlags, 105001),
                  QX_PROP(ProfileLevel, 105002),
                  QX_PROP(Plugin, 105003),
                  QX_PROP(BitrateEnabled, 105004),
                  QX_PROP(DesiredQuant, 105005),
                  QX_PROP(DesiredSize, 105006),
                  QX_PROP(QuantizationType, 105007),
                  QX_PROP(LumimaskingEnabled, 105008),
                  QX_PROP(InterlacingEnabled, 105009),
                  QX_PROP(TffEnabled, 105010),
                  QX_PROP(QuarterPixel, 105011),
                  QX_PROP(GlobalMotionCompensation, 105012),
                  QX_PROP(UseBVOP, 105013),
                  QX_PROP(BVOPMaxFrames, 105014),
                  QX_PROP(BVOPQuantRatio, 105015),
                  QX_PROP(BVOPQuantOffset, 105016),
                  QX_PROP(BVOPGlobalPacket, 105017),
                  QX_PROP(PixelAspectRatioEnabled, 105018),
                  QX_PROP(DisplayAspectRatio, 105019),
                  QX_PROP(PARX, 105020),
                  QX_PROP(PARY, 105021),
                  QX_PROP(ARX, 105022),
                  QX_PROP(ARY, 105023),
                  QX_PROP(ZonesCount, 105024),
                  QX_PROP(ZoneFrame, 105026, u"index"),
                  QX_PROP(ZoneMode, 105027, u"index"),
                  QX_PROP(ZoneWeight, 105028, u"index"),
                  QX_PROP(ZoneQuant, 105029, u"index"),
                  QX_PROP(ZoneFrameType, 105030, u"index"),
                  QX_PROP(ZoneGrayscaleEnabled, 105031, u"index"),
                  QX_PROP(ZoneChromaOptimizerEnabled, 105032, u"index"),
                  QX_PROP(ZoneBVOPThreshold, 105033, u"index"),
                  QX_PROP(ZoneCartoonModeEnabled, 105034, u"index"),
                  QX_PROP(SingleRCDelayFactor, 105035),
                  QX_PROP(SingleRCAveragingPeriod, 105036),
                  QX_PROP(SingleRCBuffer, 105037),
                  QX_PROP(Pass1FileName, 105038),
                  QX_PROP(Full1Pass, 105039),
                  QX_PROP(Pass2FileName, 105040),
                  QX_PROP(Pass2KeyframeBoost, 105041),
                  QX_PROP(Pass2KfReduction, 105042),
                  QX_PROP(Pass2KfThreshold, 105043),
                  QX_PROP(Pass2CurveCompressionHigh, 105044),
                  QX_PROP(Pass2CurveCompressionLow, 105045),
                  QX_PROP(Pass2OverflowControlStrength, 105046),
                  QX_PROP(Pass2MaxOverflowImprovement, 105047),
                  QX_PROP(Pass2MaxOverflowDegradation, 105048),
                  QX_PROP(Pass2ContainerFrameOverhead, 105049),
                  QX_PROP(MotionSearchType, 105050),
                  QX_PROP(VHQMode, 105051),
                  QX_PROP(VHQBMode, 105052),
                  QX_PROP(ChromaMotion, 105053),
                  QX_PROP(TurboMode, 105054),
                  QX_PROP(MaxKeyInterval, 105055),
                  QX_PROP(FrameDropRatio, 105056),
                  QX_PROP(MinIQuantizer, 105057),
                  QX_PROP(MaxIQuantizer, 105058),
                  QX_PROP(MinPQuantizer, 105059),
                  QX_PROP(MaxPQuantizer, 105060),
                  QX_PROP(MinBQuantizer, 105061),
                  QX_PROP(MaxBQuantizer, 105062),
                  QX_PROP(TrellisQuantization, 105063),
                  QX_PROP(DeblockYEnabled, 105064),
                  QX_PROP(DeblockUVEnabled, 105065),
                  QX_PROP(DeringYEnabled, 105066),
                  QX_PROP(DeringUVEnabled, 105067),
                  QX_PROP(FilmEffectEnabled, 105068),
                  QX_PROP(Brightness, 105069));

// The settings of the H.264 class, 47 pairs in slots 32 to 125. This interface is itself a base:
// the extended H.264 settings continue at slot 126, so a member appended here would move all of
// theirs.
QX_INTERFACE(IQXH264VideoFormat, IQXVideoFormat, "BB130AA7-AACE-4FDD-BC44-97455FB77522");
struct IQXH264VideoFormat : IQXVideoFormat {
  virtual HRESULT get_DesiredQuant(LONG* value) = 0;
  virtual HRESULT put_DesiredQuant(LONG value) = 0;
  virtual HRESULT get_NumThreads(LONG* value) = 0;
  virtual HRESULT put_NumThreads(LONG value) = 0;
  virtual HRESULT get_NoiseReduction(LONG* value) = 0;
  virtual HRESULT put_NoiseReduction(LONG value) = 0;
  virtual HRESULT get_RefMax(LONG* value) = 0;
  virtual HRESULT put_RefMax(LONG value) = 0;
  virtual HRESULT get_MinKeyInterval(LONG* value) = 0;
  virtual HRESULT put_MinKeyInterval(LONG value) = 0;
  virtual HRESULT get_MaxKeyInterval(LONG* value) = 0;
  virtual HRESULT put_MaxKeyInterval(LONG value) = 0;
  virtual HRESULT get_SceneCutThreshold(LONG* value) = 0;
  virtual HRESULT put_SceneCutThreshold(LONG value) = 0;
  // QPMin, QPMax and QPStep are three unconnected numbers next to DesiredQuant. The object does
  // not pull DesiredQuant into the range from QPMin to QPMax, so a caller that narrows the range
  // adjusts it as well.
  virtual HRESULT get_QPMin(LONG* value) = 0;
  virtual HRESULT put_QPMin(LONG value) = 0;
  virtual HRESULT get_QPMax(LONG* value) = 0;
  virtual HRESULT put_QPMax(LONG value) = 0;
  virtual HRESULT get_QPStep(LONG* value) = 0;
  virtual HRESULT put_QPStep(LONG value) = 0;
  // The switch is separate from the two numbers after it. Strength and Threshold keep their values
  // while the filter is off and are there again when it is switched back on.
  virtual HRESULT get_DeblockingFilter(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DeblockingFilter(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Strength(LONG* value) = 0;
  virtual HRESULT put_Strength(LONG value) = 0;
  virtual HRESULT get_Threshold(LONG* value) = 0;
  virtual HRESULT put_Threshold(LONG value) = 0;
  virtual HRESULT get_Cabac(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Cabac(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Trellis(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Trellis(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ChromaME(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ChromaME(VARIANT_BOOL value) = 0;
  virtual HRESULT get_KeyframeBoost(LONG* value) = 0;
  virtual HRESULT put_KeyframeBoost(LONG value) = 0;
  virtual HRESULT get_BFrameReduction(LONG* value) = 0;
  virtual HRESULT put_BFrameReduction(LONG value) = 0;
  virtual HRESULT get_CurveComp(LONG* value) = 0;
  virtual HRESULT put_CurveComp(LONG value) = 0;
  // SARX and SARY are the two halves of one ratio and are independent of AspectRatioX and
  // AspectRatioY in the shared video level. A caller that changes the picture's shape decides for
  // each pair whether it has to follow.
  virtual HRESULT get_SARX(LONG* value) = 0;
  virtual HRESULT put_SARX(LONG value) = 0;
  virtual HRESULT get_SARY(LONG* value) = 0;
  virtual HRESULT put_SARY(LONG value) = 0;
  virtual HRESULT get_BVOPMaxFrames(LONG* value) = 0;
  virtual HRESULT put_BVOPMaxFrames(LONG value) = 0;
  virtual HRESULT get_BVOPWeightedBipredictional(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BVOPWeightedBipredictional(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BVOPReference(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BVOPReference(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BVOPAdaptive(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BVOPAdaptive(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BVOPBidirectionalME(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BVOPBidirectionalME(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BVOPBias(LONG* value) = 0;
  virtual HRESULT put_BVOPBias(LONG value) = 0;
  virtual HRESULT get_PartitionDecision(LONG* value) = 0;
  virtual HRESULT put_PartitionDecision(LONG value) = 0;
  virtual HRESULT get_MEMethod(LONG* value) = 0;
  virtual HRESULT put_MEMethod(LONG value) = 0;
  virtual HRESULT get_MERange(LONG* value) = 0;
  virtual HRESULT put_MERange(LONG value) = 0;
  virtual HRESULT get_DirectMode(LONG* value) = 0;
  virtual HRESULT put_DirectMode(LONG value) = 0;
  virtual HRESULT get_DCT8x8(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DCT8x8(VARIANT_BOOL value) = 0;
  virtual HRESULT get_PSub16x16(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_PSub16x16(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BSub16x16(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BSub16x16(VARIANT_BOOL value) = 0;
  virtual HRESULT get_PSub8x8(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_PSub8x8(VARIANT_BOOL value) = 0;
  virtual HRESULT get_I8x8(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_I8x8(VARIANT_BOOL value) = 0;
  virtual HRESULT get_I4x4(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_I4x4(VARIANT_BOOL value) = 0;
  virtual HRESULT get_MixedRef(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_MixedRef(VARIANT_BOOL value) = 0;
  virtual HRESULT get_EncodingType(LONG* value) = 0;
  virtual HRESULT put_EncodingType(LONG value) = 0;
  // NumPass, Fast1Pass, UpdateStats and StatFileName are stored apart, and no put checks that they
  // fit together. Asking for several passes does not supply a file name, so the caller sets that
  // too.
  virtual HRESULT get_NumPass(LONG* value) = 0;
  virtual HRESULT put_NumPass(LONG value) = 0;
  virtual HRESULT get_Fast1Pass(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Fast1Pass(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UpdateStats(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UpdateStats(VARIANT_BOOL value) = 0;
  virtual HRESULT get_LevelIDC(LONG* value) = 0;
  virtual HRESULT put_LevelIDC(LONG value) = 0;
  virtual HRESULT get_VBVMaxBitrate(LONG* value) = 0;
  virtual HRESULT put_VBVMaxBitrate(LONG value) = 0;
  // An ordinary string property: null becomes the empty text, and the string handed out is the
  // caller's to free. The object keeps the name alone, so a put neither opens nor creates a file.
  virtual HRESULT get_StatFileName(BSTR* value) = 0;
  virtual HRESULT put_StatFileName(BSTR value) = 0;
  virtual HRESULT get_AppleCompatible(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_AppleCompatible(VARIANT_BOOL value) = 0;
  // The put takes the array itself, unlike the audio and external video versions, which take a
  // pointer to the array pointer. A null array means that no data is held afterwards. The bytes
  // are copied, so the caller goes on owning the array it passed and destroys it as usual.
  virtual HRESULT get_ExtraData(SAFEARRAY** value) = 0;
  virtual HRESULT put_ExtraData(SAFEARRAY* value) = 0;
};
// This table covers the plain members; the extended ones are numbered from 117001 in their own
// table. Several names also occur in IQXMPEGsVideoFormat with other numbers, such as MERange,
// which is 107030 here and 103070 there.
QX_DISPATCH_TABLE(IQXH264VideoFormat,
                  QX_PROP(DesiredQuant, 107001),
                  QX_PROP(NumThreads, 107002),
                  QX_PROP(NoiseReduction, 107003),
                  QX_PROP(RefMax, 107004),
                  QX_PROP(MinKeyInterval, 107005),
                  QX_PROP(MaxKeyInterval, 107006),
                  QX_PROP(SceneCutThreshold, 107007),
                  QX_PROP(QPMin, 107008),
                  QX_PROP(QPMax, 107009),
                  QX_PROP(QPStep, 107010),
                  QX_PROP(DeblockingFilter, 107011),
                  QX_PROP(Strength, 107012),
                  QX_PROP(Threshold, 107013),
                  QX_PROP(Cabac, 107014),
                  QX_PROP(Trellis, 107015),
                  QX_PROP(ChromaME, 107016),
                  QX_PROP(KeyframeBoost, 107017),
                  QX_PROP(BFrameReduction, 107018),
                  QX_PROP(CurveComp, 107019),
                  QX_PROP(SARX, 107020),
                  QX_PROP(SARY, 107021),
                  QX_PROP(BVOPMaxFrames, 107022),
                  // "Bipredictional" is the published spelling; kept on purpose.
                  QX_PROP(BVOPWeightedBipredictional, 107023),
                  QX_PROP(BVOPReference, 107024),
                  QX_PROP(BVOPAdaptive, 107025),
                  QX_PROP(BVOPBidirectionalME, 107026),
                  QX_PROP(BVOPBias, 107027),
                  QX_PROP(PartitionDecision, 107028),
                  QX_PROP(MEMethod, 107029),
                  QX_PROP(MERange, 107030),
                  QX_PROP(DirectMode, 107031),
                  QX_PROP(DCT8x8, 107032),
                  QX_PROP(PSub16x16, 107033),
                  QX_PROP(BSub16x16, 107034),
                  QX_PROP(PSub8x8, 107035),
                  QX_PROP(I8x8, 107036),
                  QX_PROP(I4x4, 107037),
                  QX_PROP(MixedRef, 107038),
                  QX_PROP(EncodingType, 107039),
                  QX_PROP(NumPass, 107040),
                  QX_PROP(Fast1Pass, 107041),
                  QX_PROP(UpdateStats, 107042),
                  QX_PROP(LevelIDC, 107043),
                  QX_PROP(VBVMaxBitrate, 107044),
                  QX_PROP(StatFileName, 107045),
                  QX_PROP(AppleCompatible, 107046),
                  QX_PROP(ExtraData, 103047));

// The named parameter "BitsPerSample" (VT_I4) is added to those of the video level.
QX_INTERFACE(IQXMPEGsVideoFormat, IQXVideoFormat, "AE81DD2C-89C0-4156-BB30-1D541E26428C");
// The longest interface of this header: 76 pairs in slots 32 to 183. It mixes whole numbers, real
// numbers, switches, strings and one byte array, so the type of each getter has to be taken from
// its declaration and cannot be guessed from the neighbours.
struct IQXMPEGsVideoFormat : IQXVideoFormat {
  virtual HRESULT get_BitrateTolerance(LONG* value) = 0;
  virtual HRESULT put_BitrateTolerance(LONG value) = 0;
  // A real number although the surrounding QMin and QMax are whole ones. A scale of 2.5 is kept as
  // 2.5; a variable of type LONG cannot receive it, since the getter writes eight bytes.
  virtual HRESULT get_QScale(double* value) = 0;
  virtual HRESULT put_QScale(double value) = 0;
  virtual HRESULT get_QMin(LONG* value) = 0;
  virtual HRESULT put_QMin(LONG value) = 0;
  virtual HRESULT get_QMax(LONG* value) = 0;
  virtual HRESULT put_QMax(LONG value) = 0;
  virtual HRESULT get_LMin(LONG* value) = 0;
  virtual HRESULT put_LMin(LONG value) = 0;
  virtual HRESULT get_LMax(LONG* value) = 0;
  virtual HRESULT put_LMax(LONG value) = 0;
  virtual HRESULT get_MBQMin(LONG* value) = 0;
  virtual HRESULT put_MBQMin(LONG value) = 0;
  virtual HRESULT get_MBQMax(LONG* value) = 0;
  virtual HRESULT put_MBQMax(LONG value) = 0;
  virtual HRESULT get_QDiff(LONG* value) = 0;
  virtual HRESULT put_QDiff(LONG value) = 0;
  virtual HRESULT get_QBlur(double* value) = 0;
  virtual HRESULT put_QBlur(double value) = 0;
  virtual HRESULT get_QComp(double* value) = 0;
  virtual HRESULT put_QComp(double value) = 0;
  // The text is stored as it comes, without being parsed, so a mistake in it does not show at the
  // put. The same holds for RCEq below.
  virtual HRESULT get_RCOverrideString(BSTR* value) = 0;
  virtual HRESULT put_RCOverrideString(BSTR value) = 0;
  virtual HRESULT get_RCEq(BSTR* value) = 0;
  virtual HRESULT put_RCEq(BSTR value) = 0;
  virtual HRESULT get_RCBufferSize(LONG* value) = 0;
  virtual HRESULT put_RCBufferSize(LONG value) = 0;
  virtual HRESULT get_RCBufferAggressivity(double* value) = 0;
  virtual HRESULT put_RCBufferAggressivity(double value) = 0;
  virtual HRESULT get_RCMaxRate(LONG* value) = 0;
  virtual HRESULT put_RCMaxRate(LONG value) = 0;
  virtual HRESULT get_RCMinRate(LONG* value) = 0;
  virtual HRESULT put_RCMinRate(LONG value) = 0;
  virtual HRESULT get_RCInitialCplx(double* value) = 0;
  virtual HRESULT put_RCInitialCplx(double value) = 0;
  virtual HRESULT get_BQFactor(double* value) = 0;
  virtual HRESULT put_BQFactor(double value) = 0;
  virtual HRESULT get_BQOffset(double* value) = 0;
  virtual HRESULT put_BQOffset(double value) = 0;
  virtual HRESULT get_IQFactor(double* value) = 0;
  virtual HRESULT put_IQFactor(double value) = 0;
  virtual HRESULT get_IQOffset(double* value) = 0;
  virtual HRESULT put_IQOffset(double value) = 0;
  virtual HRESULT get_IntraQuantBias(LONG* value) = 0;
  virtual HRESULT put_IntraQuantBias(LONG value) = 0;
  virtual HRESULT get_InterQuantBias(LONG* value) = 0;
  virtual HRESULT put_InterQuantBias(LONG value) = 0;
  virtual HRESULT get_MEMethod(LONG* value) = 0;
  virtual HRESULT put_MEMethod(LONG value) = 0;
  virtual HRESULT get_MBDecision(LONG* value) = 0;
  virtual HRESULT put_MBDecision(LONG value) = 0;
  virtual HRESULT get_BFrames(LONG* value) = 0;
  virtual HRESULT put_BFrames(LONG value) = 0;
  // This and the other comparison members hold a plain number that is not checked against a list
  // of known choices. An unknown value is therefore stored and reads back like a known one.
  virtual HRESULT get_IldctCmp(LONG* value) = 0;
  virtual HRESULT put_IldctCmp(LONG value) = 0;
  virtual HRESULT get_MBCmp(LONG* value) = 0;
  virtual HRESULT put_MBCmp(LONG value) = 0;
  virtual HRESULT get_SubCmp(LONG* value) = 0;
  virtual HRESULT put_SubCmp(LONG value) = 0;
  virtual HRESULT get_Cmp(LONG* value) = 0;
  virtual HRESULT put_Cmp(LONG value) = 0;
  virtual HRESULT get_PreCmp(LONG* value) = 0;
  virtual HRESULT put_PreCmp(LONG value) = 0;
  virtual HRESULT get_PreMe(LONG* value) = 0;
  virtual HRESULT put_PreMe(LONG value) = 0;
  virtual HRESULT get_LumiMask(double* value) = 0;
  virtual HRESULT put_LumiMask(double value) = 0;
  virtual HRESULT get_DarkMask(double* value) = 0;
  virtual HRESULT put_DarkMask(double value) = 0;
  virtual HRESULT get_ScplxMask(double* value) = 0;
  virtual HRESULT put_ScplxMask(double value) = 0;
  virtual HRESULT get_TcplxMask(double* value) = 0;
  virtual HRESULT put_TcplxMask(double value) = 0;
  virtual HRESULT get_PMask(double* value) = 0;
  virtual HRESULT put_PMask(double value) = 0;
  virtual HRESULT get_Qns(LONG* value) = 0;
  virtual HRESULT put_Qns(LONG value) = 0;
  // The switches from here to UseCbprd are kept as separate yes or no values and not as one bit
  // mask. Code that passes them on in combined form has to test each member against zero; adding
  // up the raw values would sum -1 for each one that is set.
  virtual HRESULT get_Use4mv(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Use4mv(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseObmc(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseObmc(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseLoop(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseLoop(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseAic(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseAic(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseAiv(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseAiv(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseUmv(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseUmv(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseSs(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseSs(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseAltScan(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseAltScan(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseTrell(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseTrell(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseScanOffset(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseScanOffset(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseQpel(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseQpel(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseQprd(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseQprd(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UseCbprd(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseCbprd(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ClosedGop(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ClosedGop(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DoInterlaceDct(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DoInterlaceDct(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DoInterlaceME(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DoInterlaceME(VARIANT_BOOL value) = 0;
  virtual HRESULT get_UsePart(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UsePart(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DctAlgo(LONG* value) = 0;
  virtual HRESULT put_DctAlgo(LONG value) = 0;
  virtual HRESULT get_IdctAlgo(LONG* value) = 0;
  virtual HRESULT put_IdctAlgo(LONG value) = 0;
  virtual HRESULT get_PacketSize(LONG* value) = 0;
  virtual HRESULT put_PacketSize(LONG value) = 0;
  virtual HRESULT get_ErrorRate(LONG* value) = 0;
  virtual HRESULT put_ErrorRate(LONG value) = 0;
  virtual HRESULT get_Strict(LONG* value) = 0;
  virtual HRESULT put_Strict(LONG value) = 0;
  virtual HRESULT get_NoiseReduction(LONG* value) = 0;
  virtual HRESULT put_NoiseReduction(LONG value) = 0;
  virtual HRESULT get_ScThreshold(LONG* value) = 0;
  virtual HRESULT put_ScThreshold(LONG value) = 0;
  virtual HRESULT get_METhreshold(LONG* value) = 0;
  virtual HRESULT put_METhreshold(LONG value) = 0;
  virtual HRESULT get_MBThreshold(LONG* value) = 0;
  virtual HRESULT put_MBThreshold(LONG value) = 0;
  virtual HRESULT get_IntraDcPrecision(LONG* value) = 0;
  virtual HRESULT put_IntraDcPrecision(LONG value) = 0;
  virtual HRESULT get_Coder(LONG* value) = 0;
  virtual HRESULT put_Coder(LONG value) = 0;
  virtual HRESULT get_Context(LONG* value) = 0;
  virtual HRESULT put_Context(LONG value) = 0;
  virtual HRESULT get_Predictor(LONG* value) = 0;
  virtual HRESULT put_Predictor(LONG value) = 0;
  virtual HRESULT get_MERange(LONG* value) = 0;
  virtual HRESULT put_MERange(LONG value) = 0;
  virtual HRESULT get_GopSize(LONG* value) = 0;
  virtual HRESULT put_GopSize(LONG value) = 0;
  virtual HRESULT get_ThreadCount(LONG* value) = 0;
  virtual HRESULT put_ThreadCount(LONG value) = 0;
  virtual HRESULT get_DoPass(LONG* value) = 0;
  virtual HRESULT put_DoPass(LONG value) = 0;
  virtual HRESULT get_Bitexact(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Bitexact(VARIANT_BOOL value) = 0;
  // Stored text, cut at its first NUL like the other strings of the video classes. DoPass is a
  // separate number, so choosing a pass leaves this name as it was.
  virtual HRESULT get_PassLogfilename(BSTR* value) = 0;
  virtual HRESULT put_PassLogfilename(BSTR value) = 0;
  // Same calling form as in the H.264 settings: a plain array pointer on the put, a new byte array
  // or null from the get. If memory runs out during a put, the result is S_FALSE and the old bytes
  // are gone as well, so a success test alone does not show that the data was kept.
  virtual HRESULT get_ExtraData(SAFEARRAY** value) = 0;
  virtual HRESULT put_ExtraData(SAFEARRAY* value) = 0;
};
// Numbered 103001 to 103076 in the order of the struct. The BitsPerSample setting has no entry
// here because it is a named parameter: it is reached with SetAddParam and GetAddParam and not by
// a DISPID of its own.
QX_DISPATCH_TABLE(IQXMPEGsVideoFormat,
                  QX_PROP(BitrateTolerance, 103001),
                  QX_PROP(QScale, 103002),
                  QX_PROP(QMin, 103003),
                  QX_PROP(QMax, 103004),
                  QX_PROP(LMin, 103005),
                  QX_PROP(LMax, 103006),
                  QX_PROP(MBQMin, 103007),
                  QX_PROP(MBQMax, 103008),
                  QX_PROP(QDiff, 103009),
                  QX_PROP(QBlur, 103010),
                  QX_PROP(QComp, 103011),
                  QX_PROP(RCOverrideString, 103012),
                  QX_PROP(RCEq, 103013),
                  QX_PROP(RCBufferSize, 103014),
                  QX_PROP(RCBufferAggressivity, 103015),
                  QX_PROP(RCMaxRate, 103016),
                  QX_PROP(RCMinRate, 103017),
                  QX_PROP(RCInitialCplx, 103018),
                  QX_PROP(BQFactor, 103019),
                  QX_PROP(BQOffset, 103020),
                  QX_PROP(IQFactor, 103021),
                  QX_PROP(IQOffset, 103022),
                  QX_PROP(IntraQuantBias, 103023),
                  QX_PROP(InterQuantBias, 103024),
                  QX_PROP(MEMethod, 103025),
                  QX_PROP(MBDecision, 103026),
                  QX_PROP(BFrames, 103027),
                  QX_PROP(IldctCmp, 103028),
                  QX_PROP(MBCmp, 103029),
                  QX_PROP(SubCmp, 103030),
                  QX_PROP(Cmp, 103031),
                  QX_PROP(PreCmp, 103032),
                  QX_PROP(PreMe, 103033),
                  QX_PROP(LumiMask, 103034),
                  QX_PROP(DarkMask, 103035),
                  QX_PROP(ScplxMask, 103036),
                  QX_PROP(TcplxMask, 103037),
                  QX_PROP(PMask, 103038),
                  QX_PROP(Qns, 103039),
                  QX_PROP(Use4mv, 103040),
                  QX_PROP(UseObmc, 103041),
                  QX_PROP(UseLoop, 103042),
                  QX_PROP(UseAic, 103043),
                  QX_PROP(UseAiv, 103044),
                  QX_PROP(UseUmv, 103045),
                  QX_PROP(UseSs, 103046),
                  QX_PROP(UseAltScan, 103047),
                  QX_PROP(UseTrell, 103048),
                  QX_PROP(UseScanOffset, 103049),
                  QX_PROP(UseQpel, 103050),
                  QX_PROP(UseQprd, 103051),
                  QX_PROP(UseCbprd, 103052),
                  QX_PROP(ClosedGop, 103053),
                  QX_PROP(DoInterlaceDct, 103054),
                  QX_PROP(DoInterlaceME, 103055),
                  QX_PROP(UsePart, 103056),
                  QX_PROP(DctAlgo, 103057),
                  QX_PROP(IdctAlgo, 103058),
                  QX_PROP(PacketSize, 103059),
                  QX_PROP(ErrorRate, 103060),
                  QX_PROP(Strict, 103061),
                  QX_PROP(NoiseReduction, 103062),
                  QX_PROP(ScThreshold, 103063),
                  QX_PROP(METhreshold, 103064),
                  QX_PROP(MBThreshold, 103065),
                  QX_PROP(IntraDcPrecision, 103066),
                  QX_PROP(Coder, 103067),
                  QX_PROP(Context, 103068),
                  QX_PROP(Predictor, 103069),
                  QX_PROP(MERange, 103070),
                  QX_PROP(GopSize, 103071),
                  QX_PROP(ThreadCount, 103072),
                  QX_PROP(DoPass, 103073),
                  QX_PROP(Bitexact, 103074),
                  QX_PROP(PassLogfilename, 103075),
                  QX_PROP(ExtraData, 103076));

// The Windows Media video settings, ten pairs in slots 32 to 51. Bitrate comes from the shared
// video level while MaxBitrate is declared here, and no put keeps the second at or above the
// first.
QX_INTERFACE(IQXWMVVideoFormat, IQXVideoFormat, "A4DA753F-13AE-47E1-A86A-582DF4ECA9A6");
struct IQXWMVVideoFormat : IQXVideoFormat {
  virtual HRESULT get_HasSMPTE(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_HasSMPTE(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BufferWindow(LONG* value) = 0;
  virtual HRESULT put_BufferWindow(LONG value) = 0;
  virtual HRESULT get_Format(LONG* value) = 0;
  virtual HRESULT put_Format(LONG value) = 0;
  virtual HRESULT get_Quality(LONG* value) = 0;
  virtual HRESULT put_Quality(LONG value) = 0;
  // IsVBR, Mode and VBRQuality are three separate values, and Quality is a fourth. Switching IsVBR
  // does not choose between the two quality numbers or reset either of them, so a caller sets the
  // ones its mode needs.
  virtual HRESULT get_IsVBR(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_IsVBR(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Mode(LONG* value) = 0;
  virtual HRESULT put_Mode(LONG value) = 0;
  virtual HRESULT get_MaxBitrate(LONG* value) = 0;
  virtual HRESULT put_MaxBitrate(LONG value) = 0;
  virtual HRESULT get_MaxBuffer(LONG* value) = 0;
  virtual HRESULT put_MaxBuffer(LONG value) = 0;
  virtual HRESULT get_KeyInterval(LONG* value) = 0;
  virtual HRESULT put_KeyInterval(LONG value) = 0;
  virtual HRESULT get_VBRQuality(LONG* value) = 0;
  virtual HRESULT put_VBRQuality(LONG value) = 0;
};
// Counting starts at 108000 and not at 108001 as in the tables of the earlier classes. A member's
// number is therefore 108000 plus its zero-based position, for example 108009 for the tenth,
// VBRQuality.
QX_DISPATCH_TABLE(IQXWMVVideoFormat,
                  QX_PROP(HasSMPTE, 108000),
                  QX_PROP(BufferWindow, 108001),
                  QX_PROP(Format, 108002),
                  QX_PROP(Quality, 108003),
                  QX_PROP(IsVBR, 108004),
                  QX_PROP(Mode, 108005),
                  QX_PROP(MaxBitrate, 108006),
                  QX_PROP(MaxBuffer, 108007),
                  QX_PROP(KeyInterval, 108008),
                  QX_PROP(VBRQuality, 108009));

// RealMedia video settings; the default MaxBitrate is the default Bitrate plus 30 %.
QX_INTERFACE(IQXRMVideoFormat, IQXVideoFormat, "A74E82A3-3525-4BBD-859D-F61CA55F9B07");
// Eight pairs in slots 32 to 47. The two time limits are doubles, unlike similar intervals
// elsewhere that are counted in LONG, such as KeyInterval of the Windows Media class, so a value
// should not be moved between the two without checking its unit.
struct IQXRMVideoFormat : IQXVideoFormat {
  // The link to Bitrate holds for the defaults alone: a default Bitrate of 1000 would give 1300
  // here. A later Bitrate put stores just that value, so raising it to 2000 leaves 1300 in place
  // until MaxBitrate is put as well.
  virtual HRESULT get_MaxBitrate(LONG* value) = 0;
  virtual HRESULT put_MaxBitrate(LONG value) = 0;
  virtual HRESULT get_EncodingType(LONG* value) = 0;
  virtual HRESULT put_EncodingType(LONG value) = 0;
  virtual HRESULT get_Complexity(LONG* value) = 0;
  virtual HRESULT put_Complexity(LONG value) = 0;
  virtual HRESULT get_Quality(LONG* value) = 0;
  virtual HRESULT put_Quality(LONG value) = 0;
  virtual HRESULT get_MaxStartupLatency(double* value) = 0;
  virtual HRESULT put_MaxStartupLatency(double value) = 0;
  virtual HRESULT get_MaxKeyFrameInterval(double* value) = 0;
  virtual HRESULT put_MaxKeyFrameInterval(double value) = 0;
  virtual HRESULT get_EnableLossProtection(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_EnableLossProtection(VARIANT_BOOL value) = 0;
  virtual HRESULT get_VideoMode(LONG* value) = 0;
  virtual HRESULT put_VideoMode(LONG value) = 0;
};
// Starts at 109000, like the Windows Media table at 108000. Quality has number 109003 here and
// 108003 there, so the two look alike in a trace but belong to different interfaces.
QX_DISPATCH_TABLE(IQXRMVideoFormat,
                  QX_PROP(MaxBitrate, 109000),
                  QX_PROP(EncodingType, 109001),
                  QX_PROP(Complexity, 109002),
                  QX_PROP(Quality, 109003),
                  QX_PROP(MaxStartupLatency, 109004),
                  QX_PROP(MaxKeyFrameInterval, 109005),
                  QX_PROP(EnableLossProtection, 109006),
                  QX_PROP(VideoMode, 109007));

// The settings of a compressor installed under the system's video compressor manager, chosen
// by fccHandler. While InternalCodecType is 0, a put of fccHandler fetches the compressor's
// state block into ExtraData (none when no such compressor is installed). The ExtraData put
// takes a pointer to the array pointer: a null pointer changes nothing, a null array empties
// it. Configure shows the compressor's configuration dialog over the window hWND (0 or empty:
// the desktop) and keeps the state the dialog leaves; RectWindow is not used. Both arguments
// are optional late-bound: a missing one arrives as VT_ERROR (DISP_E_PARAMNOTFOUND).
QX_INTERFACE(IQXExternalVideoFormat, IQXVideoFormat, "A955F716-8FC4-4026-9B74-4C377C4E3C70");
// Seven members in slots 32 to 38. The state block in ExtraData depends on the compressor chosen,
// so the working order is InternalCodecType, then fccHandler, then ExtraData or Configure. Done
// the other way round, a put of fccHandler replaces the state that was just supplied.
struct IQXExternalVideoFormat : IQXVideoFormat {
  // Gives a copy of the state as a new array, or null when none is held, which is also the outcome
  // for an fccHandler without an installed compressor. Read it after Configure, since the dialog
  // can have changed it.
  virtual HRESULT get_ExtraData(SAFEARRAY** value) = 0;
  // Three cases have to be kept apart: a null argument leaves the state as it is, a pointer to a
  // null array empties it, and a pointer to an array replaces it with a copy. The extra level of
  // indirection makes the first two distinguishable, which the plain-array puts of the other video
  // classes cannot do.
  virtual HRESULT put_ExtraData(SAFEARRAY** value) = 0;
  virtual HRESULT get_KeyFrameInterval(LONG* value) = 0;
  virtual HRESULT put_KeyFrameInterval(LONG value) = 0;
  virtual HRESULT get_Quality(LONG* value) = 0;
  virtual HRESULT put_Quality(LONG value) = 0;
  // The window handle travels in a variant because Automation has no type for it. Since a missing
  // argument arrives as VT_ERROR and not as VT_EMPTY, an implementation has to accept both, along
  // with 0, as a request for the desktop.
  virtual HRESULT Configure(VARIANT hWND, VARIANT RectWindow) = 0;
};
// Configure marks both parameters as optional, which affects late-bound calls alone; C++ callers
// still pass two variants. Its number is 114005, and 114004 is left unused.
QX_DISPATCH_TABLE(IQXExternalVideoFormat,
                  QX_PROP(ExtraData, 114001),
                  QX_PROP(KeyFrameInterval, 114002),
                  QX_PROP(Quality, 114003),
                  QX_METHOD(Configure, 114005, QX_OPTIONAL(u"hWND"), QX_OPTIONAL(u"RectWindow")));

// The extended H.264 settings build on the H.264 ones.
QX_INTERFACE(IQXH264ExtVideoFormat, IQXH264VideoFormat, "A491C3DB-B0AA-46B9-BBE4-F95F7588E4E2");
// Adds 34 pairs in slots 126 to 193 to the inherited H.264 members. An object of this class can be
// handed to code that expects IQXH264VideoFormat, which then sees the plain settings only.
// ExtraData is not declared again, so it is the inherited one with its plain-array put.
struct IQXH264ExtVideoFormat : IQXH264VideoFormat {
  virtual HRESULT get_Deterministis(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Deterministis(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Overscan(LONG* value) = 0;
  virtual HRESULT put_Overscan(LONG value) = 0;
  virtual HRESULT get_VidFormat(LONG* value) = 0;
  virtual HRESULT put_VidFormat(LONG value) = 0;
  virtual HRESULT get_FullRange(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FullRange(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ColorPrim(LONG* value) = 0;
  virtual HRESULT put_ColorPrim(LONG value) = 0;
  virtual HRESULT get_Transfer(LONG* value) = 0;
  virtual HRESULT put_Transfer(LONG value) = 0;
  virtual HRESULT get_ColorMatrix(LONG* value) = 0;
  virtual HRESULT put_ColorMatrix(LONG value) = 0;
  virtual HRESULT get_ChromaLoc(LONG* value) = 0;
  virtual HRESULT put_ChromaLoc(LONG value) = 0;
  // Kept apart from the inherited RefMax. A put here leaves that value as it was, so code that
  // reads the plain interface does not see a change made through this member.
  virtual HRESULT get_FrameReference(LONG* value) = 0;
  virtual HRESULT put_FrameReference(LONG value) = 0;
  // A number, in contrast to the inherited BVOPAdaptive, which is a yes or no value. The two are
  // separate members, so a put of 2 here stays 2 and does not touch the inherited switch.
  virtual HRESULT get_BFrameAdaptive(LONG* value) = 0;
  virtual HRESULT put_BFrameAdaptive(LONG value) = 0;
  virtual HRESULT get_BFramePyramid(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BFramePyramid(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CabacInitIdc(LONG* value) = 0;
  virtual HRESULT put_CabacInitIdc(LONG value) = 0;
  virtual HRESULT get_RCRateTolerance(double* value) = 0;
  virtual HRESULT put_RCRateTolerance(double value) = 0;
  // A whole number, while the initial fill after it is a double. Neither is derived from the other
  // or from the inherited VBVMaxBitrate, so a change of the rate limit needs its own look at the
  // buffer values.
  virtual HRESULT get_RCVbvBufferSize(LONG* value) = 0;
  virtual HRESULT put_RCVbvBufferSize(LONG value) = 0;
  virtual HRESULT get_RCVbvBufferInit(double* value) = 0;
  virtual HRESULT put_RCVbvBufferInit(double value) = 0;
  // A double next to the inherited DesiredQuant, which is a LONG. The fraction survives here, for
  // example 21.5, and the inherited EncodingType has to be set separately, since a put of this
  // value does not change it.
  virtual HRESULT get_RCRfConstant(double* value) = 0;
  virtual HRESULT put_RCRfConstant(double value) = 0;
  virtual HRESULT get_RCAqMode(LONG* value) = 0;
  virtual HRESULT put_RCAqMode(LONG value) = 0;
  virtual HRESULT get_RCAqStrength(double* value) = 0;
  virtual HRESULT put_RCAqStrength(double value) = 0;
  virtual HRESULT get_RCQblur(double* value) = 0;
  virtual HRESULT put_RCQblur(double value) = 0;
  virtual HRESULT get_RCComplexityBlur(double* value) = 0;
  virtual HRESULT put_RCComplexityBlur(double value) = 0;
  virtual HRESULT get_PsyRd(double* value) = 0;
  virtual HRESULT put_PsyRd(double value) = 0;
  virtual HRESULT get_PsyTrellis(double* value) = 0;
  virtual HRESULT put_PsyTrellis(double value) = 0;
  virtual HRESULT get_MVRangeThread(LONG* value) = 0;
  virtual HRESULT put_MVRangeThread(LONG value) = 0;
  virtual HRESULT get_MVRange(LONG* value) = 0;
  virtual HRESULT put_MVRange(LONG value) = 0;
  virtual HRESULT get_Direct8x8Inference(LONG* value) = 0;
  virtual HRESULT put_Direct8x8Inference(LONG value) = 0;
  virtual HRESULT get_ChromaQpOffset(LONG* value) = 0;
  virtual HRESULT put_ChromaQpOffset(LONG value) = 0;
  virtual HRESULT get_FastPSkip(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FastPSkip(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DctDecimate(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_DctDecimate(VARIANT_BOOL value) = 0;
  // The two dead zones are stored without a range test, one for inter and one for intra coding,
  // and setting one does not set the other.
  virtual HRESULT get_DeadZoneInter(LONG* value) = 0;
  virtual HRESULT put_DeadZoneInter(LONG value) = 0;
  virtual HRESULT get_DeadZoneIntra(LONG* value) = 0;
  virtual HRESULT put_DeadZoneIntra(LONG value) = 0;
  virtual HRESULT get_Psnr(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Psnr(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Ssim(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Ssim(VARIANT_BOOL value) = 0;
  virtual HRESULT get_RepeatHeaders(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_RepeatHeaders(VARIANT_BOOL value) = 0;
  virtual HRESULT get_GenerateAUD(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_GenerateAUD(VARIANT_BOOL value) = 0;
};
// These numbers form their own run from 117001 to 117034. The inherited members keep their numbers
// from the plain H.264 table and must not be listed here a second time under new ones.
QX_DISPATCH_TABLE(IQXH264ExtVideoFormat,
                  // "Deterministis" is the published spelling; kept on purpose.
                  QX_PROP(Deterministis, 117001),
                  QX_PROP(Overscan, 117002),
                  QX_PROP(VidFormat, 117003),
                  QX_PROP(FullRange, 117004),
                  QX_PROP(ColorPrim, 117005),
                  QX_PROP(Transfer, 117006),
                  QX_PROP(ColorMatrix, 117007),
                  QX_PROP(ChromaLoc, 117008),
                  QX_PROP(FrameReference, 117009),
                  QX_PROP(BFrameAdaptive, 117010),
                  QX_PROP(BFramePyramid, 117011),
                  QX_PROP(CabacInitIdc, 117012),
                  QX_PROP(RCRateTolerance, 117013),
                  QX_PROP(RCVbvBufferSize, 117014),
                  QX_PROP(RCVbvBufferInit, 117015),
                  QX_PROP(RCRfConstant, 117016),
                  QX_PROP(RCAqMode, 117017),
                  QX_PROP(RCAqStrength, 117018),
                  QX_PROP(RCQblur, 117019),
                  QX_PROP(RCComplexityBlur, 117020),
                  QX_PROP(PsyRd, 117021),
                  QX_PROP(PsyTrellis, 117022),
                  QX_PROP(MVRangeThread, 117023),
                  QX_PROP(MVRange, 117024),
                  QX_PROP(Direct8x8Inference, 117025),
                  QX_PROP(ChromaQpOffset, 117026),
                  QX_PROP(FastPSkip, 117027),
                  QX_PROP(DctDecimate, 117028),
                  QX_PROP(DeadZoneInter, 117029),
                  QX_PROP(DeadZoneIntra, 117030),
                  QX_PROP(Psnr, 117031),
                  QX_PROP(Ssim, 117032),
                  QX_PROP(RepeatHeaders, 117033),
                  QX_PROP(GenerateAUD, 117034));

// VPX settings. ExtraData is neither reset by SetDefaultProperties nor carried into duplicates;
// SetPropertiesByFormat copies it.
QX_INTERFACE(IQXVPXVideoFormat, IQXVideoFormat, "A1559154-7E8B-4A11-9852-9C7ADD4F6612");
// Slots 32 to 83 hold 26 pairs. Because ExtraData takes no part in duplication, a full copy needs
// two steps: create the duplicate, then call SetPropertiesByFormat on it with the original as the
// source.
struct IQXVPXVideoFormat : IQXVideoFormat {
  virtual HRESULT get_EncodingTime(LONG* value) = 0;
  virtual HRESULT put_EncodingTime(LONG value) = 0;
  virtual HRESULT get_ThreadCount(LONG* value) = 0;
  virtual HRESULT put_ThreadCount(LONG value) = 0;
  virtual HRESULT get_Profile(LONG* value) = 0;
  virtual HRESULT put_Profile(LONG value) = 0;
  // A LONG and not a switch, as is RCResizeAllowed further down. Passing VARIANT_TRUE stores -1,
  // whereas a caller that means one has to pass 1.
  virtual HRESULT get_ErrorResilient(LONG* value) = 0;
  virtual HRESULT put_ErrorResilient(LONG value) = 0;
  virtual HRESULT get_MultiPassMode(LONG* value) = 0;
  virtual HRESULT put_MultiPassMode(LONG value) = 0;
  virtual HRESULT get_LagInFrames(LONG* value) = 0;
  virtual HRESULT put_LagInFrames(LONG value) = 0;
  virtual HRESULT get_RCDropFrameThresh(LONG* value) = 0;
  virtual HRESULT put_RCDropFrameThresh(LONG value) = 0;
  virtual HRESULT get_RCResizeAllowed(LONG* value) = 0;
  virtual HRESULT put_RCResizeAllowed(LONG value) = 0;
  virtual HRESULT get_RCResizeUpThresh(LONG* value) = 0;
  virtual HRESULT put_RCResizeUpThresh(LONG value) = 0;
  // The up and down thresholds are separate from each other and from RCResizeAllowed. They keep
  // their values while resizing is switched off.
  virtual HRESULT get_RCResizeDownThresh(LONG* value) = 0;
  virtual HRESULT put_RCResizeDownThresh(LONG value) = 0;
  virtual HRESULT get_RCEndUsage(LONG* value) = 0;
  virtual HRESULT put_RCEndUsage(LONG value) = 0;
  // A null or empty string leaves the object without a file name. Neither this put nor the one of
  // MultiPassMode checks the other, so the caller supplies the name when the chosen mode needs
  // one.
  virtual HRESULT get_RCStatFileName(BSTR* value) = 0;
  virtual HRESULT put_RCStatFileName(BSTR value) = 0;
  virtual HRESULT get_RCMinQuantizer(LONG* value) = 0;
  virtual HRESULT put_RCMinQuantizer(LONG value) = 0;
  virtual HRESULT get_RCMaxQuantizer(LONG* value) = 0;
  virtual HRESULT put_RCMaxQuantizer(LONG value) = 0;
  virtual HRESULT get_RCUndershootPct(LONG* value) = 0;
  virtual HRESULT put_RCUndershootPct(LONG value) = 0;
  virtual HRESULT get_RCOvershootPct(LONG* value) = 0;
  virtual HRESULT put_RCOvershootPct(LONG value) = 0;
  virtual HRESULT get_RCBufferSize(LONG* value) = 0;
  virtual HRESULT put_RCBufferSize(LONG value) = 0;
  virtual HRESULT get_RCBufferInitSize(LONG* value) = 0;
  virtual HRESULT put_RCBufferInitSize(LONG value) = 0;
  virtual HRESULT get_RCBufferOptSize(LONG* value) = 0;
  virtual HRESULT put_RCBufferOptSize(LONG value) = 0;
  // The three percentages are stored as they come; no put limits them to 0 to 100 or compares the
  // minimum with the maximum section value.
  virtual HRESULT get_RC2PassVBRBiasPct(LONG* value) = 0;
  virtual HRESULT put_RC2PassVBRBiasPct(LONG value) = 0;
  virtual HRESULT get_RC2PassVBRMinsectionPct(LONG* value) = 0;
  virtual HRESULT put_RC2PassVBRMinsectionPct(LONG value) = 0;
  virtual HRESULT get_RC2PassVBRMaxsectionPct(LONG* value) = 0;
  virtual HRESULT put_RC2PassVBRMaxsectionPct(LONG value) = 0;
  virtual HRESULT get_KeyFrameMode(LONG* value) = 0;
  virtual HRESULT put_KeyFrameMode(LONG value) = 0;
  virtual HRESULT get_KeyFrameMinDist(LONG* value) = 0;
  virtual HRESULT put_KeyFrameMinDist(LONG value) = 0;
  virtual HRESULT get_KeyFrameMaxDist(LONG* value) = 0;
  virtual HRESULT put_KeyFrameMaxDist(LONG value) = 0;
  // Bytes from an earlier stream stay in the object after SetDefaultProperties. To reuse the
  // object for a new stream, put a null array here as well, or the old data goes along with the
  // new settings.
  virtual HRESULT get_ExtraData(SAFEARRAY** value) = 0;
  virtual HRESULT put_ExtraData(SAFEARRAY* value) = 0;
};
// The entries follow the order of the struct. As elsewhere, a late-bound caller finds a member by
// name and then uses the number given here, so renaming an entry breaks scripts even when its
// number stays.
QX_DISPATCH_TABLE(IQXVPXVideoFormat,
                  QX_PROP(EncodingTime, 119001),
                  QX_PROP(ThreadCount, 119002),
                  QX_PROP(Profile, 119003),
                  QX_PROP(ErrorResilient, 119004),
                  QX_PROP(MultiPassMode, 119005),
                  QX_PROP(LagInFrames, 119006),
                  QX_PROP(RCDropFrameThresh, 119007),
                  QX_PROP(RCResizeAllowed, 119008),
                  QX_PROP(RCResizeUpThresh, 119009),
                  QX_PROP(RCResizeDownThresh, 119010),
                  QX_PROP(RCEndUsage, 119011),
                  QX_PROP(RCStatFileName, 119012),
                  QX_PROP(RCMinQuantizer, 119013),
                  QX_PROP(RCMaxQuantizer, 119014),
                  QX_PROP(RCUndershootPct, 119015),
                  QX_PROP(RCOvershootPct, 119016),
                  QX_PROP(RCBufferSize, 119017),
                  QX_PROP(RCBufferInitSize, 119018),
                  QX_PROP(RCBufferOptSize, 119019),
                  QX_PROP(RC2PassVBRBiasPct, 119020),
                  QX_PROP(RC2PassVBRMinsectionPct, 119021),
                  QX_PROP(RC2PassVBRMaxsectionPct, 119022),
                  QX_PROP(KeyFrameMode, 119023),
                  QX_PROP(KeyFrameMinDist, 119024),
                  QX_PROP(KeyFrameMaxDist, 119025),
                  QX_PROP(ExtraData, 103026));

// Settings of the hardware H.264 encoder. SetDefaultProperties resets these settings only, not
// the shared video values. SetPropertiesByFormat returns S_OK for a source of this class or
// an H.264 one (only the shared video values come from the latter) and the success code 8
// for a null source or any other.
QX_INTERFACE(IQXIntelMediaVideoFormat, IQXVideoFormat, "A163D893-DB02-4777-A4D7-4626C9831B71");
// Most members are USHORT, so values stop at 65535. In C++ a larger number is cut silently on the
// way in: 70000 arrives as 70000 - 65536 = 4464. Because a source of the wrong class yields the
// success code 8, which SUCCEEDED accepts, compare the result of SetPropertiesByFormat with S_OK.
struct IQXIntelMediaVideoFormat : IQXVideoFormat {
  virtual HRESULT get_AsyncDepth(USHORT* value) = 0;
  virtual HRESULT put_AsyncDepth(USHORT value) = 0;
  // A second code next to the fccHandler of the shared video level. Each has its own put and
  // neither follows the other; FourCC is also among the values SetDefaultProperties resets, while
  // fccHandler is left alone.
  virtual HRESULT get_FourCC(ULONG* value) = 0;
  virtual HRESULT put_FourCC(ULONG value) = 0;
  virtual HRESULT get_PicStruct(USHORT* value) = 0;
  virtual HRESULT put_PicStruct(USHORT value) = 0;
  virtual HRESULT get_ChromaFormat(USHORT* value) = 0;
  virtual HRESULT put_ChromaFormat(USHORT value) = 0;
  virtual HRESULT get_CodecId(ULONG* value) = 0;
  virtual HRESULT put_CodecId(ULONG value) = 0;
  virtual HRESULT get_CodecProfile(USHORT* value) = 0;
  virtual HRESULT put_CodecProfile(USHORT value) = 0;
  virtual HRESULT get_CodecLevel(USHORT* value) = 0;
  virtual HRESULT put_CodecLevel(USHORT value) = 0;
  virtual HRESULT get_NumThread(USHORT* value) = 0;
  virtual HRESULT put_NumThread(USHORT value) = 0;
  virtual HRESULT get_TargetUsage(USHORT* value) = 0;
  virtual HRESULT put_TargetUsage(USHORT value) = 0;
  virtual HRESULT get_GopPicSize(USHORT* value) = 0;
  virtual HRESULT put_GopPicSize(USHORT value) = 0;
  virtual HRESULT get_GopRefDist(USHORT* value) = 0;
  virtual HRESULT put_GopRefDist(USHORT value) = 0;
  virtual HRESULT get_GopOptFlag(USHORT* value) = 0;
  virtual HRESULT put_GopOptFlag(USHORT value) = 0;
  virtual HRESULT get_IdrInterval(USHORT* value) = 0;
  virtual HRESULT put_IdrInterval(USHORT value) = 0;
  virtual HRESULT get_RateControlMethod(USHORT* value) = 0;
  virtual HRESULT put_RateControlMethod(USHORT value) = 0;
  // Held apart from QPI although the two stand side by side; a put of one leaves the other as it
  // was. The same goes for BufferSizeInKB, QPP, MaxKbps and QPB below, whichever RateControlMethod
  // is set.
  virtual HRESULT get_InitialDelayInKB(USHORT* value) = 0;
  virtual HRESULT put_InitialDelayInKB(USHORT value) = 0;
  virtual HRESULT get_QPI(USHORT* value) = 0;
  virtual HRESULT put_QPI(USHORT value) = 0;
  virtual HRESULT get_BufferSizeInKB(USHORT* value) = 0;
  virtual HRESULT put_BufferSizeInKB(USHORT value) = 0;
  virtual HRESULT get_QPP(USHORT* value) = 0;
  virtual HRESULT put_QPP(USHORT value) = 0;
  // The USHORT limit matters most here: 65535 kbit/s, about 65.5 Mbit/s, is the largest rate that
  // can be expressed. The Bitrate of the shared video level is a LONG and has no such ceiling, so
  // a limit copied from it needs a check first.
  virtual HRESULT get_MaxKbps(USHORT* value) = 0;
  virtual HRESULT put_MaxKbps(USHORT value) = 0;
  virtual HRESULT get_QPB(USHORT* value) = 0;
  virtual HRESULT put_QPB(USHORT value) = 0;
  virtual HRESULT get_NumSlice(USHORT* value) = 0;
  virtual HRESULT put_NumSlice(USHORT value) = 0;
  virtual HRESULT get_NumRefFrame(USHORT* value) = 0;
  virtual HRESULT put_NumRefFrame(USHORT value) = 0;
  virtual HRESULT get_EncodedOrder(USHORT* value) = 0;
  virtual HRESULT put_EncodedOrder(USHORT value) = 0;
  virtual HRESULT get_DecodedOrder(USHORT* value) = 0;
  virtual HRESULT put_DecodedOrder(USHORT value) = 0;
  virtual HRESULT get_Protected(USHORT* value) = 0;
  virtual HRESULT put_Protected(USHORT value) = 0;
  virtual HRESULT get_IOPattern(USHORT* value) = 0;
  virtual HRESULT put_IOPattern(USHORT value) = 0;
  virtual HRESULT get_RateDistortionOpt(USHORT* value) = 0;
  virtual HRESULT put_RateDistortionOpt(USHORT value) = 0;
  virtual HRESULT get_MECostType(USHORT* value) = 0;
  virtual HRESULT put_MECostType(USHORT value) = 0;
  virtual HRESULT get_MESearchType(USHORT* value) = 0;
  virtual HRESULT put_MESearchType(USHORT value) = 0;
  // The two search window sizes are the signed 16-bit members of this interface, with a range of
  // -32768 to 32767. A value such as 40000, which fits the USHORT members, does not fit here.
  virtual HRESULT get_MVSearchWindowX(SHORT* value) = 0;
  virtual HRESULT put_MVSearchWindowX(SHORT value) = 0;
  virtual HRESULT get_MVSearchWindowY(SHORT* value) = 0;
  virtual HRESULT put_MVSearchWindowY(SHORT value) = 0;
  virtual HRESULT get_EndOfSequence(USHORT* value) = 0;
  virtual HRESULT put_EndOfSequence(USHORT value) = 0;
  virtual HRESULT get_FramePicture(USHORT* value) = 0;
  virtual HRESULT put_FramePicture(USHORT value) = 0;
  // A USHORT and not a VARIANT_BOOL, as are other on or off looking members around it. The nonzero
  // rule does not apply, so passing VARIANT_TRUE stores 65535 and not a plain yes.
  virtual HRESULT get_CAVLC(USHORT* value) = 0;
  virtual HRESULT put_CAVLC(USHORT value) = 0;
  virtual HRESULT get_RefPicListReordering(USHORT* value) = 0;
  virtual HRESULT put_RefPicListReordering(USHORT value) = 0;
  virtual HRESULT get_ResetRefList(USHORT* value) = 0;
  virtual HRESULT put_ResetRefList(USHORT value) = 0;
  virtual HRESULT get_IntraPredBlockSize(USHORT* value) = 0;
  virtual HRESULT put_IntraPredBlockSize(USHORT value) = 0;
  virtual HRESULT get_InterPredBlockSize(USHORT* value) = 0;
  virtual HRESULT put_InterPredBlockSize(USHORT value) = 0;
  virtual HRESULT get_MVPrecision(USHORT* value) = 0;
  virtual HRESULT put_MVPrecision(USHORT value) = 0;
  virtual HRESULT get_MaxDecFrameBuffering(USHORT* value) = 0;
  virtual HRESULT put_MaxDecFrameBuffering(USHORT value) = 0;
  virtual HRESULT get_AUDelimiter(USHORT* value) = 0;
  virtual HRESULT put_AUDelimiter(USHORT value) = 0;
  virtual HRESULT get_EndOfStream(USHORT* value) = 0;
  virtual HRESULT put_EndOfStream(USHORT value) = 0;
  virtual HRESULT get_PicTimingSEI(USHORT* value) = 0;
  virtual HRESULT put_PicTimingSEI(USHORT value) = 0;
  virtual HRESULT get_VuiNalHrdParameters(USHORT* value) = 0;
  virtual HRESULT put_VuiNalHrdParameters(USHORT value) = 0;
  virtual HRESULT get_NumExtParam(USHORT* value) = 0;
  virtual HRESULT put_NumExtParam(USHORT value) = 0;
  // The one VARIANT_BOOL of this interface: any nonzero value is stored as VARIANT_TRUE. The plain
  // H.264 settings have a member of the same name, but an H.264 source passes on only the shared
  // video values, so this flag has to be copied by hand.
  virtual HRESULT get_AppleCompatible(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_AppleCompatible(VARIANT_BOOL value) = 0;
  // Follows the usual byte-array rules with a plain array on the put. An H.264 source does not
  // supply these bytes through SetPropertiesByFormat, although its interface has an ExtraData of
  // its own.
  virtual HRESULT get_ExtraData(SAFEARRAY** value) = 0;
  virtual HRESULT put_ExtraData(SAFEARRAY* value) = 0;
};
// The numbers have many gaps, for instance from 120006 to 120018, so a position says nothing about
// a DISPID here. A new member needs a number that no entry uses, and existing entries keep theirs.
QX_DISPATCH_TABLE(IQXIntelMediaVideoFormat,
                  QX_PROP(AsyncDepth, 120003),
                  QX_PROP(FourCC, 120006),
                  QX_PROP(PicStruct, 120018),
                  QX_PROP(ChromaFormat, 120019),
                  QX_PROP(CodecId, 120021),
                  QX_PROP(CodecProfile, 120022),
                  QX_PROP(CodecLevel, 120023),
                  QX_PROP(NumThread, 120024),
                  QX_PROP(TargetUsage, 120025),
                  QX_PROP(GopPicSize, 120026),
                  QX_PROP(GopRefDist, 120027),
                  QX_PROP(GopOptFlag, 120028),
                  QX_PROP(IdrInterval, 120029),
                  QX_PROP(RateControlMethod, 120030),
                  QX_PROP(InitialDelayInKB, 120031),
                  QX_PROP(QPI, 120032),
                  QX_PROP(BufferSizeInKB, 120033),
                  QX_PROP(QPP, 120035),
                  QX_PROP(MaxKbps, 120036),
                  QX_PROP(QPB, 120037),
                  QX_PROP(NumSlice, 120038),
                  QX_PROP(NumRefFrame, 120039),
                  QX_PROP(EncodedOrder, 120040),
                  QX_PROP(DecodedOrder, 120041),
                  QX_PROP(Protected, 120043),
                  QX_PROP(IOPattern, 120044),
                  QX_PROP(RateDistortionOpt, 120048),
                  QX_PROP(MECostType, 120049),
                  QX_PROP(MESearchType, 120050),
                  QX_PROP(MVSearchWindowX, 120051),
                  QX_PROP(MVSearchWindowY, 120052),
                  QX_PROP(EndOfSequence, 120053),
                  QX_PROP(FramePicture, 120054),
                  QX_PROP(CAVLC, 120055),
                  QX_PROP(RefPicListReordering, 120057),
                  QX_PROP(ResetRefList, 120058),
                  QX_PROP(IntraPredBlockSize, 120060),
                  QX_PROP(InterPredBlockSize, 120061),
                  QX_PROP(MVPrecision, 120062),
                  QX_PROP(MaxDecFrameBuffering, 120063),
                  QX_PROP(AUDelimiter, 120064),
                  QX_PROP(EndOfStream, 120065),
                  QX_PROP(PicTimingSEI, 120066),
                  QX_PROP(VuiNalHrdParameters, 120067),
                  QX_PROP(NumExtParam, 120068),
                  QX_PROP(AppleCompatible, 120070),
                  QX_PROP(ExtraData, 120071));

// ---- audio ------------------------------------------------------------------------------------
// The shared audio properties. Puts store the value and then derive others from the format tag
// (a FormatTag put resets the extra data and sets BlockAlign and Bitrate for the tags it knows;
// SampleRate, Channels, SampleSize and BlockAlign puts recompute the bit rate of PCM-like tags,
// whose Bitrate put is ignored). ChannelsMask is a WAVEFORMATEXTENSIBLE speaker mask.
//
// GetFormatHeader builds the wave-format header of the settings (WAVEFORMATEX layout,
// little-endian, possibly extended) in a block from CoTaskMemAlloc; the caller owns it and frees
// it with CoTaskMemFree. A null Data gives S_FALSE; on any failure *Data is null and *Size 0.
// SetFormatHeader takes the settings from such a header of Size bytes; E_INVALIDARG, and nothing
// changes, when Size cannot hold the 18 bytes and the cbSize extension bytes the header declares.
// The ExtraData put takes a pointer to the caller's array pointer: a null pointer changes
// nothing, a null array leaves no extra data, otherwise the bytes of the one-byte-element array
// are copied (an array of wider elements is refused with E_INVALIDARG and changes nothing).
QX_INTERFACE(IQXAudioFormat, IQXMediaFormat, "A7879F80-A4C8-4907-84FB-C79BE09C7D87");
// Slots 13 to 32; the audio classes derived from it start at 33. Unlike the video puts, these act
// on each other, so order counts: FormatTag first, then rate, channels and sample size, then
// ExtraData, because a later FormatTag put would reset it. Alternatively SetFormatHeader takes
// everything from one header.
struct IQXAudioFormat : IQXMediaFormat {
  // A LONG although wave headers store the tag in 16 bits, so tags above 32767 stay positive: the
  // AAC tag 0xA106 reads as 41222, while a signed 16-bit variable would show -24314.
  virtual HRESULT get_FormatTag(LONG* value) = 0;
  virtual HRESULT put_FormatTag(LONG value) = 0;
  // For PCM the numbers have to agree. At 44100 Hz with 2 channels of 16 bits, one block is 2 * 16
  // / 8 = 4 bytes and a second of sound is 44100 * 4 = 176400 bytes. The bit rate follows by
  // itself for PCM-like tags, and for other tags the caller sets it.
  virtual HRESULT get_SampleRate(LONG* value) = 0;
  virtual HRESULT put_SampleRate(LONG value) = 0;
  // A put has an effect for compressed tags only. With a PCM-like tag the value is worked out from
  // the other settings, so read it back after the put if the tag may be one of those.
  virtual HRESULT get_Bitrate(LONG* value) = 0;
  virtual HRESULT put_Bitrate(LONG value) = 0;
  virtual HRESULT get_Channels(LONG* value) = 0;
  virtual HRESULT put_Channels(LONG value) = 0;
  virtual HRESULT get_SampleSize(LONG* value) = 0;
  virtual HRESULT put_SampleSize(LONG value) = 0;
  // In a wave header this is the size in bytes of the smallest unit that can be decoded. A
  // FormatTag put sets it anew for the tags it knows, so a value of the caller's own has to be put
  // afterwards.
  virtual HRESULT get_BlockAlign(LONG* value) = 0;
  virtual HRESULT put_BlockAlign(LONG value) = 0;
  // Read-only, so it cannot be restored by a put when settings are copied member by member.
  virtual HRESULT get_CompressRate(double* value) = 0;
  // One bit for each speaker: 0x3 is front left plus front right, and 0x3F is the usual 5.1
  // layout. The number of bits set should match Channels. The Ogg Vorbis class writes this value
  // on a Channels put, so there a mask of the caller's own goes in after the channel count.
  virtual HRESULT get_ChannelsMask(LONG* value) = 0;
  virtual HRESULT put_ChannelsMask(LONG value) = 0;
  virtual HRESULT get_CodecName(BSTR* value) = 0;
  // A plain header is 18 bytes; with extra data the size is 18 plus the value at bytes 16 and 17.
  // S_FALSE passes a SUCCEEDED test, so code that may pass a null Data must not take success as a
  // sign that it has a header.
  virtual HRESULT GetFormatHeader(BYTE** Data, LONG* Size) = 0;
  // The length is checked against the header's own claim. A cbSize of 22, as an extensible header
  // has, needs at least 18 + 22 = 40 bytes, so a Size of 30 is refused. A structure without the
  // two cbSize bytes, 16 bytes long, is refused as well. The pointer is read only during the
  // input, so the caller keeps its block.
  virtual HRESULT SetFormatHeader(const BYTE* Data, LONG Size) = 0;
  // These are the bytes behind the 18-byte header, without the header itself. The array is a new
  // one owned by the caller; GetFormatHeader is the way to get both parts in one block.
  virtual HRESULT get_ExtraData(SAFEARRAY** value) = 0;
  // Compressed formats often cannot be decoded without these bytes, so put them after FormatTag,
  // which clears them. A pointer to a null array removes them on purpose, while a null pointer is
  // the way to say that nothing should change.
  virtual HRESULT put_ExtraData(SAFEARRAY** value) = 0;
};
// CompressRate and CodecName are read-only entries. The number 101010 between CodecName and
// GetFormatHeader is not used.
QX_DISPATCH_TABLE(IQXAudioFormat,
                  QX_PROP(FormatTag, 101001),
                  QX_PROP(SampleRate, 101002),
                  QX_PROP(Bitrate, 101003),
                  QX_PROP(Channels, 101004),
                  QX_PROP(SampleSize, 101005),
                  QX_PROP(BlockAlign, 101006),
                  QX_GET(CompressRate, 101007),
                  QX_PROP(ChannelsMask, 101008),
                  QX_GET(CodecName, 101009),
                  QX_METHOD(GetFormatHeader, 101011, u"Data", u"Size"),
                  QX_METHOD(SetFormatHeader, 101012, u"Data", u"Size"),
                  QX_PROP(ExtraData, 101013));

// The named parameter "CodecName" (a string, set only) names the codec in place of the format tag.
QX_INTERFACE(IQXRMAudioFormat, IQXAudioFormat, "AAD6A7C6-3EF5-4173-9ADD-9F8DF7EBBB1D");
// Five pairs in slots 33 to 42. The codec can be named by its CodecName parameter, which is
// separate from the read-only CodecName property inherited from the audio level even though the
// two share a name; the first is set through SetAddParam and the second is read through its
// getter.
struct IQXRMAudioFormat : IQXAudioFormat {
  virtual HRESULT get_Flavor(LONG* value) = 0;
  virtual HRESULT put_Flavor(LONG value) = 0;
  virtual HRESULT get_Complexity(LONG* value) = 0;
  virtual HRESULT put_Complexity(LONG value) = 0;
  virtual HRESULT get_AudioMode(LONG* value) = 0;
  virtual HRESULT put_AudioMode(LONG value) = 0;
  virtual HRESULT get_CodecIndex(LONG* value) = 0;
  virtual HRESULT put_CodecIndex(LONG value) = 0;
  virtual HRESULT get_FormatIndex(LONG* value) = 0;
  virtual HRESULT put_FormatIndex(LONG value) = 0;
};
// Begins at 110000, so the fifth member, FormatIndex, has 110004. The named CodecName parameter
// has no entry because it goes through the SetAddParam method of the base.
QX_DISPATCH_TABLE(IQXRMAudioFormat,
                  QX_PROP(Flavor, 110000),
                  QX_PROP(Complexity, 110001),
                  QX_PROP(AudioMode, 110002),
                  QX_PROP(CodecIndex, 110003),
                  QX_PROP(FormatIndex, 110004));

// Windows Media audio: a list of concrete codec formats (80 PCM formats, then those of the
// Windows Media runtime when the machine has one). SampleRate, Channels, SampleSize, Bitrate and
// FormatTag act as filters (0: any) whose puts rebuild the profile list; ProfileNum selects an
// entry of it (clamped; -1 when the list is empty), and the selected entry supplies the values
// the gets report, the header and the extra data. The named parameter "QueryEnabled" (write
// only) switches the rebuilding off and on; switching it on rebuilds once.
QX_INTERFACE(IQXWMAAudioFormat, IQXAudioFormat, "AB5257BB-9D78-40E6-A5DF-BD20F9B205BF");
// What is put here need not be what is read back: a SampleRate put of 0 means any rate, and the
// get then reports the rate of the selected entry. To set several filters, switch QueryEnabled
// off, put them, and switch it on again; three filters then cost one rebuild and not three.
struct IQXWMAAudioFormat : IQXAudioFormat {
  // The length of the list that the present filters leave. It can change with each filter put
  // while rebuilding is on, so read it again after such a put and do not keep an old count for a
  // loop.
  virtual HRESULT get_ProfileCount(LONG* value) = 0;
  // Names the selected entry only, since it takes no index. To list all names a caller walks
  // ProfileNum through the list and reads this after each step, then puts the original selection
  // back.
  virtual HRESULT get_ProfileName(BSTR* value) = 0;
  // Because a number outside the list is clamped, a put succeeds with an entry the caller did not
  // ask for; read the value back to see which one is selected. Choose it after the filters, as an
  // index means nothing once the list behind it has been rebuilt.
  virtual HRESULT get_ProfileNum(LONG* value) = 0;
  virtual HRESULT put_ProfileNum(LONG value) = 0;
  // The selected entry's stream configuration for an encoder profile; null without a runtime.
  virtual HRESULT get_ProfileData(IUnknown** value) = 0;
};
// Three of the four entries are read-only, as the selection is made through ProfileNum and the
// rest follows from it. The filter properties are not listed because they are the inherited audio
// members.
QX_DISPATCH_TABLE(IQXWMAAudioFormat,
                  QX_GET(ProfileCount, 111001),
                  QX_GET(ProfileName, 111002),
                  QX_PROP(ProfileNum, 111003),
                  QX_GET(ProfileData, 111004));

// AAC encoder settings; the header is the one of tag 41222 (0xA106) with ProfileLevel at byte 24.
QX_INTERFACE(IQXMPEG4AudioFormat, IQXAudioFormat, "A47C86CD-492C-45B3-B65A-3B198C83206D");
// Slots 33 to 40 behind the shared audio members. The header type is fixed for this class, so code
// that looks for AAC compares the tag in the header with 41222.
struct IQXMPEG4AudioFormat : IQXAudioFormat {
  virtual HRESULT get_Quality(LONG* value) = 0;
  virtual HRESULT put_Quality(LONG value) = 0;
  virtual HRESULT get_BandWidth(LONG* value) = 0;
  virtual HRESULT put_BandWidth(LONG value) = 0;
  virtual HRESULT get_TNS(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_TNS(VARIANT_BOOL value) = 0;
  // Byte 24 of the header lies 6 bytes into the extension, which starts at byte 18. A reader must
  // therefore find a cbSize of at least 7 before it looks there.
  virtual HRESULT get_ProfileLevel(LONG* value) = 0;
  virtual HRESULT put_ProfileLevel(LONG value) = 0;
};
QX_DISPATCH_TABLE(IQXMPEG4AudioFormat,
                  QX_PROP(Quality, 112001),
                  QX_PROP(BandWidth, 112002),
                  QX_PROP(TNS, 112003),
                  QX_PROP(ProfileLevel, 112004));

// MP3 encoder settings; the header is always an MPEG layer-3 one (tag 85). A Preset put of
// 1..11 (and 12..100 or above 105: a reset) or an AltPreset put of n (preset 100 + n) sets
// many values at once; values of 0 or below change nothing.
QX_INTERFACE(IQXMPEG3AudioFormat, IQXAudioFormat, "ABF215D8-5DD3-4EBF-B185-DC90F4FFF824");
// Slots 33 to 74 hold 21 pairs. Preset and AltPreset overwrite many of the others, so they come
// first and individual changes after them; the reverse order loses the changes. Tag 85 is 0x55 in
// the header.
struct IQXMPEG3AudioFormat : IQXAudioFormat {
  // The value is a selector with gaps in its meaning: 5 chooses a preset, 50 and 106 bring a
  // reset, and 0 or -1 leave everything as it was. A caller that wants no preset therefore passes
  // 0 and not some large number.
  virtual HRESULT get_Preset(LONG* value) = 0;
  virtual HRESULT put_Preset(LONG value) = 0;
  // The offset of 100 is added by the class: a put of 3 acts as preset 103. A put of 6 becomes
  // 106, which lies above 105 and so causes a reset, and a put of 0 does nothing, although 100 as
  // a Preset put would reset.
  virtual HRESULT get_AltPreset(LONG* value) = 0;
  virtual HRESULT put_AltPreset(LONG value) = 0;
  // The VBR and ABR rates and the Bitrate of the audio level are three separate settings, and
  // VBRCodingMethod goes with them. After a preset, read them back before changing one, since the
  // preset may have set them.
  virtual HRESULT get_VBRBitrate(LONG* value) = 0;
  virtual HRESULT put_VBRBitrate(LONG value) = 0;
  virtual HRESULT get_VBRQuality(LONG* value) = 0;
  virtual HRESULT put_VBRQuality(LONG value) = 0;
  virtual HRESULT get_VBRCodingMethod(LONG* value) = 0;
  virtual HRESULT put_VBRCodingMethod(LONG value) = 0;
  virtual HRESULT get_ABRBitrate(LONG* value) = 0;
  virtual HRESULT put_ABRBitrate(LONG value) = 0;
  virtual HRESULT get_TypeStereo(LONG* value) = 0;
  virtual HRESULT put_TypeStereo(LONG value) = 0;
  virtual HRESULT get_Quality(LONG* value) = 0;
  virtual HRESULT put_Quality(LONG value) = 0;
  virtual HRESULT get_WritingVBRHeader(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_WritingVBRHeader(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BitReservoir(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BitReservoir(VARIANT_BOOL value) = 0;
  virtual HRESULT get_BlockTypeControl(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_BlockTypeControl(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ShortBlocks(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ShortBlocks(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Emphasis(LONG* value) = 0;
  virtual HRESULT put_Emphasis(LONG value) = 0;
  virtual HRESULT get_StrictISOCompliance(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_StrictISOCompliance(VARIANT_BOOL value) = 0;
  virtual HRESULT get_StrictlyEnforceMinBitrate(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_StrictlyEnforceMinBitrate(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ATHControlMode(LONG* value) = 0;
  virtual HRESULT put_ATHControlMode(LONG value) = 0;
  // The two filter frequencies and their two widths are separate values. A change to one after a
  // preset leaves the preset's other three in place, so review them together.
  virtual HRESULT get_LowPassFrequency(LONG* value) = 0;
  virtual HRESULT put_LowPassFrequency(LONG value) = 0;
  virtual HRESULT get_HighPassFrequency(LONG* value) = 0;
  virtual HRESULT put_HighPassFrequency(LONG value) = 0;
  virtual HRESULT get_LowPassWidth(LONG* value) = 0;
  virtual HRESULT put_LowPassWidth(LONG value) = 0;
  virtual HRESULT get_HighPassWidth(LONG* value) = 0;
  virtual HRESULT put_HighPassWidth(LONG value) = 0;
  virtual HRESULT get_ErrorProtection(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ErrorProtection(VARIANT_BOOL value) = 0;
};
// The numbers jump from 113006 to 113010 and from 113027 to 113029. Members are found by their
// number in this table, so an insertion in the struct must not lead to a renumbering here.
QX_DISPATCH_TABLE(IQXMPEG3AudioFormat,
                  QX_PROP(Preset, 113005),
                  QX_PROP(AltPreset, 113006),
                  QX_PROP(VBRBitrate, 113010),
                  QX_PROP(VBRQuality, 113011),
                  QX_PROP(VBRCodingMethod, 113012),
                  QX_PROP(ABRBitrate, 113013),
                  QX_PROP(TypeStereo, 113014),
                  QX_PROP(Quality, 113015),
                  QX_PROP(WritingVBRHeader, 113016),
                  QX_PROP(BitReservoir, 113017),
                  QX_PROP(BlockTypeControl, 113018),
                  QX_PROP(ShortBlocks, 113019),
                  QX_PROP(Emphasis, 113020),
                  QX_PROP(StrictISOCompliance, 113021),
                  QX_PROP(StrictlyEnforceMinBitrate, 113022),
                  QX_PROP(ATHControlMode, 113023),
                  QX_PROP(LowPassFrequency, 113024),
                  QX_PROP(HighPassFrequency, 113025),
                  QX_PROP(LowPassWidth, 113026),
                  QX_PROP(HighPassWidth, 113027),
                  QX_PROP(ErrorProtection, 113029));

// Ogg Vorbis encoder settings; a Channels put also sets the speaker mask of the Vorbis channel
// order for that count, and the header is the one of tag 26447.
QX_INTERFACE(IQXOggVorbisAudioFormat, IQXAudioFormat, "A5EBA440-9382-4FCE-8146-8607D9C625CA");
// Slots 33 to 46. A mask put before Channels is lost, because the Channels put writes the one that
// fits the Vorbis order for that count. The tag 26447 is 0x674F, whose bytes in a little-endian
// header are 4F 67, the letters "Og".
struct IQXOggVorbisAudioFormat : IQXAudioFormat {
  // The two limits stand beside the Bitrate of the audio level. They are three separate members,
  // so a caller that moves the middle value checks that it still lies between the limits.
  virtual HRESULT get_MinBitrate(LONG* value) = 0;
  virtual HRESULT put_MinBitrate(LONG value) = 0;
  virtual HRESULT get_MaxBitrate(LONG* value) = 0;
  virtual HRESULT put_MaxBitrate(LONG value) = 0;
  virtual HRESULT get_Quality(LONG* value) = 0;
  virtual HRESULT put_Quality(LONG value) = 0;
  virtual HRESULT get_VBRCodingMode(LONG* value) = 0;
  virtual HRESULT put_VBRCodingMode(LONG value) = 0;
  virtual HRESULT get_LowPassFrequency(LONG* value) = 0;
  virtual HRESULT put_LowPassFrequency(LONG value) = 0;
  // This and ScaleFactor are doubles, while the other members of this interface are whole numbers.
  virtual HRESULT get_ImpulseNoiseTune(double* value) = 0;
  virtual HRESULT put_ImpulseNoiseTune(double value) = 0;
  virtual HRESULT get_ScaleFactor(double* value) = 0;
  virtual HRESULT put_ScaleFactor(double value) = 0;
};
// The first four members run from 116000 to 116003 and the other three from 116010 to 116012.
QX_DISPATCH_TABLE(IQXOggVorbisAudioFormat,
                  QX_PROP(MinBitrate, 116000),
                  QX_PROP(MaxBitrate, 116001),
                  QX_PROP(Quality, 116002),
                  QX_PROP(VBRCodingMode, 116003),
                  QX_PROP(LowPassFrequency, 116010),
                  QX_PROP(ImpulseNoiseTune, 116011),
                  QX_PROP(ScaleFactor, 116012));

// ---- sub-picture ------------------------------------------------------------------------------
// Buffer: any object that the creator of the stream attaches; the format holds one reference
// to it and hands it on. It does not travel through the settings XML.
QX_INTERFACE(IQXSubPictureFormat, IQXMediaFormat, "A145BF83-7F69-4B44-8A31-3679C17B3DFD");
// Two members in slots 13 and 14, directly behind the base. The sub-picture settings derive
// neither from the video nor from the audio level, so a query for Width or FormatTag on such an
// object has no interface to go to.
struct IQXSubPictureFormat : IQXMediaFormat {
  // The object handed out carries a reference for the caller, which the caller releases. It is the
  // attached object itself and not a copy, so a change made through it is seen by everyone who
  // holds it.
  virtual HRESULT get_Buffer(IUnknown** value) = 0;
  // The settings hold their own reference, so the caller may release its pointer after the put. A
  // settings object loaded from XML comes without the buffer, and whoever loads it has to attach
  // one again.
  virtual HRESULT put_Buffer(IUnknown* value) = 0;
};
// MediaType and the named parameters are reached through the base table; Buffer is the one
// property this interface adds.
QX_DISPATCH_TABLE(IQXSubPictureFormat, QX_PROP(Buffer, 118001));

// ---- the serialiser ---------------------------------------------------------------------------
// SaveToXML writes a format object as one element named XMLNodeName holding its "CLSID" and its
// settings XML; LoadFromXML creates an object of the stored class with the stored settings
// (S_FALSE and no object when the text, the identifier or the class is not usable).
QX_INTERFACE(IQXMediaFormatSerialize, IDispatch, "AF55D9B8-CCFD-47D6-99FD-235217C5C5D5");
// Works on any settings object through IUnknown, so it needs no knowledge of the single classes.
// The path is symmetric: SaveToXML records which class to create and its XMLSetting text, and
// LoadFromXML creates that class and gives it the text back.
struct IQXMediaFormatSerialize : IDispatch {
  // The element name is the caller's choice, which allows several saved objects side by side in
  // one larger document. The resulting text belongs to the caller. What does not travel in the
  // settings XML is lost on the way, such as the Buffer of a sub-picture format.
  virtual HRESULT SaveToXML(IUnknown* pUnknown, BSTR XMLNodeName, BSTR* pXML) = 0;
  // A failed load is reported with S_FALSE, which is a success code, so test for S_OK or for a
  // non-null object before using it. The object comes back as IUnknown with a reference for the
  // caller, who queries for the interface of the stored class.
  virtual HRESULT LoadFromXML(BSTR XML, IUnknown** ppUnknown) = 0;
};
// The serialiser serves IDispatch by rules of its own: a name table of member and parameter
// names, the call checked before the member is looked up, the member's status handed back. It
// has no property, so a property-put marker among the named arguments is a position outside
// the arguments (DISP_E_PARAMNOTFOUND).
inline constexpr qxcom::DispatchRules kQXMediaFormatSerializeDispatch{
    .nameTable = true,
    .checkCallFirst = true,
    .memberStatus = true,
};
// Uses the table form that takes a rules object, so the constant has to be defined before this
// line. With the plain form used by the format interfaces the three flags set in it would not be
// given for this interface. The two methods have fixed numbers and parameter names, and late-bound
// callers may pass arguments by those names.
QX_DISPATCH_TABLE_RULES(IQXMediaFormatSerialize, kQXMediaFormatSerializeDispatch,
                  QX_METHOD(SaveToXML, 190001, u"pUnknown", u"XMLNodeName", u"pXML"),
                  QX_METHOD(LoadFromXML, 190002, u"XML", u"ppUnknown"));
