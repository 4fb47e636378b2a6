// A stand-in video-file reader for the informer's tests, registered under the reader's class
// identifier in a test's own registry. It offers Formatdesk objects for the two Flash types
// and counts how often its file type is switched; GetAddParam("Switches") reports the count
// (shared by every object of the library), SetAddParam("ResetCount") sets it back to 0.
#include <atomic>

#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qxcom/server.h"

namespace {

std::atomic<LONG> g_switches{0};

// The first character goes into the lowest byte: "FLV1" is 46 4C 56 31 in hex and gives
// 0x31564C46. The array reference of length 5 accepts four characters and the terminator, so a
// shorter or longer literal does not compile.
constexpr ULONG FourCC(const char (&s)[5]) {
  return static_cast<ULONG>(s[0]) | static_cast<ULONG>(s[1]) << 8 | static_cast<ULONG>(s[2]) << 16 |
         static_cast<ULONG>(s[3]) << 24;
}

// Also serves the audio list, so both lists have the same length: one entry for type 7, two for
// type 10, none for other types.
LONG VideoCount(LONG type) { return type == 7 ? 1 : type == 10 ? 2 : 0; }

// What an object offers depends on the file type last set on it, so a caller sets the type before
// asking for counts or formats. The type belongs to the object, while the switch count is common
// to them.
class CFakeVideoFile3 : public qxcom::ComClass<CFakeVideoFile3, qxcom::Dual<IVideoFile3>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CVideoFile3;
  static constexpr const char16_t* kName = u"CVideoFile3";

  // File type 3 stands for one the reader takes but cannot count the formats of.
  HRESULT get_availableVideoFormatsCount(LONG* value) override { return type_ == 3 ? E_FAIL : Out(value, VideoCount(type_)); }
  HRESULT get_availableAudioFormatsCount(LONG* value) override { return type_ == 3 ? E_FAIL : Out(value, VideoCount(type_)); }
  HRESULT get_availableVideoFormat(LONG index, IUnknown** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    // S_FALSE passes a SUCCEEDED test, so a caller has to look at the pointer, already set to null
    // above, to notice an index outside the list.
    if (index < 0 || index >= VideoCount(type_)) return S_FALSE;
    // Index 1 exists only for type 10, so type 7 offers just the H.263 format.
    const bool h264 = index == 1;
    qxcom::ComPtr<IQXVideoFormat> f;
    // A new object for each call, so changing the width of one returned format does not affect the
    // next one asked for.
    if (FAILED(qxcom::CreateInstance(h264 ? CLSID_CQXH264VideoFormat : CLSID_CQXH263VideoFormat, &f))) return E_FAIL;
    f->put_fccHandler(h264 ? FourCC("H264") : FourCC("FLV1"));
    f->put_InternalCodecType(h264 ? 8 : 270);
    // Type 7 comes with a 320 x 240 picture, type 10 with 0 x 0, which lets a test see which type
    // a format was taken from.
    f->put_Width(type_ == 7 ? 320 : 0);
    f->put_Height(type_ == 7 ? 240 : 0);
    f->put_Bitrate(h264 ? 700000 : 800000);
    // QueryInterface adds the caller's reference; the one held by f is released on return.
    return f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(value));
  }
  HRESULT get_availableAudioFormat(LONG index, IUnknown** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (index < 0 || index >= VideoCount(type_)) return S_FALSE;
    qxcom::ComPtr<IUnknown> f;
    if (FAILED(qxcom::CreateInstance(index == 1 ? CLSID_CQXMPEG4AudioFormat : CLSID_CQXMPEG3AudioFormat, &f)))
      return E_FAIL;
    *value = f.Detach();
    return S_OK;
  }
  HRESULT get_VideoFileType(LONG* value) override { return Out(value, type_); }
  HRESULT put_VideoFileType(LONG value) override {
    // Counts calls, not changes: setting type 7 twice adds 2. A test can therefore tell whether
    // the caller skipped a switch that was not needed.
    ++g_switches;
    type_ = value;
    return S_OK;
  }
  HRESULT GetAddParam(BSTR name, VARIANT* value) override {
    if (!value || qxcom::View(name) != u"Switches") return E_INVALIDARG;
    // The fields are written without clearing the variant first, so value is a pure out argument
    // and must not own a string or object on entry.
    value->vt = VT_I4;
    value->lVal = g_switches;
    return S_OK;
  }
  // Only the name matters; the value passed with it is ignored.
  HRESULT SetAddParam(BSTR name, VARIANT) override {
    if (qxcom::View(name) != u"ResetCount") return E_INVALIDARG;
    g_switches = 0;
    return S_OK;
  }

  // Nothing else is asked of the reader here.
  HRESULT get_Status(LONG*) override { return E_NOTIMPL; }
  HRESULT OpenFile(BSTR) override { return E_NOTIMPL; }
  HRESULT CloseFile() override { return E_NOTIMPL; }
  HRESULT ReadVideo(IUnknown**) override { return E_NOTIMPL; }
  HRESULT ReadAudio(double, IUnknown**) override { return E_NOTIMPL; }
  HRESULT ReadAudioSamples(LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_SeekEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_SeekMode(LONG*) override { return E_NOTIMPL; }
  HRESULT put_SeekMode(LONG) override { return E_NOTIMPL; }
  HRESULT Seek(double) override { return E_NOTIMPL; }
  HRESULT SkipVideo(double) override { return E_NOTIMPL; }
  HRESULT SkipAudio(double) override { return E_NOTIMPL; }
  HRESULT get_videoFormat(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_audioFormat(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_videoCurrentTime(double*) override { return E_NOTIMPL; }
  HRESULT get_audioCurrentTime(double*) override { return E_NOTIMPL; }
  HRESULT get_videoDuration(double*) override { return E_NOTIMPL; }
  HRESULT get_audioDuration(double*) override { return E_NOTIMPL; }
  HRESULT get_videoTracksCount(LONG*) override { return E_NOTIMPL; }
  HRESULT get_audioTracksCount(LONG*) override { return E_NOTIMPL; }
  HRESULT get_videoTrackNumber(LONG*) override { return E_NOTIMPL; }
  HRESULT put_videoTrackNumber(LONG) override { return E_NOTIMPL; }
  HRESULT get_audioTrackNumber(LONG*) override { return E_NOTIMPL; }
  HRESULT put_audioTrackNumber(LONG) override { return E_NOTIMPL; }
  HRESULT GetInternalInterface(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetFileType(BSTR, LONG*) override { return E_NOTIMPL; }

 private:
  static HRESULT Out(LONG* to, LONG value) {
    if (!to) return E_POINTER;
    *to = value;
    return S_OK;
  }
  // Starts at 0, a type without formats, so a new object offers nothing until put_VideoFileType is
  // called.
  LONG type_ = 0;
};

const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CFakeVideoFile3>("CVideoFile3", "ProfilesTest.VideoFile3.1", "ProfilesTest.VideoFile3"),
};
constexpr GUID kLibId = qxcom::MakeGuid("{6B0C1E52-3F7D-4A8E-9C21-5D4E8F7A9B13}");
const qxcom::ServerInfo kServer{"ProfilesTestReader", "Profiles test reader", kLibId, kLibId, 1, 0, 1033, kClasses};

}  // namespace

QX_COM_SERVER(kServer)
