// The audio format classes seen by a client: defaults and derivation rules, codec names, the
// wave-format headers (checked against FFmpeg where it is installed and against the published
// frame-size formulas), the speaker masks, the codec classes and the Windows Media list, copies
// and the settings XML.
#include <gtest/gtest.h>

#include "qxtest/tools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "format_test_support.h"

namespace {

using qxcom::Bstr;
using qxcom::ComPtr;
using qxcom::Variant;
using namespace formatdesk_test;

// ---- helpers ----------------------------------------------------------------------------------

struct AudioValues {
  LONG tag, rate, channels, size, align, bitrate, mask;
  friend bool operator==(const AudioValues&, const AudioValues&) = default;
  friend std::ostream& operator<<(std::ostream& o, const AudioValues& v) {
    return o << "{tag " << v.tag << ", " << v.rate << " Hz, " << v.channels << " ch, " << v.size << " bits, align "
             << v.align << ", " << v.bitrate << " bit/s, mask 0x" << std::hex << v.mask << std::dec << "}";
  }
};

AudioValues Values(IQXAudioFormat* f) {
  AudioValues v{};
  f->get_FormatTag(&v.tag);
  f->get_SampleRate(&v.rate);
  f->get_Channels(&v.channels);
  f->get_SampleSize(&v.size);
  f->get_BlockAlign(&v.align);
  f->get_Bitrate(&v.bitrate);
  f->get_ChannelsMask(&v.mask);
  return v;
}

// Puts in the order a caller sets up a stream: tag first, then the rest.
void SetValues(IQXAudioFormat* f, LONG tag, LONG rate, LONG channels, LONG size = 16, LONG bitrate = 0, LONG mask = -1) {
  f->put_FormatTag(tag);
  f->put_SampleRate(rate);
  f->put_Channels(channels);
  f->put_SampleSize(size);
  if (bitrate) f->put_Bitrate(bitrate);
  if (mask >= 0) f->put_ChannelsMask(mask);
}

std::u16string Name(IQXAudioFormat* f) {
  Bstr name;
  EXPECT_EQ(f->get_CodecName(name.out()), S_OK);
  return std::u16string(name.view());
}

void SetExtra(IQXAudioFormat* f, const std::vector<BYTE>& bytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!bytes.empty()) std::memcpy(a->pvData, bytes.data(), bytes.size());
  EXPECT_EQ(f->put_ExtraData(&a), S_OK);
  SafeArrayDestroy(a);
}

std::optional<std::vector<BYTE>> Extra(IQXAudioFormat* f) {
  SAFEARRAY* a = reinterpret_cast<SAFEARRAY*>(0x1);
  EXPECT_EQ(f->get_ExtraData(&a), S_OK);
  if (!a) return std::nullopt;
  EXPECT_EQ(a->cDims, 1);
  EXPECT_EQ(a->rgsabound[0].lLbound, 0);
  const BYTE* p = static_cast<const BYTE*>(a->pvData);
  std::vector<BYTE> bytes(p, p + a->rgsabound[0].cElements);
  SafeArrayDestroy(a);
  return bytes;
}

// The header a format hands out, with the result it reports; the block is freed here, as
// every caller frees it.
struct Header {
  HRESULT hr;
  std::vector<BYTE> bytes;
};
Header HeaderOf(IQXAudioFormat* f) {
  BYTE* data = reinterpret_cast<BYTE*>(0x1);
  LONG size = -1;
  Header h{f->GetFormatHeader(&data, &size), {}};
  if (data) {
    EXPECT_GT(size, 0);
    h.bytes.assign(data, data + size);
    CoTaskMemFree(data);
  } else {
    EXPECT_EQ(size, 0);
  }
  return h;
}
std::vector<BYTE> HeaderOk(IQXAudioFormat* f) {
  Header h = HeaderOf(f);
  EXPECT_EQ(h.hr, S_OK);
  return h.bytes;
}

uint32_t U16(const std::vector<BYTE>& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0xDEAD; }
uint32_t U32(const std::vector<BYTE>& b, size_t at) {
  return at + 4 <= b.size() ? U16(b, at) | U16(b, at + 2) << 16 : 0xDEADBEEF;
}

// The seven WAVEFORMATEX fields.
struct Wave {
  uint32_t tag, channels, rate, avgBytes, blockAlign, bits, extension;
  friend bool operator==(const Wave&, const Wave&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Wave& w) {
    return o << "{tag " << w.tag << ", ch " << w.channels << ", " << w.rate << " Hz, " << w.avgBytes << " B/s, align "
             << w.blockAlign << ", " << w.bits << " bits, cbSize " << w.extension << "}";
  }
};
Wave WaveOf(const std::vector<BYTE>& b) {
  return {U16(b, 0), U16(b, 2), U32(b, 4), U32(b, 8), U16(b, 12), U16(b, 14), U16(b, 16)};
}

// ---- the outside tools --------------------------------------------------------------------------


std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

class TempPath {
 public:
  explicit TempPath(const char* suffix) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fdaudio-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    std::remove(pattern.c_str());
    path_ = pattern + suffix;
  }
  ~TempPath() { std::remove(path_.c_str()); }
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A RIFF/WAVE file: the header as its "fmt " chunk, then dataBytes zero bytes of sound.
void WriteWav(const std::string& path, const std::vector<BYTE>& fmt, size_t dataBytes) {
  std::string body = "WAVEfmt ";
  PutLe32(body, static_cast<uint32_t>(fmt.size()));
  body.append(fmt.begin(), fmt.end());
  if (fmt.size() % 2) body.push_back('\0');
  body += "data";
  PutLe32(body, static_cast<uint32_t>(dataBytes));
  body.append(dataBytes, '\0');
  std::string file = "RIFF";
  PutLe32(file, static_cast<uint32_t>(body.size()));
  std::ofstream(path, std::ios::binary) << file << body;
}

// The "fmt " chunk of a RIFF/WAVE file; empty when there is none.
std::vector<BYTE> FmtChunk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 12; at + 8 <= file.size();) {
    const std::vector<BYTE> head(file.begin() + at, file.begin() + at + 8);
    const uint32_t size = U32(head, 4);
    if (file.compare(at, 4, "fmt ") == 0 && at + 8 + size <= file.size())
      return std::vector<BYTE>(file.begin() + at + 8, file.begin() + at + 8 + size);
    at += 8 + size + (size & 1);
  }
  return {};
}

// ffprobe's view of the first stream: key=value lines.
std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(Shell("ffprobe -v error -show_entries "
                               "stream=codec_name,codec_tag,sample_rate,channels,channel_layout,bits_per_sample,bit_rate "
                               "-of default=nw=1 '" + path + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  return fields;
}

// The speaker mask of a channel layout name as FFmpeg prints it ("5.1", "1 channels (FL)"),
// with the bits of FFmpeg's own channel list, which follows the WAVEFORMATEXTENSIBLE order.
LONG LayoutMask(const std::string& name) {
  static const auto tables = [] {
    std::map<std::string, int> bits;
    std::map<std::string, std::string> layouts;
    std::istringstream lines(Shell("ffmpeg -hide_banner -layouts 2>/dev/null"));
    int section = 0, index = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Individual", 0) == 0 || line.rfind("Standard", 0) == 0) {
        section = line[0] == 'I' ? 1 : 2;
        continue;
      }
      std::istringstream words(line);
      std::string a, b;
      words >> a >> b;
      if (a.empty() || a == "NAME" || b.empty()) continue;
      if (section == 1 && index < 18) bits[a] = index++;
      if (section == 2) layouts[a] = b;
    }
    return std::make_pair(bits, layouts);
  }();
  std::string decomposition = name;
  if (auto it = tables.second.find(name); it != tables.second.end()) decomposition = it->second;
  if (auto open = decomposition.find('('); open != std::string::npos && decomposition.find("channels") != std::string::npos)
    decomposition = decomposition.substr(open + 1, decomposition.find(')') - open - 1);
  LONG mask = 0;
  std::istringstream parts(decomposition);
  for (std::string channel; std::getline(parts, channel, '+');) {
    auto it = tables.first.find(channel);
    if (it == tables.first.end()) return -1;
    mask |= 1 << it->second;
  }
  return mask;
}

