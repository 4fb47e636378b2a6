/*
 * Implements the profile classes, which carry descriptive texts plus a video and an audio format
 * object and convert them to and from a "profile" element. XMLProfile supplies the load and save
 * sequence and the text attributes; AVProfile adds the COM formats, which pass through a
 * serializer as nested XML; SWFProfile adds a restricted file type. The property accessors work
 * directly on the held format objects. Switching formats or making one for output works on a
 * duplicate, so the format it came from stays unchanged.
 */
#include "orb/profiles.h"

#include <cmath>
#include <limits>

#include "late_bound.h"
#include "orb/orb_com_report.h"
#include "xml_attributes.h"

using qxcom::ComPtr;

namespace {

// A floating value truncated toward zero into the 32-bit range (NaN gives 0).
LONG TruncToLong(double value) {
  // NaN fails both comparisons below and would reach the cast, where converting it is undefined
  // behaviour. The two bounds keep out-of-range values from the cast for the same reason.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<LONG>::max();
  if (value <= -2147483648.0) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(value);
}

// One property read of a video format, its failure going to the program's report under the
// call's name; 0 without a format or when the read fails.
template <class T>
T Read(IQXVideoFormat* format, HRESULT (IQXVideoFormat::*get)(T*), const char* call,
       const orb::TSourceLocation& where = orb::TSourceLocation::current()) {
  // On failure a fresh T{} is returned instead of value, which the failed call may have written
  // to.
  T value{};
  if (!format || FAILED(orb::CheckedComAccess((format->*get)(&value), call, where))) return T{};
  return value;
}

// Builds the getter and its reported name from one word: ORB_READ(f, Width) calls get_Width and
// reports as "get_Width".
#define ORB_READ(format, property) Read((format), &IQXVideoFormat::get_##property, "get_" #property)


template <class I>
ComPtr<I> Duplicate(I* format) {
  // An empty result covers both a null input and a failed copy, so callers need a single test.
  if (!format) return {};
  ComPtr<IQXMediaFormat> copy;
  if (FAILED(format->CreateDuplicate(copy.put())) || !copy) return {};
  return copy.template As<I>();
}

// Decided by whether the object offers the RealAudio interface, not by its format tag.
bool IsRealAudio(IQXAudioFormat* format) {
  if (!format) return false;
  ComPtr<IQXRMAudioFormat> rm;
  return SUCCEEDED(format->QueryInterface(IID_IQXRMAudioFormat, rm.put_void())) && rm;
}

ComPtr<IQXMediaFormatSerialize> CreateSerializer() {
  ComPtr<IQXMediaFormatSerialize> serializer;
  // Resetting makes an empty pointer the one sign of failure that Load and Save have to check.
  if (FAILED(qxcom::CreateInstance(CLSID_CQXMediaFormatSerialize, &serializer))) serializer.Reset();
  return serializer;
}

bool HasName(const XML::XMLNodeWrapper& node, std::string_view name) {
  std::string actual;
  return node.IsElement() && node.GetName(&actual) && actual == name;
}

// The format stored in the "format" child of the profile's info element, or null.
ComPtr<IUnknown> LoadFormat(IQXMediaFormatSerialize* serializer, const XML::XMLNodeWrapper& profile,
                            std::string_view info) {
  std::string xml;
  if (!profile.GetNode(info).GetNode("format").GetXML(&xml)) return {};
  qxcom::Bstr text = qxcom::Bstr::FromUtf8(xml);
  ComPtr<IUnknown> object;
  // Compared with S_OK and not tested with FAILED, so a success code such as S_FALSE also counts
  // as no format.
  if (serializer->LoadFromXML(text.get(), object.put()) != S_OK) return {};
  return object;
}

// Writes format as the "format" child of info, replacing an older one; false when nothing
// was written.
bool SaveFormat(IQXMediaFormatSerialize* serializer, IUnknown* format, XML::XMLNodeWrapper info) {
  if (!format) return false;
  qxcom::Bstr name(u"format");
  BSTR xml = nullptr;
  const HRESULT hr = serializer->SaveToXML(format, name.get(), &xml);
  // Adopted before the result is checked, so the string is freed on the failure path too.
  const qxcom::Bstr owned = qxcom::Bstr::Adopt(xml);
  if (hr != S_OK || !owned.get()) return false;
  XML::XMLDocumentWrapper parsed;
  if (!parsed.LoadXML(owned.utf8())) return false;
  const XML::XMLNodeWrapper element = parsed.GetRootNode();
  if (element.IsEmpty()) return false;
  // The old element is removed only after the new XML has been parsed, so a serializer or parser
  // failure leaves the previous format in place.
  info.RemoveNodes("format");
  return !info.AppendNode(element).IsEmpty();
}

// The named child element, appended when there is none.
XML::XMLNodeWrapper ChildElement(XML::XMLNodeWrapper node, std::string_view name) {
  // Reusing an existing child keeps repeated saves into one node from piling up duplicates.
  XML::XMLNodeWrapper child = node.GetNode(name);
  return child.IsEmpty() ? node.AppendNode(name) : child;
}

// Takes the lowest byte of a shifted value and folds only A to Z, independent of the locale.
char LowerAscii(uint32_t byte) {
  char c = static_cast<char>(byte & 0xFF);
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// ---- handlers -----------------------------------------------------------------------------------
std::string VideoFormatHandler::GetCodecName() const {
  if (!Format) return {};
  BSTR name = nullptr;
  const HRESULT hr = ORB_CHECKED(Format->get_CodecName(&name));
  const qxcom::Bstr owned = qxcom::Bstr::Adopt(name);
  return FAILED(hr) ? std::string() : owned.utf8();
}

ULONG VideoFormatHandler::GetFccHandler() const {
  ULONG fcc = 0;
  if (!Format || FAILED(ORB_CHECKED(Format->get_fccHandler(&fcc)))) return 0;
  return fcc;
}

LONG VideoFormatHandler::GetInternalCodecType() const { return ORB_READ(Format.get(), InternalCodecType); }

// Compares the handler code byte by byte without regard to case, so "XVID" equals "xvid", and then
// the internal type. Failed reads and missing formats count as 0, so two handlers without a format
// are the same codec.
bool VideoFormatHandler::IsSameCodec(const VideoFormatHandler* other) const {
  if (!other) return false;
  const ULONG a = GetFccHandler(), b = other->GetFccHandler();
  for (int i = 0; i < 4; ++i)
    if (LowerAscii(a >> (8 * i)) != LowerAscii(b >> (8 * i))) return false;
  return GetInternalCodecType() == other->GetInternalCodecType();
}

std::string AudioFormatHandler::GetCodecName() const { return orb_profiles::GetText(Format.get(), u"CodecName"); }

LONG AudioFormatHandler::GetFormatTag() const { return orb_profiles::GetLong(Format.get(), u"FormatTag"); }

bool AudioFormatHandler::IsSameCodec(const AudioFormatHandler* other) const {
  if (!other || GetFormatTag() != other->GetFormatTag()) return false;
  // With a format missing on either side there is nothing more to compare, and the equal tags
  // decide.
  if (!Format || !other->Format) return true;
  // For two RealAudio formats the tag is not enough; format index and codec index must match as
  // well.
  if (IsRealAudio(Format.get()) && IsRealAudio(other->Format.get())) {
    using orb_profiles::GetLong;
    return GetLong(Format.get(), u"FormatIndex") == GetLong(other->Format.get(), u"FormatIndex") &&
           GetLong(Format.get(), u"CodecIndex") == GetLong(other->Format.get(), u"CodecIndex");
  }
  return true;
}

// ---- XMLProfile ---------------------------------------------------------------------------------
bool XMLProfile::CanLoad(const XML::XMLNodeWrapper& node) const { return HasName(node, "profile"); }
bool XMLProfile::CanSave(const XML::XMLNodeWrapper& node) const { return HasName(node, "profile"); }

// A missing attribute reads as an empty text. The result is true even if an exception cuts the
// reading short, so these texts cannot cause a profile to be rejected here.
bool XMLProfile::Load(const XML::XMLNodeWrapper& node) {
  try {
    SetName(orb_profiles::ReadAttribute(node, "name", std::string_view()));
    SetDescription(orb_profiles::ReadAttribute(node, "description", std::string_view()));
    SetComment(orb_profiles::ReadAttribute(node, "comment", std::string_view()));
  } catch (...) {
  }
  return true;
}

bool XMLProfile::Save(const XML::XMLNodeWrapper& node) const {
  // The node is const, so the attributes are set through a copy of the wrapper that refers to the
  // same element.
  XML::XMLNodeWrapper element = node;
  element.SetAttributeValue("name", std::string_view(Name));
  element.SetAttributeValue("description", std::string_view(Description));
  element.SetAttributeValue("comment", std::string_view(Comment));
  return true;
}

// AfterLoad runs only once the element name was accepted and Load succeeded, so it sees a loaded
// profile.
bool XMLProfile::LoadFromNode(const XML::XMLNodeWrapper& node) {
  if (!CanLoad(node) || !Load(node)) return false;
  AfterLoad();
  return true;
}

bool XMLProfile::SaveToNode(const XML::XMLNodeWrapper& node) const { return CanSave(node) && Save(node); }

bool XMLProfile::SaveToXMLText(std::string* text) const {
  if (!text) return false;
  try {
    XML::XMLDocumentWrapper document;
    // The root must be called "profile", because CanSave refuses any other element.
    const XML::XMLNodeWrapper root = document.AppendNode("profile");
    std::string xml;
    if (!SaveToNode(root) || !document.GetXML(&xml)) return false;
    *text = std::move(xml);
    return true;
  } catch (...) {
    return false;
  }
}

bool XMLProfile::LoadFromXMLText(std::string_view text) {
  try {
    XML::XMLDocumentWrapper document;
    document.LoadXML(text);
    return LoadFromNode(document.GetRootNode());
  } catch (...) {
    return false;
  }
}

// Copies by writing the source to XML and reading it back, so only what Save writes and Load
// accepts is carried over. A null source gives false.
bool XMLProfile::Assign(const XMLProfile* source) {
  std::string text;
  return source && source->SaveToXMLText(&text) && LoadFromXMLText(text);
}

// ---- AVProfile ----------------------------------------------------------------------------------
AVProfile::MediaFormatInformer& AVProfile::Informer() {
  // One informer serves all profiles; it is constructed on first use.
  static MediaFormatInformer informer;
  return informer;
}

// Starts with the first available video and audio format of the file type. If either cannot be
// had, its handler stays empty and construction still succeeds.
AVProfile::AVProfile(int fileType) {
  try {
    ComPtr<IQXVideoFormat> video;
    if (SUCCEEDED(Informer().GetVideoFormat(fileType, 0, &video)) && video) video_.Format = video;
    ComPtr<IQXAudioFormat> audio;
    if (SUCCEEDED(Informer().GetAudioFormat(fileType, 0, &audio)) && audio) audio_.Format = audio;
  } catch (...) {
  }
}

// The getters ask the held format on each call, with no cached copy; a video property reads as 0
// when there is no format.
int AVProfile::GetWidth() const { return ORB_READ(video_.Format.get(), Width); }
int AVProfile::GetHeight() const { return ORB_READ(video_.Format.get(), Height); }
double AVProfile::GetFrameRate() const { return ORB_READ(video_.Format.get(), FrameRate); }
int AVProfile::GetVideoBitrate() const { return ORB_READ(video_.Format.get(), Bitrate); }
int AVProfile::GetAspectRatioX() const { return ORB_READ(video_.Format.get(), AspectRatioX); }
int AVProfile::GetAspectRatioY() const { return ORB_READ(video_.Format.get(), AspectRatioY); }
int AVProfile::GetChannels() const { return orb_profiles::GetLong(audio_.Format.get(), u"Channels"); }
int AVProfile::GetSampleRate() const { return orb_profiles::GetLong(audio_.Format.get(), u"SampleRate"); }
int AVProfile::GetSampleSize() const { return orb_profiles::GetLong(audio_.Format.get(), u"SampleSize"); }
int AVProfile::GetAudioBitrate() const { return orb_profiles::GetLong(audio_.Format.get(), u"Bitrate"); }

void AVProfile::SetWidth(int value) {
  // Without a format there is nowhere to store the value, so this and the other video setters drop
  // it.
  if (video_.Format) video_.Format->put_Width(value);
}
void AVProfile::SetHeight(int value) {
  if (video_.Format) video_.Format->put_Height(value);
}
void AVProfile::SetFrameRate(double value) {
  if (video_.Format) video_.Format->put_FrameRate(value);
}
void AVProfile::SetVideoBitrate(int value) {
  if (video_.Format) video_.Format->put_Bitrate(value);
}
void AVProfile::SetAspectRatioX(int value) {
  if (video_.Format) video_.Format->put_AspectRatioX(value);
}
void AVProfile::SetAspectRatioY(int value) {
  if (video_.Format) video_.Format->put_AspectRatioY(value);
}
void AVProfile::SetChannels(int value) { orb_profiles::PutLong(audio_.Format.get(), u"Channels", value); }
void AVProfile::SetSampleRate(int value) { orb_profiles::PutLong(audio_.Format.get(), u"SampleRate", value); }
void AVProfile::SetSampleSize(int value) { orb_profiles::PutLong(audio_.Format.get(), u"SampleSize", value); }
void AVProfile::SetAudioBitrate(int value) { orb_profiles::PutLong(audio_.Format.get(), u"Bitrate", value); }

// Carries the profile's current picture settings over to a format about to replace the held one;
// keep leaves the new format's own values alone.
bool AVProfile::ApplyVideoSettings(IQXVideoFormat* format, bool keep) {
  // A profile without a format has no values to carry over; zeros would only wipe the new
  // format's own bitrate.
  if (keep || !format || !video_.Format) return true;
  // The getters still read the old format here, since video_ has not been switched yet.
  format->put_Width(GetWidth());
  format->put_Height(GetHeight());
  format->put_FrameRate(GetFrameRate());
  format->put_Bitrate(GetVideoBitrate());
  format->put_AspectRatioX(GetAspectRatioX());
  format->put_AspectRatioY(GetAspectRatioY());
  return true;
}

bool AVProfile::ApplyAudioSettings(IQXAudioFormat* format, bool keep) {
  // A RealAudio format's values are tied to its codec and format index.
  if (keep || !format || !audio_.Format || IsRealAudio(format)) return true;
  using orb_profiles::PutLong;
  PutLong(format, u"SampleRate", GetSampleRate());
  PutLong(format, u"SampleSize", GetSampleSize());
  PutLong(format, u"Channels", GetChannels());
  PutLong(format, u"Bitrate", GetAudioBitrate());
  return true;
}

bool AVProfile::SetVideoFormat(IQXVideoFormat* format, bool keep) {
  // A null format is refused and the present one stays, which Load relies on when only one of the
  // two was stored.
  if (!format) return false;
  // Must come before the assignment: afterwards the getters would read the new format, and its
  // values would be copied onto themselves.
  ApplyVideoSettings(format, keep);
  video_.Format = ComPtr<IQXVideoFormat>(format);
  return true;
}

bool AVProfile::SetAudioFormat(IQXAudioFormat* format, bool keep) {
  if (!format) return false;
  ApplyAudioSettings(format, keep);
  audio_.Format = ComPtr<IQXAudioFormat>(format);
  return true;
}

// Switches the codec but keeps the settings: a 640x480 profile is still asked for 640x480 in the
// new format. The duplicate keeps those writes, and later setter calls, away from the handler's
// own object.
HRESULT AVProfile::ChangeVideoFormat(const VideoFormatHandler* handler) {
  if (!handler) return E_POINTER;
  const ComPtr<IQXVideoFormat> copy = Duplicate(handler->Format.get());
  if (!copy) return E_FAIL;
  SetVideoFormat(copy.get(), false);
  return S_OK;
}

// Works like ChangeVideoFormat, except that a RealAudio target keeps its own values because
// ApplyAudioSettings leaves it alone.
HRESULT AVProfile::ChangeAudioFormat(const AudioFormatHandler* handler) {
  if (!handler) return E_POINTER;
  const ComPtr<IQXAudioFormat> copy = Duplicate(handler->Format.get());
  if (!copy) return E_FAIL;
  SetAudioFormat(copy.get(), false);
  return S_OK;
}

int AVProfile::GetVideoFormatCount() const { return Informer().GetVideoFormatCount(GetFileType()); }
int AVProfile::GetAudioFormatCount() const { return Informer().GetAudioFormatCount(GetFileType()); }

HRESULT AVProfile::GetAvailableVideoFormat(int index, std::unique_ptr<VideoFormatHandler>* out) const {
  if (!out) return E_POINTER;
  // Emptied first, so no failure path leaves the caller holding an earlier handler.
  out->reset();
  try {
    ComPtr<IQXVideoFormat> format;
    const HRESULT hr = Informer().GetVideoFormat(GetFileType(), index, &format);
    if (FAILED(hr)) return hr;
    // A success code without an object becomes E_FAIL, so a successful result means that *out is
    // filled.
    if (!format) return E_FAIL;
    *out = std::make_unique<VideoFormatHandler>(format.Detach());
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT AVProfile::GetAvailableAudioFormat(int index, std::unique_ptr<AudioFormatHandler>* out) const {
  if (!out) return E_POINTER;
  out->reset();
  try {
    ComPtr<IQXAudioFormat> format;
    const HRESULT hr = Informer().GetAudioFormat(GetFileType(), index, &format);
    if (FAILED(hr)) return hr;
    if (!format) return E_FAIL;
    *out = std::make_unique<AudioFormatHandler>(format.Detach());
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Produces a complete format for output: values the profile leaves at 0 come from the source. It
// fills in a duplicate, so the zeros in the profile remain and the next source is followed afresh.
HRESULT AVProfile::MakeVideoFormat(IUnknown** out, IUnknown* source) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  const ComPtr<IQXVideoFormat> d = Duplicate(video_.Format.get());
  if (!d) return E_FAIL;

  // Used when there is no source or it is not a video format. An aspect of 0 means unknown.
  LONG sw = 320, sh = 240, sax = 0, say = 0;
  double sfr = 25.0;
  ComPtr<IQXVideoFormat> s;
  if (source && SUCCEEDED(source->QueryInterface(IID_IQXVideoFormat, s.put_void())) && s) {
    // A usable source replaces all the defaults, and a property that cannot be read becomes 0.
    sw = ORB_READ(s.get(), Width);
    sh = ORB_READ(s.get(), Height);
    sfr = ORB_READ(s.get(), FrameRate);
    sax = ORB_READ(s.get(), AspectRatioX);
    say = ORB_READ(s.get(), AspectRatioY);
  }

  if (ORB_READ(d.get(), FrameRate) == 0.0) d->put_FrameRate(sfr);

  // Picture size: what the profile leaves 0 follows the source, stretched (never shrunk) to
  // square pixels when the source's aspect is known.
  const bool aspect = sax > 0 && say > 0;
  LONG w = ORB_READ(d.get(), Width);
  LONG h = ORB_READ(d.get(), Height);
  if (w == 0 && h == 0) {
    if (aspect) {
      // Width that gives square pixels at the source's height. For 720x576 at 4:3 it is 768, so
      // the result is 768x576. For 720x480 at 4:3 it is 640, below the source's 720, so the width
      // stays and the height grows to 540.
      const LONG t = TruncToLong(static_cast<double>(sh) * sax / say);
      if (t < sw) {
        w = sw;
        h = TruncToLong(static_cast<double>(sw) * say / sax);
      } else {
        w = t;
        h = sh;
      }
    } else {
      w = sw;
      h = sh;
    }
  } else if (w == 0) {
    // Only the height is fixed: 360 at 16:9 gives a width of 640, while an unknown aspect takes
    // the source width unchanged.
    w = aspect ? TruncToLong(static_cast<double>(h) * sax / say) : sw;
  } else if (h == 0) {
    h = aspect ? TruncToLong(static_cast<double>(w) * say / sax) : sh;
  }
  // Rounds both sides down to even numbers; a height of 480 at 16:9 gives 853, which becomes 852.
  w = w / 2 * 2;
  h = h / 2 * 2;
  d->put_Width(w);
  d->put_Height(h);
  // With no aspect in the profile, the final size is used, which declares square pixels. This has
  // to follow the rounding so that the ratio matches the stored size.
  if (ORB_READ(d.get(), AspectRatioX) == 0 &&
      ORB_READ(d.get(), AspectRatioY) == 0) {
    d->put_AspectRatioX(w);
    d->put_AspectRatioY(h);
  }
  // The caller receives a reference of its own, so the object outlives the local pointer.
  return d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT AVProfile::MakeAudioFormat(IUnknown** out, IUnknown* source) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  const ComPtr<IQXAudioFormat> d = Duplicate(audio_.Format.get());
  if (!d) return E_FAIL;

  using orb_profiles::GetLong;
  using orb_profiles::PutLong;
  // Stand in when no audio source is given. Otherwise the source fills only the gaps: a profile
  // with rate 22050 and 0 channels, given a 48000 Hz mono source, yields 22050 Hz mono.
  LONG rate = 44100, size = 16, channels = 2;
  ComPtr<IQXAudioFormat> s;
  if (source && SUCCEEDED(source->QueryInterface(IID_IQXAudioFormat, s.put_void())) && s) {
    rate = GetLong(s.get(), u"SampleRate");
    size = GetLong(s.get(), u"SampleSize");
    channels = GetLong(s.get(), u"Channels");
  }
  if (GetLong(d.get(), u"SampleRate") == 0) PutLong(d.get(), u"SampleRate", rate);
  if (GetLong(d.get(), u"SampleSize") == 0) PutLong(d.get(), u"SampleSize", size);
  if (GetLong(d.get(), u"Channels") == 0) PutLong(d.get(), u"Channels", channels);
  return d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// Succeeds when at least one format was read. A part that is missing from the node leaves the
// profile's present value, such as the format chosen by the constructor.
bool AVProfile::Load(const XML::XMLNodeWrapper& node) {
  try {
    XMLProfile::Load(node);
    const ComPtr<IQXMediaFormatSerialize> serializer = CreateSerializer();
    if (!serializer) return false;
    const ComPtr<IQXVideoFormat> video = LoadFormat(serializer.get(), node, "videoinfo").As<IQXVideoFormat>();
    const ComPtr<IQXAudioFormat> audio = LoadFormat(serializer.get(), node, "audioinfo").As<IQXAudioFormat>();
    const XML::XMLNodeWrapper actions = node.GetNode("final_actions");
    if (!actions.IsEmpty()) FinalActions.LoadFromNode(actions);
    std::string additional;
    // Keeps the whole element as XML text, its own tag included, so Save can parse it and append
    // it again.
    if (node.GetNode("AdditionalParam").GetXML(&additional)) AdditionalParam = std::move(additional);
    // keep is true because the stored format's values must win over those of the format held so
    // far. Both results are taken before they are combined; calling inside the || would skip the
    // audio once the video succeeded.
    const bool tookVideo = SetVideoFormat(video.get(), true);
    const bool tookAudio = SetAudioFormat(audio.get(), true);
    return tookVideo || tookAudio;
  } catch (...) {
    return false;
  }
}

// Writes into existing child elements where there are some. One stored format is enough for
// success, matching what Load accepts.
bool AVProfile::Save(const XML::XMLNodeWrapper& node) const {
  try {
    XMLProfile::Save(node);
    const ComPtr<IQXMediaFormatSerialize> serializer = CreateSerializer();
    if (!serializer) return false;
    XML::XMLNodeWrapper videoInfo = ChildElement(node, "videoinfo");
    // SWFProfile::Load reads the file type back from this attribute.
    videoInfo.SetAttributeValue("filetype", GetFileType());
    const bool wroteVideo = SaveFormat(serializer.get(), video_.Format.get(), videoInfo);
    XML::XMLNodeWrapper audioInfo = ChildElement(node, "audioinfo");
    const bool wroteAudio = SaveFormat(serializer.get(), audio_.Format.get(), audioInfo);
    FinalActions.SaveToNode(ChildElement(node, "final_actions"));
    XML::XMLDocumentWrapper additional;
    if (!AdditionalParam.empty() && additional.LoadXML(AdditionalParam)) {
      const XML::XMLNodeWrapper element = additional.GetRootNode();
      if (!element.IsEmpty()) {
        XML::XMLNodeWrapper profile = node;
        // An older element is dropped only when a parsed replacement is at hand.
        profile.RemoveNodes("AdditionalParam");
        profile.AppendNode(element);
      }
    }
    return wroteVideo || wroteAudio;
  } catch (...) {
    return false;
  }
}

// ---- SWFProfile ---------------------------------------------------------------------------------
SWFProfile::SWFProfile() : AVProfile(7) { FileType = 7; }

// Returns a profile with default settings; nothing is copied from the object it is called on.
std::unique_ptr<XMLProfile> SWFProfile::CreateNew() const { return std::make_unique<SWFProfile>(); }

bool SWFProfile::Load(const XML::XMLNodeWrapper& node) {
  if (!AVProfile::Load(node)) return false;
  const XML::XMLNodeWrapper info = node.GetNode("videoinfo");
  // A missing or non-numeric type counts as 7. One that SetFileType refuses changes nothing, so
  // "8" leaves a new profile at 7.
  if (!info.IsEmpty()) SetFileType(orb_profiles::ReadAttribute(info, "filetype", 7));
  return true;
}

bool SWFProfile::Save(const XML::XMLNodeWrapper& node) const { return AVProfile::Save(node); }

// Types other than 7 and 10 are ignored without notice, so FileType stays within these two.
void SWFProfile::SetFileType(int type) {
  if (type == 7 || type == 10) FileType = type;
}
