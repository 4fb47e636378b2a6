#pragma once
// Framekit: media samples, frame transforms and the image resampler.
// Class and interface identifiers and the sample interfaces shared by every component.
#include "qxcom/com.h"

inline constexpr GUID LIBID_Framekit = qxcom::MakeGuid("{A0A0AAE5-06FE-4ABC-A9F1-26BFFEE2A11F}");

inline constexpr CLSID CLSID_CQXMediaData = qxcom::MakeGuid("{A42B5713-0AA8-4D89-87CC-0AE636F381E9}");
inline constexpr CLSID CLSID_CQXAudioData = qxcom::MakeGuid("{AAC2E3B2-9B92-4006-AC78-A1A376F1A212}");
inline constexpr CLSID CLSID_CQXAudioDataEx = qxcom::MakeGuid("{A81B5438-55CF-4BBB-82C7-F20BA8F032B3}");
inline constexpr CLSID CLSID_CQXPacketsAudioData = qxcom::MakeGuid("{A3191873-1C10-43BA-B13D-0B827F2CF116}");
inline constexpr CLSID CLSID_CQXAudioBuffer = qxcom::MakeGuid("{AF8D7AC7-C05E-4986-9C31-DFEF2B7298CC}");
inline constexpr CLSID CLSID_CQXUncompressedVideoFrame = qxcom::MakeGuid("{FA742621-AE1E-41BA-B577-4A1F3D1B3417}");
inline constexpr CLSID CLSID_CQXCompressedVideoFrame = qxcom::MakeGuid("{A1775B10-FD1E-448D-A5AB-68F1BCDDF4EB}");
inline constexpr CLSID CLSID_CQXSubtitleData = qxcom::MakeGuid("{AE4433F7-1D47-49EB-AA85-402B7EF50432}");
inline constexpr CLSID CLSID_CQXDVDSubpictureFrame = qxcom::MakeGuid("{A97B1CB0-AEB6-41BB-8CFB-74AEC476ECC5}");
inline constexpr CLSID CLSID_CQXExtraData = qxcom::MakeGuid("{A74EA295-730D-4132-A830-9C71ED225496}");
inline constexpr CLSID CLSID_CQXVideoFrameTransform = qxcom::MakeGuid("{A093D454-88E3-44B2-84DC-F4270861298D}");
inline constexpr CLSID CLSID_CQXVideoFramePainter = qxcom::MakeGuid("{AFACD890-DDCB-4432-921E-E46BDA97DE02}");
inline constexpr CLSID CLSID_CQXVideoFrameColorTransform = qxcom::MakeGuid("{AF993343-4C1A-4A1B-BCE4-B87EA40E3A00}");

// Values of IQXMediaData::MediaType.
enum QXMediaTypeCode : LONG {
  QX_MEDIA_DATA = 0,
  QX_MEDIA_AUDIO = 100,
  QX_MEDIA_VIDEO_UNCOMPRESSED = 201,
  QX_MEDIA_VIDEO_COMPRESSED = 202,
  QX_MEDIA_DVD_SUBPICTURE = 300,
  QX_MEDIA_SUBTITLE = 350,
};

// Values of CreateDuplicate's DublicateType.
enum QXDuplicateType : LONG {
  QX_DUPLICATE_NO_BUFFER = 0,  // any value but the two below
  QX_DUPLICATE_SHARE_BUFFER = 1,
  QX_DUPLICATE_COPY_BUFFER = 2,
};

// Base interface of every sample. Time stamps and durations are milliseconds; each has its own
// presence flag that only writing the value sets.
QX_INTERFACE(IQXMediaData, IDispatch, "A04D2557-D06D-406C-BA7D-27657B1F788C");
struct IQXMediaData : IDispatch {
  virtual HRESULT get_MediaType(LONG* value) = 0;
  virtual HRESULT CreateDuplicate(LONG DublicateType, IQXMediaData** duplicate) = 0;
  virtual HRESULT AllocateBuffer(LONG BufferSize) = 0;
  virtual HRESULT get_Buffer(BYTE** value) = 0;
  virtual HRESULT get_BufferSize(LONG* value) = 0;
  virtual HRESULT get_DataSize(LONG* value) = 0;
  virtual HRESULT put_DataSize(LONG value) = 0;
  virtual HRESULT get_IsDiscontinuity(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_IsDiscontinuity(VARIANT_BOOL value) = 0;
  virtual HRESULT get_IsTimeStampExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_TimeStamp(double* value) = 0;
  virtual HRESULT put_TimeStamp(double value) = 0;
  virtual HRESULT get_IsDurationExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_Duration(double* value) = 0;
  virtual HRESULT put_Duration(double value) = 0;
  virtual HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) = 0;
  virtual HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) = 0;
};
QX_DISPATCH_TABLE(IQXMediaData,
                  QX_GET(MediaType, 0x30d41),
                  QX_METHOD(CreateDuplicate, 0x30d42, u"DublicateType", u"Duplicate"),
                  QX_METHOD(AllocateBuffer, 0x30d43, u"BufferSize"),
                  QX_GET(Buffer, 0x30d44),
                  QX_GET(BufferSize, 0x30d45),
                  QX_GET(DataSize, 0x30d46),
                  QX_PUT(DataSize, 0x30d46),
                  QX_GET(IsDiscontinuity, 0x30d47),
                  QX_PUT(IsDiscontinuity, 0x30d47),
                  QX_GET(IsTimeStampExist, 0x30d48),
                  QX_GET(TimeStamp, 0x30d49),
                  QX_PUT(TimeStamp, 0x30d49),
                  QX_GET(IsDurationExist, 0x30d4a),
                  QX_GET(Duration, 0x30d4b),
                  QX_PUT(Duration, 0x30d4b),
                  QX_METHOD(SetAddParam, 0x30d4c, u"ParamName", u"ParamValue"),
                  QX_METHOD(GetAddParam, 0x30d4d, u"ParamName", u"ParamValue"));