class Audio : public Formatdesk {
 protected:
  template <class I = IQXAudioFormat>
  ComPtr<I> Make(const CLSID& clsid) {
    ComPtr<I> f;
    EXPECT_EQ(qxcom::CreateInstance(clsid, &f), S_OK);
    return f;
  }
};

// ---- defaults and derivation rules ------------------------------------------------------------------

TEST_F(Audio, DefaultsOfEveryAudioClass) {
  struct Case {
    const CLSID* clsid;
    AudioValues values;
    const char16_t* name;
  };
  const Case cases[] = {
      {&CLSID_CQXAudioFormat, {1, 44100, 2, 16, 4, 1411200, 3}, u"PCM"},
      {&CLSID_CQXMPEG3AudioFormat, {85, 44100, 2, 16, 4, 128000, 3}, u"MP3"},
      {&CLSID_CQXMPEG4AudioFormat, {41222, 44100, 2, 16, 4, 128000, 3}, u"MPEG-2/4 Audio"},
      {&CLSID_CQXOggVorbisAudioFormat, {26447, 44100, 2, 16, 4, 128000, 3}, u"Ogg Vorbis"},
      // The first PCM format of the list is selected; the stored tag is 0.
      {&CLSID_CQXWMAAudioFormat, {0, 8000, 1, 8, 0, 64000, 1}, u"Unknown name"},
  };
  for (const Case& c : cases) {
    auto f = Make(*c.clsid);
    EXPECT_EQ(Values(f.get()), c.values) << Utf8(c.name);
    EXPECT_EQ(Name(f.get()), c.name);
    // Changed, then back to the defaults.
    SetValues(f.get(), 2, 11025, 1, 4, 0, 0);
    EXPECT_EQ(f->SetDefaultProperties(), S_OK);
    EXPECT_EQ(Values(f.get()), c.values) << Utf8(c.name);
  }
  auto pcm = Make(CLSID_CQXAudioFormat);
  double rate = 0;
  EXPECT_EQ(pcm->get_CompressRate(&rate), S_OK);
  EXPECT_EQ(rate, 1.0);
  EXPECT_FALSE(Extra(pcm.get()));
  EXPECT_EQ(pcm->get_ExtraData(nullptr), S_OK);
}

TEST_F(Audio, PutsApplyTheDerivationRules) {
  auto f = Make(CLSID_CQXAudioFormat);
  f->put_FormatTag(85);
  EXPECT_EQ(Values(f.get()), (AudioValues{85, 44100, 2, 16, 1, 128000, 3}));
  f->put_Bitrate(192000);
  double rate = 0;
  f->get_CompressRate(&rate);
  EXPECT_DOUBLE_EQ(rate, 7.35);

  f->put_FormatTag(1);
  f->put_Bitrate(64000);  // derived for PCM: ignored
  EXPECT_EQ(Values(f.get()).bitrate, 1411200);
  f->put_Channels(1);
  EXPECT_EQ(Values(f.get()), (AudioValues{1, 44100, 1, 16, 4, 705600, 3}));  // BlockAlign is not recomputed

  f->put_SampleRate(8000);
  f->put_FormatTag(49);
  EXPECT_EQ(Values(f.get()), (AudioValues{49, 8000, 1, 4, 1, 13000, 3}));
  const std::vector<BYTE> gsm = HeaderOk(f.get());
  ASSERT_EQ(gsm.size(), 20u);
  EXPECT_EQ(WaveOf(gsm), (Wave{49, 1, 8000, 1625, 65, 0, 2}));
  EXPECT_EQ(U16(gsm, 18), 320u);

  // A tag put drops the extra data; a rate put does not.
  SetExtra(f.get(), {1, 2, 3});
  f->put_SampleRate(16000);
  EXPECT_EQ(Extra(f.get()), (std::vector<BYTE>{1, 2, 3}));
  f->put_FormatTag(1);
  EXPECT_FALSE(Extra(f.get()));

  // No value is range-checked.
  SetValues(f.get(), -5, -1, 0, -8);
  f->put_ChannelsMask(-1);
  EXPECT_EQ(Values(f.get()), (AudioValues{-5, -1, 0, -8, 0, 0, -1}));
  f->put_Bitrate(0);
  f->get_CompressRate(&rate);
  EXPECT_EQ(rate, 1.0);
}

TEST_F(Audio, ExtraDataPutCopiesBytesAndRefusesWiderElements) {
  auto f = Make(CLSID_CQXAudioFormat);
  SetExtra(f.get(), {});
  EXPECT_EQ(Extra(f.get()), std::vector<BYTE>{});  // an empty array is not "none"
  SetExtra(f.get(), {7, 8});
  SAFEARRAY* words = SafeArrayCreateVector(VT_I4, 0, 2);
  EXPECT_EQ(f->put_ExtraData(&words), E_INVALIDARG);
  SafeArrayDestroy(words);
  EXPECT_EQ(Extra(f.get()), (std::vector<BYTE>{7, 8}));
  EXPECT_EQ(f->put_ExtraData(nullptr), S_OK);  // no argument: nothing changes
  EXPECT_EQ(Extra(f.get()), (std::vector<BYTE>{7, 8}));
  SAFEARRAY* none = nullptr;
  EXPECT_EQ(f->put_ExtraData(&none), S_OK);  // a null array: no extra data
  EXPECT_FALSE(Extra(f.get()));
}

