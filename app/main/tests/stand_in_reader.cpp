// A stand-in video-file reader for the source object's tests, registered under the reader's
// class identifier in a test's own registry. Each object plays what the test sets through
// SetAddParam (32-bit integers): "OpenResult" and "ReopenResult" (what the first and the later
// OpenFile answer), "FileType", "NoVideoFormat", "AudioTracks", "SampleRate", "Channels",
// "AudioNotAFormat" (the audio format answers no IQXAudioFormat), "NoFormatAfterSwitch",
// "Indexed" (the Windows Media inner reader's answer), "RegionMask" (the DVD inner reader's),
// "TSSize" (given back as a 64-bit integer). GetAddParam also reports "Opens" and
// "IndexingSwitchedOn".
#include <map>
#include <string>

#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qxcom/server.h"

namespace {

using qxcom::ComPtr;

// State shared between one reader and the inner objects it hands out: the parameters a test has
// set, plus what the code under test has done so far (opens, indexing switched on, audio track
// chosen).
struct Script {
  std::map<std::u16string, LONG> values;
  // A name that was never set yields the fallback, while one set to 0 yields 0. The two differ
  // wherever the fallback isn't 0, as with "Indexed" or "AudioTracks".
  LONG Get(const char16_t* name, LONG fallback = 0) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
  int opens = 0;
  bool indexingOn = false;
  LONG audioTrack = 0;
};

// One object answers for both inner readers, so whichever of the two interfaces the caller queries
// for is found.
class CInner : public qxcom::ComClass<CInner, qxcom::Dual<IWMVFile3>, qxcom::Dual<IDVDFile3>> {
 public:
  static constexpr const CLSID& kClsid = GUID_NULL;
  static constexpr const char16_t* kName = u"StandInInner";
  // Borrowed from the reader that made this object and set right after creation. The getters
  // dereference it unchecked, so the reader must outlive its inner objects.
  Script* script = nullptr;
  // Reads as on unless the test sets "Indexed" to 0. From then on it follows the last
  // put_IndexingEnabled, so a caller that switches indexing on sees the change.
  HRESULT get_IndexingEnabled(VARIANT_BOOL* v) override {
    *v = script->Get(u"Indexed", 1) || script->indexingOn ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_IndexingEnabled(VARIANT_BOOL v) override {
    script->indexingOn = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_DVDRegionMask(LONG* v) override { return *v = script->Get(u"RegionMask"), S_OK; }
  HRESULT get_audioLanguageCode(LONG* v) override { return *v = 0, S_OK; }
};

class CStandInVideoFile3 : public qxcom::ComClass<CStandInVideoFile3, qxcom::Dual<IVideoFile3>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CVideoFile3;
  static constexpr const char16_t* kName = u"CVideoFile3";

  HRESULT SetAddParam(BSTR name, VARIANT value) override {
    // Only VT_I4 is taken, because Script holds plain LONGs. The name isn't checked, so a misspelt
    // one is stored and has no effect.
    if (value.vt != VT_I4) return E_INVALIDARG;
    script_.values[std::u16string(qxcom::View(name))] = value.lVal;
    return S_OK;
  }
  HRESULT GetAddParam(BSTR name, VARIANT* value) override {
    const std::u16string_view n = qxcom::View(name);
    VariantInit(value);
    if (n == u"TSSize") {
      value->vt = VT_I8;
      // Widened before multiplying, so the product can pass the 32-bit range: a "TSSize" of
      // 3000000 comes back as 3000000000.
      value->llVal = static_cast<LONGLONG>(script_.Get(u"TSSize")) * 1000;
    } else if (n == u"Opens") {
      value->vt = VT_I4;
      value->lVal = script_.opens;
    } else if (n == u"IndexingSwitchedOn") {
      value->vt = VT_I4;
      value->lVal = script_.indexingOn ? 1 : 0;
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  HRESULT OpenFile(BSTR) override {
    // The post-increment counts failed opens too, so after a first open that fails the next one
    // already answers "ReopenResult".
    const HRESULT r = script_.opens++ == 0 ? script_.Get(u"OpenResult", S_OK) : script_.Get(u"ReopenResult", S_OK);
    // Only S_OK itself counts as open. S_FALSE, though a success code, leaves get_Status at 0.
    open_ = r == S_OK;
    return r;
  }
  // The open count and the chosen audio track survive closing, so an open after this is still a
  // reopening.
  HRESULT CloseFile() override {
    open_ = false;
    return S_OK;
  }
  HRESULT get_Status(LONG* v) override { return *v = open_ ? 1 : 0, S_OK; }
  HRESULT get_VideoFileType(LONG* v) override { return *v = script_.Get(u"FileType", QX_FILE_QUICKTIME), S_OK; }
  HRESULT get_videoFormat(IUnknown** v) override {
    *v = nullptr;
    // The missing format is reported as success with a null pointer, so callers must check the
    // pointer as well as the result.
    if (script_.Get(u"NoVideoFormat")) return S_OK;
    ComPtr<IQXVideoFormat> f;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &f))) return E_FAIL;
    f->put_Width(320);
    f->put_Height(240);
    f->put_FrameRate(25);
    // QueryInterface takes the caller's own reference, so the object lives on when the local
    // ComPtr releases its one.
    return f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(v));
  }
  HRESULT get_audioFormat(IUnknown** v) override {
    *v = nullptr;
    // Track 0 still has its format. With "AudioTracks" at 2, switching to track 1 makes this
    // return null with S_OK, and switching back to 0 restores the format.
    if (script_.audioTrack != 0 && script_.Get(u"NoFormatAfterSwitch")) return S_OK;
    // A video format goes out as a plain IUnknown, so the call succeeds and the failure only shows
    // when the caller queries for the audio interface.
    if (script_.Get(u"AudioNotAFormat")) {
      ComPtr<IQXVideoFormat> wrong;
      if (FAILED(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &wrong))) return E_FAIL;
      return wrong->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(v));
    }
    ComPtr<IQXAudioFormat> f;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXMPEG4AudioFormat, &f))) return E_FAIL;
    f->put_SampleRate(script_.Get(u"SampleRate"));
    f->put_Channels(script_.Get(u"Channels"));
    return f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(v));
  }
  HRESULT get_audioTracksCount(LONG* v) override { return *v = script_.Get(u"AudioTracks", 1), S_OK; }
  HRESULT get_videoTracksCount(LONG* v) override { return *v = 1, S_OK; }
  HRESULT get_audioTrackNumber(LONG* v) override { return *v = script_.audioTrack, S_OK; }
  HRESULT put_audioTrackNumber(LONG v) override {
    // Tracks count from 0: with "AudioTracks" at 2, 0 and 1 are accepted and 2 is refused. The
    // refusal is S_FALSE, which FAILED() doesn't catch, and the current track stays as it was.
    if (v < 0 || v >= script_.Get(u"AudioTracks", 1)) return S_FALSE;
    script_.audioTrack = v;
    return S_OK;
  }
  // Each call makes a new inner object, but all of them point at the same script_, so indexing
  // switched on through one is seen through the next and by GetAddParam.
  HRESULT GetInternalInterface(IUnknown** v) override {
    auto inner = qxcom::MakeObject<CInner>();
    inner->script = &script_;
    return inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(v));
  }
  HRESULT get_SeekEnabled(VARIANT_BOOL* v) override { return *v = VARIANT_TRUE, S_OK; }
  HRESULT get_videoDuration(double* v) override { return *v = 4000, S_OK; }
  HRESULT get_audioDuration(double* v) override { return *v = 4000, S_OK; }
  // Fixed, whatever "FileType" says; that parameter only changes get_VideoFileType.
  HRESULT GetFileType(BSTR, LONG* v) override { return *v = QX_FILE_QUICKTIME, S_OK; }

  // Nothing else is asked of the reader here.
  HRESULT ReadVideo(IUnknown**) override { return E_NOTIMPL; }
  HRESULT ReadAudio(double, IUnknown**) override { return E_NOTIMPL; }
  HRESULT ReadAudioSamples(LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_SeekMode(LONG*) override { return E_NOTIMPL; }
  HRESULT put_SeekMode(LONG) override { return E_NOTIMPL; }
  // Accepted without moving anything: both current times stay at 0.
  HRESULT Seek(double) override { return S_OK; }
  HRESULT SkipVideo(double) override { return E_NOTIMPL; }
  HRESULT SkipAudio(double) override { return E_NOTIMPL; }
  HRESULT get_videoCurrentTime(double* v) override { return *v = 0, S_OK; }
  HRESULT get_audioCurrentTime(double* v) override { return *v = 0, S_OK; }
  HRESULT get_videoTrackNumber(LONG* v) override { return *v = 0, S_OK; }
  HRESULT put_videoTrackNumber(LONG) override { return E_NOTIMPL; }
  HRESULT get_availableVideoFormatsCount(LONG*) override { return E_NOTIMPL; }
  HRESULT get_availableVideoFormat(LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_availableAudioFormatsCount(LONG*) override { return E_NOTIMPL; }
  HRESULT get_availableAudioFormat(LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT put_VideoFileType(LONG) override { return E_NOTIMPL; }

 private:
  Script script_;
  bool open_ = false;
};

// The class identifier is the reader's own, while the program identifiers carry a prefix of their
// own.
const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CStandInVideoFile3>("CVideoFile3", "SourceTest.VideoFile3.1", "SourceTest.VideoFile3"),
};
constexpr GUID kLibId = qxcom::MakeGuid("{3E5B7A21-9C4D-4F60-8B1E-2A7C9D4E6F58}");
const qxcom::ServerInfo kServer{"SourceTestReader", "Source test reader", kLibId, kLibId, 1, 0, 1033, kClasses};

}  // namespace

QX_COM_SERVER(kServer)