// The ExtraData put of every audio class takes a pointer to the caller's array pointer, through
// the interface and late-bound; a late-bound caller may pass the array itself or by reference.
TEST_F(Audio, ExtraDataPutTakesAPointerToTheArrayPointerInEveryClass) {
  const CLSID* const classes[] = {&CLSID_CQXAudioFormat,      &CLSID_CQXRMAudioFormat,    &CLSID_CQXWMAAudioFormat,
                                  &CLSID_CQXMPEG4AudioFormat, &CLSID_CQXMPEG3AudioFormat, &CLSID_CQXOggVorbisAudioFormat};
  const std::vector<BYTE> held = {1, 2};
  const std::vector<BYTE> bytes = {0x12, 0x10, 0x56};
  auto NewBytes = [&] {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    std::memcpy(a->pvData, bytes.data(), bytes.size());
    return a;
  };
  // Late-bound argument forms: what the put is handed, and what the object holds afterwards.
  enum class Form { Array, ArrayByRef, VariantByRef, Empty, Null, NullByRef, Number };
  struct LateCase {
    const char* name;
    Form form;
    HRESULT expected;
    std::optional<std::vector<BYTE>> after;
  };
  const LateCase late[] = {
      {"array", Form::Array, S_OK, bytes},
      {"array by reference", Form::ArrayByRef, S_OK, bytes},
      {"variant by reference holding the array", Form::VariantByRef, S_OK, bytes},
      {"empty: a null array", Form::Empty, S_OK, std::nullopt},
      {"null: a null array", Form::Null, S_OK, std::nullopt},
      {"null array by reference", Form::NullByRef, S_OK, std::nullopt},
      {"a number", Form::Number, DISP_E_TYPEMISMATCH, held},
  };

  for (const CLSID* clsid : classes) {
    auto f = Make(*clsid);
    ASSERT_TRUE(f);
    const std::string cls = qxcom::GuidToString(*clsid);

    // Through the interface: the array is copied, the caller keeps its own.
    SAFEARRAY* array = NewBytes();
    EXPECT_EQ(f->put_ExtraData(&array), S_OK) << cls;
    static_cast<BYTE*>(array->pvData)[0] = 0xEE;
    SafeArrayDestroy(array);
    EXPECT_EQ(Extra(f.get()), bytes) << cls;
    EXPECT_EQ(f->put_ExtraData(nullptr), S_OK) << cls;
    EXPECT_EQ(Extra(f.get()), bytes) << cls;
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(f->put_ExtraData(&none), S_OK) << cls;
    EXPECT_FALSE(Extra(f.get())) << cls;

    // The type information lists the put's value as an array passed by reference.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(f->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    int puts = 0;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* fd = nullptr;
      info->GetFuncDesc(i, &fd);
      if (fd->memid == 101013 && fd->invkind == INVOKE_PROPERTYPUT) {
        ++puts;
        ASSERT_EQ(fd->cParams, 1);
        EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.vt, VT_SAFEARRAY | VT_BYREF) << cls;
        EXPECT_EQ(fd->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN) << cls;
      }
      if (fd->memid == 101013 && fd->invkind == INVOKE_PROPERTYGET) {
        EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_SAFEARRAY) << cls;
      }
      info->ReleaseFuncDesc(fd);
    }
    info->ReleaseTypeAttr(attr);
    EXPECT_EQ(puts, 1) << cls;

    for (const LateCase& c : late) {
      SetExtra(f.get(), held);
      SAFEARRAY* value = NewBytes();
      SAFEARRAY* nullArray = nullptr;
      VARIANT inner;
      VariantInit(&inner);
      inner.vt = VT_ARRAY | VT_UI1;
      inner.parray = value;
      VARIANT arg;
      VariantInit(&arg);
      switch (c.form) {
        case Form::Array: arg = inner; break;
        case Form::ArrayByRef:
          arg.vt = VT_BYREF | VT_ARRAY | VT_UI1;
          arg.pparray = &value;
          break;
        case Form::VariantByRef:
          arg.vt = VT_BYREF | VT_VARIANT;
          arg.pvarVal = &inner;
          break;
        case Form::Empty: break;
        case Form::Null: arg.vt = VT_NULL; break;
        case Form::NullByRef:
          arg.vt = VT_BYREF | VT_ARRAY | VT_UI1;
          arg.pparray = &nullArray;
          break;
        case Form::Number:
          arg.vt = VT_I4;
          arg.lVal = 5;
          break;
      }
      DISPID marker = DISPID_PROPERTYPUT;
      DISPPARAMS params{&arg, &marker, 1, 1};
      EXPECT_EQ(f->Invoke(101013, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), c.expected)
          << cls << ": " << c.name;
      EXPECT_EQ(Extra(f.get()), c.after) << cls << ": " << c.name;
      SafeArrayDestroy(value);
    }
  }
}

TEST_F(Audio, CodecNames) {
  struct Case {
    LONG tag, rate;
    std::vector<BYTE> extra;
    const char16_t* name;
  };
  const std::vector<BYTE> qdm2 = {0, 0, 0, 0, 0x32, 0x4D, 0x44, 0x51};
  const Case cases[] = {
      {1, 44100, {}, u"PCM"},
      {65534, 44100, {}, u"PCM"},
      {2, 44100, {}, u"Microsoft ADPCM"},
      {8193, 44100, {}, u"DTS"},
      {4017, 44100, {}, u"IMA ADPCM"},
      {117, 44100, {}, u"Voxware Audio Codec"},
      {310, 16000, {}, u"AWB ACELP"},
      {310, 8000, {}, u"AMR ACELP"},
      {4001, 44100, {}, u"QT"},
      {4001, 44100, qdm2, u"QDesign Music 2"},
      // The version word needs all of bytes 4 to 7: shorter extra data names "QT".
      {4001, 44100, {0, 0, 0, 0, 0x32, 0x4D, 0x44}, u"QT"},
      {4001, 44100, {0, 0, 0, 0, 0x32}, u"QT"},
      {4001, 44100, {1, 0, 0, 0, 0x32, 0x4D, 0x44, 0x52}, u"QT"},
      {28515, 44100, {}, u"Win32 RealAudio COOK"},
      {41222, 44100, {}, u"MPEG-2/4 Audio"},
      {5, 44100, {}, u"Unknown name"},
      {0, 44100, {}, u"Unknown name"},
      {-1, 44100, {}, u"Unknown name"},
  };
  auto f = Make(CLSID_CQXAudioFormat);
  for (const Case& c : cases) {
    f->put_FormatTag(c.tag);
    f->put_SampleRate(c.rate);
    if (!c.extra.empty()) SetExtra(f.get(), c.extra);
    EXPECT_EQ(Name(f.get()), c.name) << c.tag;
  }
  EXPECT_EQ(f->get_CodecName(nullptr), E_POINTER);
}

// ---- headers ------------------------------------------------------------------------------------

TEST_F(Audio, HeaderKindsAndTheirFields) {
  auto f = Make(CLSID_CQXAudioFormat);
  // Stereo PCM with a stereo mask: the plain 18-byte header, tag 1 (also for tag 3).
  for (LONG tag : {1, 3, 65534}) {
    SetValues(f.get(), tag, 44100, 2, 16, 0, 3);
    EXPECT_EQ(HeaderOk(f.get()), HeaderOk(f.get()));
    const std::vector<BYTE> h = HeaderOk(f.get());
    ASSERT_EQ(h.size(), 18u) << tag;
    EXPECT_EQ(WaveOf(h), (Wave{1, 2, 44100, 176400, 4, 16, 0}));
  }
  // Six channels without a mask: the extensible header, and the mask that it got stays.
  SetValues(f.get(), 1, 48000, 6, 24, 0, 0);
  const std::vector<BYTE> ext = HeaderOk(f.get());
  ASSERT_EQ(ext.size(), 40u);
  EXPECT_EQ(WaveOf(ext), (Wave{0xFFFE, 6, 48000, 864000, 18, 24, 22}));
  EXPECT_EQ(U16(ext, 18), 24u);
  EXPECT_EQ(U32(ext, 20), 0x3Fu);
  const std::vector<BYTE> pcmGuid = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  EXPECT_EQ(std::vector<BYTE>(ext.begin() + 24, ext.end()), pcmGuid);
  EXPECT_EQ(Values(f.get()).mask, 0x3F);

  struct Amr {
    LONG rate, bitrate;
    uint32_t mode;
  };
  for (const Amr& c : {Amr{8000, 12200, 7}, Amr{8000, 9000, 9}, Amr{8000, 4750, 0}, Amr{16000, 23850, 8},
                       Amr{16000, 12200, 9}, Amr{11025, 12200, 0}}) {
    f->put_FormatTag(310);
    f->put_SampleRate(c.rate);
    f->put_Bitrate(c.bitrate);
    const std::vector<BYTE> h = HeaderOk(f.get());
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(WaveOf(h), (Wave{310, 1, static_cast<uint32_t>(c.rate), static_cast<uint32_t>(c.bitrate / 8), 1, 16, 2}));
    EXPECT_EQ(U16(h, 18), c.mode) << c.rate << " " << c.bitrate;
  }
  // Tags 131 and 1911 both write 1911; 69 and 100 both write 100.
  f->put_FormatTag(131);
  EXPECT_EQ(U16(HeaderOk(f.get()), 0), 1911u);
  f->put_FormatTag(69);
  const std::vector<BYTE> g726 = HeaderOk(f.get());
  EXPECT_EQ(WaveOf(g726), (Wave{100, 1, 8000, 128000, 16, 4, 4}));
  // Any other tag: the extra data behind a plain header.
  f->put_FormatTag(4017);
  SetExtra(f.get(), {9, 8, 7});
  const std::vector<BYTE> other = HeaderOk(f.get());
  ASSERT_EQ(other.size(), 21u);
  EXPECT_EQ(WaveOf(other), (Wave{4017, 1, 8000, 0, 0, 4, 3}));  // 4 bits of one channel: no whole byte
  EXPECT_EQ(other[20], 7);
}

TEST_F(Audio, HeaderFailuresHandOutNothing) {
  auto f = Make(CLSID_CQXAudioFormat);
  BYTE* data = reinterpret_cast<BYTE*>(0x1);
  LONG size = 5;
  EXPECT_EQ(f->GetFormatHeader(nullptr, &size), S_FALSE);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(f->GetFormatHeader(&data, nullptr), E_POINTER);
  EXPECT_EQ(data, nullptr);

  // MP3 without a sample rate and IMA ADPCM without channels describe no stream.
  f->put_FormatTag(85);
  f->put_SampleRate(0);
  EXPECT_EQ(HeaderOf(f.get()).hr, E_FAIL);
  f->put_FormatTag(17);
  f->put_SampleRate(44100);
  f->put_Channels(0);
  EXPECT_EQ(HeaderOf(f.get()).hr, E_FAIL);
  auto mp3 = Make(CLSID_CQXMPEG3AudioFormat);
  mp3->put_SampleRate(0);
  EXPECT_EQ(HeaderOf(mp3.get()).hr, E_FAIL);
  // More extra data than the 16-bit extension size counts.
  auto aac = Make(CLSID_CQXMPEG4AudioFormat);
  SetExtra(aac.get(), std::vector<BYTE>(65528, 1));
  EXPECT_EQ(HeaderOf(aac.get()).hr, E_FAIL);
  SetExtra(aac.get(), std::vector<BYTE>(65527, 1));
  EXPECT_EQ(HeaderOk(aac.get()).size(), 65553u);
  f->put_FormatTag(4017);
  SetExtra(f.get(), std::vector<BYTE>(65536, 1));
  EXPECT_EQ(HeaderOf(f.get()).hr, E_FAIL);
  // HeaderOf checked that each failure left a null block and size 0.
}

TEST_F(Audio, SetFormatHeaderRestoresAndRefusesShortHeaders) {
  auto aac = Make(CLSID_CQXMPEG4AudioFormat);
  SetExtra(aac.get(), {0x12, 0x10});
  aac->put_ChannelsMask(0x3);
  const std::vector<BYTE> h = HeaderOk(aac.get());
  ASSERT_EQ(h.size(), 28u);
  EXPECT_EQ(U16(h, 16), 10u);

  auto f = Make(CLSID_CQXAudioFormat);
  f->put_SampleRate(8000);
  f->put_ChannelsMask(0x33);
  const AudioValues before = Values(f.get());
  // Shorter than the 18 bytes, or than 18 + cbSize: refused, nothing changes.
  for (LONG size : {0, 10, 17, 18, 27}) {
    EXPECT_EQ(f->SetFormatHeader(h.data(), size), E_INVALIDARG) << size;
    EXPECT_EQ(Values(f.get()), before);
  }
  EXPECT_EQ(f->SetFormatHeader(nullptr, 28), E_INVALIDARG);
  EXPECT_EQ(f->SetFormatHeader(h.data(), 28), S_OK);
  EXPECT_EQ(Values(f.get()), (AudioValues{41222, 44100, 2, 16, 1, 128000, 3}));
  EXPECT_EQ(Extra(f.get()), (std::vector<BYTE>{0x12, 0x10}));
  // The header goes back out the same.
  EXPECT_EQ(HeaderOk(f.get()), h);

  // Fewer than 8 bits per sample count as 16; the bit rate is 8 × nAvgBytesPerSec.
  std::vector<BYTE> adpcm = {0x11, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xD7, 0x0F, 0, 0, 0, 1, 4, 0, 2, 0, 0xF9, 1};
  EXPECT_EQ(f->SetFormatHeader(adpcm.data(), static_cast<LONG>(adpcm.size())), S_OK);
  EXPECT_EQ(Values(f.get()), (AudioValues{17, 8000, 1, 16, 2, 32440, 1}));
  EXPECT_FALSE(Extra(f.get()));
}

// Headers the classes build, in a RIFF/WAVE file, read back by ffprobe.
TEST_F(Audio, FfprobeReadsTheHeaders) {
  QXTEST_REQUIRE_TOOL("ffprobe");
  struct Case {
    const CLSID* clsid;
    LONG tag, rate, channels, size, bitrate, mask;
    const char* codec;
    const char* layout;   // null: not checked
    bool headerBitrate;  // ffprobe reports 8 × nAvgBytesPerSec
  };
  const Case cases[] = {
      {&CLSID_CQXAudioFormat, 1, 44100, 2, 16, 0, 3, "pcm_s16le", nullptr, false},
      {&CLSID_CQXAudioFormat, 1, 8000, 1, 8, 0, 1, "pcm_u8", nullptr, false},
      {&CLSID_CQXAudioFormat, 1, 48000, 2, 24, 0, 3, "pcm_s24le", nullptr, false},
      {&CLSID_CQXAudioFormat, 65534, 48000, 6, 16, 0, 0, "pcm_s16le", "5.1", false},
      {&CLSID_CQXAudioFormat, 1, 96000, 8, 32, 0, 0, "pcm_s32le", "7.1", false},
      {&CLSID_CQXAudioFormat, 2, 22050, 2, 4, 0, 3, "adpcm_ms", nullptr, true},
      {&CLSID_CQXAudioFormat, 6, 8000, 1, 8, 0, 1, "pcm_alaw", nullptr, false},
      {&CLSID_CQXAudioFormat, 7, 8000, 2, 8, 0, 3, "pcm_mulaw", nullptr, false},
      {&CLSID_CQXAudioFormat, 17, 44100, 2, 4, 0, 3, "adpcm_ima_wav", nullptr, true},
      {&CLSID_CQXAudioFormat, 49, 8000, 1, 4, 0, 1, "gsm_ms", nullptr, true},
      {&CLSID_CQXAudioFormat, 85, 44100, 2, 16, 192000, 3, "mp3", nullptr, true},
      {&CLSID_CQXAudioFormat, 80, 48000, 2, 16, 256000, 3, "mp2", nullptr, true},
      {&CLSID_CQXAudioFormat, 8192, 48000, 6, 16, 0, 0x3F, "ac3", nullptr, false},
      {&CLSID_CQXMPEG3AudioFormat, 85, 22050, 1, 16, 64000, 3, "mp3", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    auto f = Make(*c.clsid);
    SetValues(f.get(), c.tag, c.rate, c.channels, c.size, c.bitrate, c.mask);
    const std::vector<BYTE> header = HeaderOk(f.get());
    const Wave w = WaveOf(header);
    TempPath wav(".wav");
    WriteWav(wav.str(), header, 4096);
    auto probe = Probe(wav.str());
    ASSERT_FALSE(probe.empty()) << "ffprobe could not read tag " << w.tag;
    EXPECT_EQ(probe["codec_name"], c.codec);
    char tag[16];
    std::snprintf(tag, sizeof tag, "0x%04x", w.tag == 0xFFFE ? 1u : w.tag);
    EXPECT_EQ(probe["codec_tag"], tag);
    EXPECT_EQ(probe["sample_rate"], std::to_string(w.rate));
    EXPECT_EQ(probe["channels"], std::to_string(w.channels));
    if (c.layout) {
      EXPECT_EQ(probe["channel_layout"], c.layout);
      EXPECT_EQ(LayoutMask(c.layout), static_cast<LONG>(U32(header, 20)));
    }
    if (c.headerBitrate) {
      EXPECT_EQ(probe["bit_rate"], std::to_string(8ull * w.avgBytes));
    }
    // For PCM ffprobe computes the rate from the samples: the object's derived bit rate.
    if (std::string(c.codec).rfind("pcm_s", 0) == 0 || std::string(c.codec) == "pcm_u8") {
      EXPECT_EQ(probe["bit_rate"], std::to_string(Values(f.get()).bitrate));
    }
  }
}

// The speaker masks of 3 to 8 channels as ffprobe names them: standard layouts, bit for bit.
TEST_F(Audio, DefaultMasksAreStandardLayouts) {
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("ffmpeg");
  const char* const names[] = {"2.1", "quad", "5.0", "5.1", "7.0", "7.1"};
  auto f = Make(CLSID_CQXAudioFormat);
  for (LONG channels = 3; channels <= 8; ++channels) {
    SetValues(f.get(), 1, 44100, channels, 16, 0, 0);
    const std::vector<BYTE> header = HeaderOk(f.get());
    TempPath wav(".wav");
    WriteWav(wav.str(), header, 4096);
    auto probe = Probe(wav.str());
    EXPECT_EQ(probe["channel_layout"], names[channels - 3]) << channels;
    EXPECT_EQ(Values(f.get()).mask, LayoutMask(probe["channel_layout"])) << channels;
  }
}

// Headers that FFmpeg's own WAV writer produces for the same streams, field for field.
TEST_F(Audio, HeadersMatchWhatFfmpegWrites) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  struct Case {
    LONG tag, rate, channels, size;
    const char* layout;   // FFmpeg's name of the layout of that many channels
    std::string encoder;  // ffmpeg's codec and options for the same stream
    size_t compare;       // bytes compared (FFmpeg writes PCM without cbSize)
  };
  const Case cases[] = {
      {1, 44100, 2, 16, "stereo", "pcm_s16le", 16},
      {1, 22050, 1, 8, "mono", "pcm_u8", 16},
      {1, 48000, 4, 16, "quad", "pcm_s16le", 40},
      {1, 48000, 5, 24, "5.0", "pcm_s24le", 40},
      {1, 44100, 6, 16, "5.1", "pcm_s16le", 40},
      {1, 48000, 8, 32, "7.1", "pcm_s32le", 40},
      {6, 8000, 2, 8, "stereo", "pcm_alaw", 18},
      {7, 8000, 1, 8, "mono", "pcm_mulaw", 18},
      // MS ADPCM: 256 bytes per channel below 12 kHz, 512 below 23 kHz, 1024 above.
      {2, 8000, 1, 4, "mono", "adpcm_ms -block_size 256", 50},
      {2, 11025, 2, 4, "stereo", "adpcm_ms -block_size 512", 50},
      {2, 22050, 2, 4, "stereo", "adpcm_ms -block_size 1024", 50},
      {2, 44100, 2, 4, "stereo", "adpcm_ms -block_size 2048", 50},
      // IMA ADPCM: 256 bytes per channel, doubled from 22050 Hz and again from 44100 Hz.
      {17, 8000, 1, 4, "mono", "adpcm_ima_wav -block_size 256", 20},
      {17, 22050, 2, 4, "stereo", "adpcm_ima_wav -block_size 1024", 20},
      {17, 44100, 2, 4, "stereo", "adpcm_ima_wav -block_size 2048", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder + " " + std::to_string(c.rate) + " Hz " + c.layout);
    TempPath wav(".wav");
    Shell("ffmpeg -v error -y -f lavfi -i anullsrc=r=" + std::to_string(c.rate) + ":cl=" + c.layout +
        " -t 0.5 -c:a " + c.encoder + " '" + wav.str() + "' 2>&1");
    const std::vector<BYTE> theirs = FmtChunk(wav.str());
    ASSERT_GE(theirs.size(), c.compare) << "ffmpeg wrote no usable file";
    auto f = Make(CLSID_CQXAudioFormat);
    SetValues(f.get(), c.tag, c.rate, c.channels, c.size, 0, 0);
    const std::vector<BYTE> ours = HeaderOk(f.get());
    ASSERT_GE(ours.size(), c.compare);
    std::vector<BYTE> mine(ours.begin(), ours.begin() + c.compare);
    std::vector<BYTE> reference(theirs.begin(), theirs.begin() + c.compare);
    if (c.tag == 2 || c.tag == 17) {
      // FFmpeg writes its bit-rate option as nAvgBytesPerSec of ADPCM; the definition is the
      // bytes of the blocks that one second of samples fills: rate × nBlockAlign / samples per block.
      const Wave w = WaveOf(ours);
      EXPECT_EQ(w.avgBytes, static_cast<uint32_t>(uint64_t{w.rate} * w.blockAlign / U16(ours, 18)));
      std::fill(mine.begin() + 8, mine.begin() + 12, 0);
      std::fill(reference.begin() + 8, reference.begin() + 12, 0);
    }
    EXPECT_EQ(mine, reference);
  }
}

// ---- MP3 ----------------------------------------------------------------------------------------

TEST_F(Audio, Mp3HeaderFollowsTheFrameLengthFormula) {
  auto f = Make(CLSID_CQXMPEG3AudioFormat);
  std::vector<BYTE> h = HeaderOk(f.get());
  ASSERT_EQ(h.size(), 30u);
  EXPECT_EQ(WaveOf(h), (Wave{85, 2, 44100, 16000, 1, 0, 12}));
  EXPECT_EQ(U16(h, 18), 1u);
  EXPECT_EQ(U32(h, 20), 0x22u);
  EXPECT_EQ(U16(h, 24), 417u);
  EXPECT_EQ(U16(h, 26), 1u);
  EXPECT_EQ(U16(h, 28), 0u);
  // Frame length without padding: 144 × bit rate / rate bytes for MPEG-1 (32, 44.1, 48 kHz),
  // 72 × bit rate / rate for MPEG-2 and 2.5 (1152 and 576 samples per frame).
  for (LONG rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    for (LONG kbps : {8, 32, 64, 128, 160, 320}) {
      f->put_SampleRate(rate);
      f->put_Bitrate(kbps * 1000);
      h = HeaderOk(f.get());
      const int64_t samplesPerFrame = rate >= 32000 ? 1152 : 576;
      EXPECT_EQ(U16(h, 24), static_cast<uint32_t>(samplesPerFrame / 8 * kbps * 1000 / rate)) << rate << " " << kbps;
      EXPECT_EQ(U32(h, 8), static_cast<uint32_t>(kbps * 125));
    }
  }
  // At most two channels in nChannels, whatever the tag holds.
  f->put_Channels(6);
  f->put_FormatTag(1);
  h = HeaderOk(f.get());
  EXPECT_EQ(U16(h, 0), 85u);
  EXPECT_EQ(U16(h, 2), 2u);
}

TEST_F(Audio, Mp3Presets) {
  auto f = Make<IQXMPEG3AudioFormat>(CLSID_CQXMPEG3AudioFormat);
  LONG v = 0;
  EXPECT_EQ(f->put_Preset(1), S_OK);
  EXPECT_EQ(Values(f.get()), (AudioValues{85, 8000, 1, 16, 4, 8000, 3}));
  f->get_VBRBitrate(&v);
  EXPECT_EQ(v, 56000);
  f->get_VBRQuality(&v);
  EXPECT_EQ(v, 6);
  f->get_LowPassFrequency(&v);
  EXPECT_EQ(v, 3200);
  f->get_LowPassWidth(&v);
  EXPECT_EQ(v, 1000);
  f->get_ABRBitrate(&v);
  EXPECT_EQ(v, 128000);
  f->get_Preset(&v);
  EXPECT_EQ(v, 0);  // not recorded

  // AltPreset n is preset 100 + n; 0 and below change nothing.
  f->put_AltPreset(3);
  f->get_LowPassFrequency(&v);
  EXPECT_EQ(v, 19500);
  f->get_VBRCodingMethod(&v);
  EXPECT_EQ(v, 2);
  f->put_AltPreset(0);
  f->put_AltPreset(-1);
  f->put_Preset(0);
  f->get_LowPassFrequency(&v);
  EXPECT_EQ(v, 19500);

  // Preset 5 also switches short blocks off; preset 12 resets.
  f->put_Preset(5);
  VARIANT_BOOL flag = VARIANT_TRUE;
  f->get_ShortBlocks(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);
  f->put_FormatTag(80);
  f->put_Preset(12);
  EXPECT_EQ(Values(f.get()), (AudioValues{80, 44100, 2, 16, 1, 128000, 3}));
  f->get_ShortBlocks(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  f->get_WritingVBRHeader(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);
  f->get_VBRBitrate(&v);
  EXPECT_EQ(v, 128000);
  f->get_VBRQuality(&v);
  EXPECT_EQ(v, 7);

  // Booleans read back as -1 or 0.
  f->put_WritingVBRHeader(static_cast<VARIANT_BOOL>(5));
  f->get_WritingVBRHeader(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST_F(Audio, CodecClassDuplicatesCarryTheirOwnValues) {
  auto mp3 = Make<IQXMPEG3AudioFormat>(CLSID_CQXMPEG3AudioFormat);
  mp3->put_SampleRate(32000);
  mp3->put_Bitrate(96000);
  mp3->put_Emphasis(3);
  mp3->put_StrictISOCompliance(VARIANT_TRUE);
  mp3->put_TypeStereo(3);
  ComPtr<IQXMediaFormat> dup;
  ASSERT_EQ(mp3->CreateDuplicate(dup.put()), S_OK);
  auto mp3Copy = dup.As<IQXMPEG3AudioFormat>();
  ASSERT_TRUE(mp3Copy);
  // The duplicate's tag put derives BlockAlign 1; the stored values come back after it.
  EXPECT_EQ(Values(mp3Copy.get()), (AudioValues{85, 32000, 2, 16, 4, 96000, 3}));
  LONG v = 0;
  mp3Copy->get_Emphasis(&v);
  EXPECT_EQ(v, 3);
  mp3Copy->get_TypeStereo(&v);
  EXPECT_EQ(v, 3);
  VARIANT_BOOL flag = VARIANT_FALSE;
  mp3Copy->get_StrictISOCompliance(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);

  auto aac = Make<IQXMPEG4AudioFormat>(CLSID_CQXMPEG4AudioFormat);
  aac->put_Quality(80);
  aac->put_BandWidth(16000);
  aac->put_TNS(static_cast<VARIANT_BOOL>(7));
  aac->put_ProfileLevel(5);
  SetExtra(aac.get(), {0x13, 0x90});
  ASSERT_EQ(aac->CreateDuplicate(dup.put()), S_OK);
  auto aacCopy = dup.As<IQXMPEG4AudioFormat>();
  ASSERT_TRUE(aacCopy);
  aacCopy->get_Quality(&v);
  EXPECT_EQ(v, 80);
  aacCopy->get_BandWidth(&v);
  EXPECT_EQ(v, 16000);
  aacCopy->get_TNS(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  aacCopy->get_ProfileLevel(&v);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(Extra(aacCopy.get()), (std::vector<BYTE>{0x13, 0x90}));

  auto ogg = Make<IQXOggVorbisAudioFormat>(CLSID_CQXOggVorbisAudioFormat);
  ogg->put_MinBitrate(64000);
  ogg->put_MaxBitrate(320000);
  ogg->put_ScaleFactor(0.25);
  ASSERT_EQ(ogg->CreateDuplicate(dup.put()), S_OK);
  auto oggCopy = dup.As<IQXOggVorbisAudioFormat>();
  ASSERT_TRUE(oggCopy);
  oggCopy->get_MinBitrate(&v);
  EXPECT_EQ(v, 64000);
  oggCopy->get_MaxBitrate(&v);
  EXPECT_EQ(v, 320000);
  double d = 0;
  oggCopy->get_ScaleFactor(&d);
  EXPECT_EQ(d, 0.25);

  // Copies between classes take the shared values; the codec values only from their own class.
  auto generic = Make(CLSID_CQXAudioFormat);
  EXPECT_EQ(generic->SetPropertiesByFormat(aac.get()), S_OK);
  EXPECT_EQ(Values(generic.get()), Values(aac.get()));
  EXPECT_EQ(Extra(generic.get()), (std::vector<BYTE>{0x13, 0x90}));
  auto other = Make<IQXMPEG4AudioFormat>(CLSID_CQXMPEG4AudioFormat);
  EXPECT_EQ(other->SetPropertiesByFormat(aac.get()), S_OK);
  other->get_ProfileLevel(&v);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(other->SetPropertiesByFormat(mp3.get()), S_OK);
  other->get_ProfileLevel(&v);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(Values(other.get()).tag, 85);
  auto video = NewVideo();
  EXPECT_EQ(other->SetPropertiesByFormat(video.get()), S_OK);
  EXPECT_EQ(other->SetPropertiesByFormat(nullptr), S_OK);
  EXPECT_EQ(Values(other.get()).tag, 85);

  // A generic duplicate of PCM: the bit rate is the derived one.
  generic->put_FormatTag(1);
  generic->put_Channels(1);
  generic->put_BlockAlign(9);
  ASSERT_EQ(generic->CreateDuplicate(dup.put()), S_OK);
  EXPECT_EQ(Values(dup.As<IQXAudioFormat>().get()), Values(generic.get()));
}

// ---- AAC ----------------------------------------------------------------------------------------

TEST_F(Audio, AacHeader) {
  auto f = Make<IQXMPEG4AudioFormat>(CLSID_CQXMPEG4AudioFormat);
  std::vector<BYTE> h = HeaderOk(f.get());
  ASSERT_EQ(h.size(), 26u);
  // nAvgBytesPerSec is the bit rate in bytes.
  EXPECT_EQ(WaveOf(h), (Wave{41222, 2, 44100, 16000, 1, 16, 8}));
  EXPECT_EQ(U32(h, 18), 3u);
  EXPECT_EQ(U16(h, 22), 0u);
  EXPECT_EQ(U16(h, 24), 2u);
  f->put_ProfileLevel(5);
  f->put_Channels(6);  // not limited to two
  f->put_Bitrate(384000);
  SetExtra(f.get(), {0xAB, 0xCD});
  h = HeaderOk(f.get());
  ASSERT_EQ(h.size(), 28u);
  EXPECT_EQ(WaveOf(h), (Wave{41222, 6, 44100, 48000, 1, 16, 10}));
  EXPECT_EQ(U32(h, 18), 0x3Fu);  // the six-channel default replaces the stereo mask
  EXPECT_EQ(U16(h, 24), 5u);
  EXPECT_EQ(h[26], 0xAB);
  EXPECT_EQ(h[27], 0xCD);
  // A zero mask reads the channel value as a layout code.
  f->put_ChannelsMask(0);
  f->put_Channels(10);
  h = HeaderOk(f.get());
  EXPECT_EQ(U16(h, 2), 6u);
  EXPECT_EQ(U32(h, 18), 0x633u);
  EXPECT_EQ(Values(f.get()).channels, 6);
}

// ---- Ogg Vorbis ---------------------------------------------------------------------------------

TEST_F(Audio, OggVorbisMasksAndHeader) {
  auto f = Make(CLSID_CQXOggVorbisAudioFormat);
  struct Case {
    LONG channels, mask;
  };
  for (const Case& c : {Case{6, 0x3F}, Case{1, 0x3}, Case{0, 0}, Case{2, 0x3}, Case{7, 0x70F}, Case{9, 0x70F}}) {
    f->put_Channels(c.channels);
    EXPECT_EQ(Values(f.get()).mask, c.mask) << c.channels;
  }
  f->SetDefaultProperties();
  std::vector<BYTE> h = HeaderOk(f.get());
  ASSERT_EQ(h.size(), 30u);
  EXPECT_EQ(WaveOf(h), (Wave{26447, 2, 44100, 16000, 1, 16, 12}));
  EXPECT_EQ(U32(h, 18), 0x20020201u);
  EXPECT_EQ(U32(h, 22), 0x20020717u);
  EXPECT_EQ(U32(h, 26), 3u);
  // Six channels with the mask cleared afterwards: layout code 6 gives 4 channels, 0x33.
  f->put_Channels(6);
  f->put_ChannelsMask(0);
  h = HeaderOk(f.get());
  EXPECT_EQ(U16(h, 2), 2u);
  EXPECT_EQ(U32(h, 26), 0x33u);
  EXPECT_EQ(Values(f.get()).channels, 4);
  EXPECT_EQ(Values(f.get()).mask, 0x33);
  // The generic class writes the same tag with block alignment 4 and all channels.
  auto generic = Make(CLSID_CQXAudioFormat);
  generic->put_FormatTag(26447);
  generic->put_Channels(6);
  generic->put_ChannelsMask(0x3F);
  h = HeaderOk(generic.get());
  EXPECT_EQ(WaveOf(h), (Wave{26447, 6, 44100, 16000, 4, 16, 12}));
}

// The Vorbis channel order of 3 to 8 channels as FFmpeg's Vorbis decoder reports it for files
// its libvorbis encoder wrote.
TEST_F(Audio, OggVorbisMasksFollowTheVorbisChannelOrder) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  auto f = Make(CLSID_CQXOggVorbisAudioFormat);
  for (LONG channels = 3; channels <= 8; ++channels) {
    TempPath ogg(".ogg");
    Shell("ffmpeg -v quiet -y -f lavfi -i anullsrc=r=44100 -ac " + std::to_string(channels) +
        " -t 0.1 -c:a libvorbis '" + ogg.str() + "' 2>&1");
    auto probe = Probe(ogg.str());
    QXTEST_REQUIRE(probe["codec_name"] == "vorbis", "ffmpeg cannot encode Vorbis");
    ASSERT_EQ(probe["channels"], std::to_string(channels));
    f->put_Channels(channels);
    EXPECT_EQ(Values(f.get()).mask, LayoutMask(probe["channel_layout"])) << channels << " " << probe["channel_layout"];
  }
}

// ---- Windows Media ------------------------------------------------------------------------------

TEST_F(Audio, WmaListWithoutTheRuntime) {
  auto f = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
  LONG count = 0, num = -7;
  f->get_ProfileCount(&count);
  f->get_ProfileNum(&num);
  EXPECT_EQ(count, 80);
  EXPECT_EQ(num, 0);
  Bstr name;
  EXPECT_EQ(f->get_ProfileName(name.out()), S_OK);
  EXPECT_EQ(name.view(), u"PCM 8000 Hz,  Mono, 64.00 kbps; 8 bits, ");
  EXPECT_EQ(Extra(f.get()), std::vector<BYTE>{});
  IUnknown* data = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(f->get_ProfileData(&data), S_OK);
  EXPECT_EQ(data, nullptr);

  // The filters narrow the list; the first entry that passes is selected.
  f->put_SampleRate(44100);
  f->get_ProfileCount(&count);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(Values(f.get()), (AudioValues{0, 44100, 1, 8, 0, 352800, 1}));
  f->put_Channels(2);
  f->put_SampleSize(16);
  f->get_ProfileCount(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Values(f.get()), (AudioValues{0, 44100, 2, 16, 0, 1411200, 3}));
  EXPECT_EQ(f->get_ProfileName(name.out()), S_OK);
  EXPECT_EQ(name.view(), u"PCM 44100 Hz,  Stereo, 1411.00 kbps; 16 bits, ");
  std::vector<BYTE> h = HeaderOk(f.get());
  ASSERT_EQ(h.size(), 18u);
  EXPECT_EQ(WaveOf(h), (Wave{1, 2, 44100, 176400, 4, 16, 0}));

  // The bit rate filter compares whole kilobits: 1411200 bit/s at 44.1 kHz stereo 16-bit and
  // mono 32-bit, at 88.2 kHz mono 16-bit and stereo 8-bit.
  f->SetDefaultProperties();
  f->put_Bitrate(1411999);
  f->get_ProfileCount(&count);
  EXPECT_EQ(count, 4);
  f->put_FormatTag(1);  // every fixed entry is PCM; the tag also derives the bit rate 0: no filter
  f->get_ProfileCount(&count);
  EXPECT_EQ(count, 80);

  // A tag no entry has: nothing is selected.
  f->put_FormatTag(353);
  f->get_ProfileCount(&count);
  f->get_ProfileNum(&num);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(num, -1);
  EXPECT_EQ(f->get_ProfileName(name.out()), S_OK);
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(HeaderOf(f.get()).hr, S_FALSE);
  EXPECT_EQ(Name(f.get()), u"WMA");  // the stored tag names the codec
  EXPECT_EQ(Values(f.get()).rate, 0);  // nothing selected: the stored filter
}

TEST_F(Audio, WmaSelectionClampsAndQueryEnabledHoldsTheList) {
  auto f = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
  LONG num = 0, count = 0;
  f->put_ProfileNum(-5);
  f->get_ProfileNum(&num);
  EXPECT_EQ(num, 0);
  f->put_ProfileNum(1000);
  f->get_ProfileNum(&num);
  EXPECT_EQ(num, 79);
  EXPECT_EQ(Values(f.get()), (AudioValues{0, 96000, 2, 32, 0, 6144000, 3}));

  const Bstr query(u"QueryEnabled");
  EXPECT_EQ(f->SetAddParam(query.get(), Variant(false)), S_OK);
  f->put_SampleRate(8000);
  f->put_Channels(1);
  f->get_ProfileCount(&count);
  f->get_ProfileNum(&num);
  EXPECT_EQ(count, 80);
  EXPECT_EQ(num, 79);
  // Only the low 16 bits of the value count: 65536 is off, 65537 on (and rebuilds).
  VARIANT big;
  VariantInit(&big);
  big.vt = VT_I4;
  big.lVal = 65536;
  EXPECT_EQ(f->SetAddParam(query.get(), big), S_OK);
  f->get_ProfileCount(&count);
  EXPECT_EQ(count, 80);
  big.lVal = 65537;
  EXPECT_EQ(f->SetAddParam(query.get(), big), S_OK);
  f->get_ProfileCount(&count);
  f->get_ProfileNum(&num);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(num, 0);
  // It cannot be read back.
  Variant out(int32_t{5});
  EXPECT_EQ(f->GetAddParam(query.get(), &out), S_OK);
  EXPECT_EQ(out.vt, VT_I4);

  // The selection brings the entry's extension bytes as extra data.
  f->put_ProfileNum(2);
  EXPECT_EQ(Extra(f.get()), std::vector<BYTE>{});
  EXPECT_EQ(Values(f.get()), (AudioValues{0, 8000, 1, 24, 0, 192000, 1}));
}

TEST_F(Audio, WmaDuplicatesAndCopiesKeepTheSelection) {
  auto f = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
  f->put_ProfileNum(3);
  ComPtr<IQXMediaFormat> dup;
  ASSERT_EQ(f->CreateDuplicate(dup.put()), S_OK);
  auto copy = dup.As<IQXWMAAudioFormat>();
  ASSERT_TRUE(copy);
  LONG num = 0;
  copy->get_ProfileNum(&num);
  EXPECT_EQ(num, 3);
  Bstr a, b;
  f->get_ProfileName(a.out());
  copy->get_ProfileName(b.out());
  EXPECT_EQ(a.view(), b.view());
  EXPECT_EQ(a.view(), u"PCM 8000 Hz,  Mono, 256.00 kbps; 32 bits, ");

  // From another Windows Media object: the values the source reports become the filters, so
  // the list holds the source's entry alone, and its selection is clamped to it.
  auto other = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
  EXPECT_EQ(other->SetPropertiesByFormat(f.get()), S_OK);
  other->get_ProfileNum(&num);
  EXPECT_EQ(num, 0);
  other->get_ProfileName(b.out());
  EXPECT_EQ(a.view(), b.view());
  // A settings text with the standard part alone, as older texts are, narrows the list to
  // entries like the saved one before the selection.
  auto loaded = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
  std::u16string saved = SettingsXml(f.get());
  const size_t extended = saved.find(u"<ExtendedSetting>");
  ASSERT_NE(extended, std::u16string::npos);
  const std::u16string text =
      u"<x>" + saved.substr(0, extended) + u"<ExtendedSetting>\r\n</ExtendedSetting>\r\n</Setting></x>";
  EXPECT_EQ(loaded->SetAddParam(Bstr(u"XMLSetting").get(), Variant(text)), S_OK);
  LONG count = 0;
  loaded->get_ProfileCount(&count);
  EXPECT_EQ(count, 1);
  loaded->get_ProfileName(b.out());
  EXPECT_EQ(a.view(), b.view());
  EXPECT_EQ(Values(loaded.get()), Values(f.get()));
}

// Save and load, and a duplicate, keep the filters, the selection and the extra data: a default
// object has all 80 entries to choose from again afterwards.
TEST_F(Audio, WmaSettingsAndDuplicatesKeepTheListAndTheExtraData) {
  for (LONG selection : {0, 53}) {
    auto f = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
    f->put_ProfileNum(selection);
    LONG count = 0, num = -1;
    auto loaded = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
    const std::u16string text = u"<x>" + SettingsXml(f.get()) + u"</x>";
    EXPECT_EQ(loaded->SetAddParam(Bstr(u"XMLSetting").get(), Variant(text)), S_OK);
    ComPtr<IQXMediaFormat> dup;
    ASSERT_EQ(f->CreateDuplicate(dup.put()), S_OK);
    auto copy = dup.As<IQXWMAAudioFormat>();
    ASSERT_TRUE(copy);
    Bstr expected, name;
    f->get_ProfileName(expected.out());
    for (IQXWMAAudioFormat* other : {loaded.get(), copy.get()}) {
      other->get_ProfileCount(&count);
      other->get_ProfileNum(&num);
      EXPECT_EQ(count, 80) << selection;
      EXPECT_EQ(num, selection);
      other->get_ProfileName(name.out());
      EXPECT_EQ(name.view(), expected.view());
      EXPECT_EQ(Values(other), Values(f.get()));
      // The selected PCM entry's extension: present and empty, as in the source.
      EXPECT_EQ(Extra(other), std::optional<std::vector<BYTE>>(std::vector<BYTE>{})) << selection;
      EXPECT_EQ(HeaderOk(other), HeaderOk(f.get()));
    }
    EXPECT_EQ(SettingsXml(loaded.get()), SettingsXml(f.get()));
  }
  // The stored filters travel: a list narrowed to 44.1 kHz stays narrowed to it.
  auto f = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
  f->put_SampleRate(44100);
  f->put_ProfileNum(5);
  auto loaded = Make<IQXWMAAudioFormat>(CLSID_CQXWMAAudioFormat);
  EXPECT_EQ(loaded->SetAddParam(Bstr(u"XMLSetting").get(), Variant(u"<x>" + SettingsXml(f.get()) + u"</x>")), S_OK);
  LONG count = 0, num = 0;
  loaded->get_ProfileCount(&count);
  loaded->get_ProfileNum(&num);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(num, 5);
  EXPECT_EQ(Values(loaded.get()), Values(f.get()));
}

// ---- settings XML ----------------------------------------------------------------------------------

TEST_F(Audio, SettingsXmlRoundTripsTheCodecValues) {
  struct Case {
    const CLSID* clsid;
    std::function<void(IQXAudioFormat*)> set;
  };
  const Case cases[] = {
      {&CLSID_CQXAudioFormat,
       [](IQXAudioFormat* f) {
         SetValues(f, 65534, 48000, 6, 24, 0, 0x60F);
         f->put_BlockAlign(17);
         SetExtra(f, {1, 2, 3, 4, 5});
       }},
      {&CLSID_CQXMPEG4AudioFormat,
       [](IQXAudioFormat* f) {
         f->put_Bitrate(96000);
         SetExtra(f, {0x12, 0x10});
         ComPtr<IQXMPEG4AudioFormat> aac = ComPtr<IQXAudioFormat>(f).As<IQXMPEG4AudioFormat>();
         aac->put_ProfileLevel(29);
         aac->put_TNS(VARIANT_TRUE);
       }},
      {&CLSID_CQXMPEG3AudioFormat,
       [](IQXAudioFormat* f) {
         ComPtr<IQXMPEG3AudioFormat> mp3 = ComPtr<IQXAudioFormat>(f).As<IQXMPEG3AudioFormat>();
         mp3->put_AltPreset(5);
         mp3->put_ErrorProtection(VARIANT_TRUE);
         mp3->put_Emphasis(1);
       }},
      {&CLSID_CQXOggVorbisAudioFormat,
       [](IQXAudioFormat* f) {
         f->put_Channels(5);
         ComPtr<IQXOggVorbisAudioFormat> ogg = ComPtr<IQXAudioFormat>(f).As<IQXOggVorbisAudioFormat>();
         ogg->put_ImpulseNoiseTune(-1.5);
         ogg->put_Quality(250);
       }},
  };
  for (const Case& c : cases) {
    auto source = Make(*c.clsid);
    c.set(source.get());
    const std::u16string text = SettingsXml(source.get());
    auto loaded = Make(*c.clsid);
    EXPECT_EQ(loaded->SetAddParam(Bstr(u"XMLSetting").get(), Variant(u"<p>" + text + u"</p>")), S_OK);
    EXPECT_EQ(Values(loaded.get()), Values(source.get()));
    EXPECT_EQ(Extra(loaded.get()), Extra(source.get()));
    EXPECT_EQ(SettingsXml(loaded.get()), text);
    EXPECT_EQ(HeaderOk(loaded.get()), HeaderOk(source.get()));
  }
}

}  // namespace
