// The plain audio rules (derived values per format tag, speaker masks, header reading) and the
// Windows Media codec list over a runtime made for the test.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include "formats/audio_format_rules.h"
#include "formats/audio_wave_header.h"
#include "formats/wma_audio_codecs.h"

namespace {

using namespace formatdesk;

// ---- derivation rules ---------------------------------------------------------------------------

// From 22050 Hz, 6 channels, 24 bits, BlockAlign 9, Bitrate 777: what a FormatTag put leaves.
TEST(AudioRules, UpdateForFormatTagByTag) {
  struct Case {
    LONG tag;
    AudioSettings expected;  // tag, rate, channels, size, align, bitrate, mask
  };
  // Tags with whole-byte samples get BlockAlign = channels × bits / 8 and Bitrate = rate ×
  // BlockAlign × 8: 6 × 24 / 8 = 18, then 22050 × 18 × 8 = 3175200. Tags 64, 1911 and 310 also
  // force 8000 Hz mono, while 49 forces mono but keeps the rate.
  const Case cases[] = {
      {1, {1, 22050, 6, 24, 18, 3175200, 5}},
      {3, {3, 22050, 6, 24, 18, 3175200, 5}},
      {65534, {65534, 22050, 6, 24, 18, 3175200, 5}},
      {39322, {39322, 22050, 6, 24, 18, 3175200, 5}},
      {2, {2, 22050, 6, 4, 2, 529200, 5}},
      {4017, {4017, 22050, 6, 4, 2, 529200, 5}},
      {7, {7, 22050, 6, 4, 2, 1058400, 5}},  // 4-bit size, 8 bits per sample in the rate
      {8192, {8192, 22050, 6, 24, 1, 384000, 5}},
      {64, {64, 8000, 1, 4, 1, 32000, 5}},
      {1911, {1911, 8000, 1, 4, 1, 32000, 5}},
      {49, {49, 22050, 1, 4, 1, 35831, 5}},  // 22050 × 1.625 = 35831.25
      {41222, {41222, 22050, 6, 24, 1, 128000, 5}},
      {310, {310, 8000, 1, 4, 1, 12200, 5}},
      {5, {5, 22050, 6, 24, 9, 777, 5}},
      {0, {0, 22050, 6, 24, 9, 777, 5}},
  };
  for (const Case& c : cases) {
    // BlockAlign 9 and Bitrate 777 fit no rule, so the rows for tags 5 and 0, which still hold
    // them afterwards, prove that nothing was recomputed for those tags.
    AudioSettings a{c.tag, 22050, 6, 24, 9, 777, 5};
    UpdateForFormatTag(a);
    EXPECT_EQ(a, c.expected) << c.tag;
  }
}

// After a rate, channel, size or alignment put: only the bit rate changes, for fewer tags.
TEST(AudioRules, UpdateBitrateByTag) {
  struct Case {
    LONG tag;
    LONG bitrate;
  };
  // At 44100 Hz stereo, tag 1 gives 44100 × 2 × 16 = 1411200, tag 2 counts 4 bits per sample
  // (352800) and tag 6 counts 8 (705600), although the size field stays 16. Tag 49 gives 44100 ×
  // 1.625 × 2 = 143325; here both channels count, because this call does not force mono. A 5 is
  // the starting value, left alone.
  const Case cases[] = {
      {1, 1411200}, {21845, 1411200}, {26445, 1411200}, {2, 352800}, {23, 352800},  {3017, 352800},
      {6, 705600},  {49, 143325},     {39322, 5},       {2017, 5},   {4017, 5},     {85, 5},
  };
  for (const Case& c : cases) {
    AudioSettings a{c.tag, 44100, 2, 16, 77, 5, 3};
    UpdateBitrate(a);
    // The whole structure is compared, so a change to the size or to the odd BlockAlign of 77
    // would fail as well as a wrong bit rate.
    EXPECT_EQ(a, (AudioSettings{c.tag, 44100, 2, 16, 77, c.bitrate, 3})) << c.tag;
  }
  // A size that is no whole number of bytes is truncated before the bit rate is formed.
  AudioSettings odd{1, 8000, 1, 12, 0, 0, 0};
  UpdateBitrate(odd);
  EXPECT_EQ(odd.bitrate, 96000);
  for (LONG tag : {1, 2, 3, 6, 7, 17, 23, 49, 3017, 21845, 26445, 65534}) EXPECT_TRUE(IsDerivedBitrateTag(tag)) << tag;
  // 39322, 4017 and 41222 do get a bit rate from a FormatTag put, yet they are not derived tags: a
  // later rate, channel or size put must leave their bit rate as it is.
  for (LONG tag : {0, 85, 39322, 2017, 4017, 41222, 26447, -1}) EXPECT_FALSE(IsDerivedBitrateTag(tag)) << tag;
}

// Values no real stream has wrap as 32-bit arithmetic and never trap.
TEST(AudioRules, ExtremeValuesWrap) {
  // No result is checked for this one. The test is that both calls return at all with a negative
  // channel count and size.
  AudioSettings a{1, std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::min(), -1, 0, 0, 0};
  UpdateForFormatTag(a);
  UpdateBitrate(a);
  // 2147483647 × 1.625 is about 3489660926, too large for a LONG. The expected result is the
  // smallest LONG, not the low 32 bits of the product, which would be -805306370.
  AudioSettings gsm{49, std::numeric_limits<LONG>::max(), 7, 0, 0, 0, 0};
  UpdateForFormatTag(gsm);
  EXPECT_EQ(gsm.bitrate, std::numeric_limits<LONG>::min());
  // This quotient does not fit in 32 bits and is undefined for the plain C++ operator, so Div32
  // gives the dividend back. A zero divisor, in the next check, gives 0.
  EXPECT_EQ(Div32(std::numeric_limits<LONG>::min(), -1), std::numeric_limits<LONG>::min());
  EXPECT_EQ(Div32(5, 0), 0);
  EXPECT_EQ(MulDiv(7, 3, 2), 11);  // 10.5 rounds away from zero
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  // -1 reports both a zero divisor and a quotient that does not fit. It is also a possible true
  // quotient, so a caller cannot tell the cases apart by the result alone.
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  EXPECT_EQ(MulDiv(std::numeric_limits<LONG>::max(), 4, 1), -1);
}

// ---- speaker masks ----------------------------------------------------------------------------

TEST(AudioRules, DefaultChannelsMask) {
  struct Case {
    LONG channels, mask, expected;
  };
  // A given mask is kept when its bits among the low 18 number exactly the channel count.
  // Otherwise the default for 1 to 8 channels replaces it: 0x3F has six bits, so two channels get
  // 0x3 instead.
  const Case cases[] = {
      {1, 0, 0x1},     {2, 0, 0x3},      {3, 0, 0xB},     {4, 0, 0x33},   {5, 0, 0x37},
      {6, 0, 0x3F},    {7, 0, 0x637},    {8, 0, 0x63F},   {9, 0, 0},      {0, 0, 0},
      {6, 0x60F, 0x60F},  // six bits among the low 18: kept
      {2, 0x3F, 0x3},     // too many bits: the default of the count
      {1, 0x40000, 0x1},  // bit 18 does not count
      {9, 0x7, 0x7},      // no default for the count: kept
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultChannelsMask(c.channels, c.mask), c.expected) << c.channels;
}

TEST(AudioRules, ChannelLayoutMask) {
  struct Case {
    LONG code, channels, mask;
  };
  // For codes 3 to 12 the mask has as many bits as the resulting channel count, as with code 10: 6
  // channels and 0x633. Other codes stay as the count and get 0x3, even 13, where mask and count
  // then disagree.
  const Case cases[] = {{3, 3, 0xB},   {4, 3, 0x7},   {5, 4, 0xF},   {6, 4, 0x33},  {7, 5, 0x37},
                        {8, 5, 0x3B},  {9, 6, 0x3F},  {10, 6, 0x633}, {11, 7, 0x637}, {12, 8, 0x63F},
                        {2, 2, 0x3},   {13, 13, 0x3}, {0, 0, 0x3}};
  for (const Case& c : cases) {
    // The first argument goes in as a layout code and comes out as a channel count, so the
    // variable changes its meaning across the call.
    LONG channels = c.code, mask = 0;
    ChannelLayoutMask(channels, mask);
    EXPECT_EQ(channels, c.channels) << c.code;
    EXPECT_EQ(mask, c.mask) << c.code;
  }
  // With a zero mask, code 9 would become 6 channels and 0x3F. The nonzero mask blocks the
  // translation, so 9 is left standing as it was.
  LONG channels = 9, mask = 0x33;
  ChannelLayoutMask(channels, mask);  // a mask is there already: nothing changes
  EXPECT_EQ(channels, 9);
  EXPECT_EQ(mask, 0x33);
}

// ---- header reading -------------------------------------------------------------------------------

std::vector<BYTE> Header(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t bits,
                         std::vector<BYTE> extension) {
  // The fixed fields take 18 bytes and the extension follows directly. Its length goes into the
  // header too, so claimed and real size agree here; a test that wants a mismatch has to pass a
  // smaller size itself. BlockAlign is written as 0.
  WaveHeaderWriter h(18 + extension.size());
  h.Base(tag, channels, rate, avg, 0, bits, static_cast<uint32_t>(extension.size()));
  h.Bytes(18, extension);
  return h.Take();
}

TEST(AudioRules, HeadersShorterThanTheyClaimAreRefused) {
  const std::vector<BYTE> aac = Header(0xA106, 2, 48000, 20000, 16, {0x3F, 0, 0, 0, 0, 0, 2, 0, 0x11, 0x90});
  const AudioSettings before{85, 1, 1, 1, 1, 1, 1};
  // The header is 18 + 10 = 28 bytes long. 17 cuts the fixed part, 18 leaves it whole but without
  // the extension it announces, and 27 lacks just the last byte.
  for (LONG size : {0, 1, 17, 18, 27}) {
    AudioSettings a = before;
    // The old value is there to show that a refused header leaves the extra data alone as well as
    // the settings; an empty one could not reveal a stray reset.
    std::optional<std::vector<BYTE>> extra = std::vector<BYTE>{9};
    EXPECT_EQ(ApplyWaveFormatHeader(aac.data(), size, a, extra), E_INVALIDARG) << size;
    EXPECT_EQ(a, before);
    EXPECT_EQ(extra, std::vector<BYTE>{9});
  }
  AudioSettings a = before;
  std::optional<std::vector<BYTE>> extra;
  EXPECT_EQ(ApplyWaveFormatHeader(nullptr, 100, a, extra), E_INVALIDARG);
  // Exactly the declared length (and more) is fine.
  for (LONG size : {28, 40}) {
    std::vector<BYTE> padded = aac;
    // At 40 the buffer ends in twelve 0xEE bytes. They must not reach the extra data, which is
    // bounded by the length the header declares and not by the size passed in.
    padded.resize(static_cast<size_t>(size), 0xEE);
    a = before;
    EXPECT_EQ(ApplyWaveFormatHeader(padded.data(), size, a, extra), S_OK);
    // The bit rate is the header's average bytes per second times eight: 20000 × 8 = 160000.
    EXPECT_EQ(a, (AudioSettings{41222, 48000, 2, 16, 1, 160000, 0x3F}));
    EXPECT_EQ(extra, (std::vector<BYTE>{0x11, 0x90}));
  }
}

TEST(AudioRules, HeaderKindsCarryTheirMaskWhereTheyHaveOne) {
  struct Case {
    std::vector<BYTE> header;
    LONG mask;  // from the previous mask 0x10
  };
  const std::vector<BYTE> guid(16, 0);
  std::vector<BYTE> ext(22, 0);
  ext[2] = 0x3F;  // byte 20
  std::vector<BYTE> extShort(20, 0);
  // Where a mask is read from the header it is taken as it stands: 0x33 has four bits but is kept
  // for two channels. The short extensible header and tag 146 keep the old 0x10 even with six
  // channels, so the default by channel count is not applied to them; the rows for tags 85 and 1
  // do use it.
  const Case cases[] = {
      {Header(0xFFFE, 6, 48000, 0, 16, ext), 0x3F},
      {Header(0xFFFE, 6, 48000, 0, 16, extShort), 0x10},  // not the extensible size: kept
      {Header(8, 6, 48000, 0, 16, {0x0F, 0x06, 0, 0}), 0x60F},
      {Header(146, 6, 48000, 0, 16, {0x0F, 0x06}), 0x10},
      {Header(21845, 2, 48000, 0, 16, {3, 0, 0, 0}), 3},
      {Header(26447, 2, 48000, 0, 16, {1, 2, 2, 0x20, 0x17, 7, 2, 0x20, 0x33, 0, 0, 0}), 0x33},
      {Header(85, 2, 48000, 0, 0, std::vector<BYTE>(12, 0)), 0x3},  // by the channel count
      {Header(1, 2, 48000, 0, 16, {}), 0x3},
      {Header(1, 1, 48000, 0, 16, {}), 0x10},  // one bit for one channel: kept
  };
  for (const Case& c : cases) {
    AudioSettings a{1, 1, 1, 1, 1, 1, 0x10};
    std::optional<std::vector<BYTE>> extra;
    ASSERT_EQ(ApplyWaveFormatHeader(c.header.data(), static_cast<LONG>(c.header.size()), a, extra), S_OK);
    EXPECT_EQ(a.channelsMask, c.mask) << a.formatTag;
    EXPECT_FALSE(extra);
  }
}

// ---- the Windows Media codec list -------------------------------------------------------------------

TEST(WmaCodecList, WithoutTheRuntimeItHoldsTheEightyPcmFormats) {
  // The rest of the test depends on this: the list is PCM only while no runtime loads, so on a
  // machine where one does, this check fails first.
  EXPECT_EQ(LoadWindowsMediaRuntime(), nullptr);
  CWMACodecsManager codecs;
  EXPECT_FALSE(codecs.Available());
  const auto& entries = codecs.Entries();
  // 10 rates × 2 channel counts × 4 sizes. This must stop the test on failure, since the loop
  // below indexes without a bounds check.
  ASSERT_EQ(entries.size(), 80u);
  size_t i = 0;
  // The nesting fixes the order of the list: size varies fastest, then channels, then rate. Index
  // 53 is 6 × 8 + 1 × 4 + 1, which is 44100 Hz, stereo, 16 bits; other tests use such indices
  // directly.
  for (uint32_t rate : {8000, 11025, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000})
    for (uint16_t channels : {1, 2})
      for (uint16_t bits : {8, 16, 24, 32}) {
        const CodecFormatEntry& e = entries[i++];
        EXPECT_EQ(e.sampleRate, rate);
        EXPECT_EQ(e.channels, channels);
        EXPECT_EQ(e.bits, bits);
        EXPECT_EQ(e.mask, channels == 1 ? 1u : 3u);
        EXPECT_EQ(e.bitrate, rate * channels * bits);
        EXPECT_EQ(e.formatTag, 1);
        EXPECT_EQ(e.codecIndex, -1);
        EXPECT_FALSE(e.vbr);
        EXPECT_EQ(e.name, u"PCM");
        ASSERT_EQ(e.header.size(), 18u);
        WaveHeaderWriter h(18);
        h.Base(1, channels, rate, rate * channels * bits / 8, channels * bits / 8, bits, 0);
        EXPECT_EQ(e.header, h.Take());
      }
  // The bit rate in whole kilobits (truncated), written with two decimals.
  EXPECT_EQ(entries[0].description, u"8000 Hz,  Mono, 64.00 kbps; 8 bits, ");
  EXPECT_EQ(entries[53].description, u"44100 Hz,  Stereo, 1411.00 kbps; 16 bits, ");
  EXPECT_EQ(entries[79].description, u"96000 Hz,  Stereo, 6144.00 kbps; 32 bits, ");
  // Without a runtime even a valid index yields no stream configuration, the same as one past the
  // end.
  EXPECT_FALSE(codecs.StreamConfig(0));
  EXPECT_FALSE(codecs.StreamConfig(1000));
}

// The profile names are the same in every process locale: a German one writes no decimal comma.
TEST(WmaCodecList, PcmDescriptionsIgnoreTheProcessLocale) {
  // Copied into a string because the returned buffer may be overwritten by the next setlocale
  // call.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.utf8") && !std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no German locale";
  }
  const std::u16string text = PcmFormatDescription(44100, 2, 1411200, 16);
  const std::u16string low = PcmFormatDescription(8000, 1, 999, 8);
  // Both texts are formed under the German locale, which is put back before any check so that a
  // failure cannot leave it set for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, u"44100 Hz,  Stereo, 1411.00 kbps; 16 bits, ");
  EXPECT_EQ(low, u"8000 Hz,  Mono, 0.00 kbps; 8 bits, ");
}

// ---- a runtime made for the test ---------------------------------------------------------------------

constexpr CLSID kFakeClsid = qxcom::MakeGuid("{B1D6C0DE-0000-4000-8000-00000000A0D1}");

// A stream configuration with its media type, bit rate and properties.
class FakeConfig : public qxcom::ComClass<FakeConfig, IWMStreamConfig, IWMMediaProps, IWMPropertyVault> {
 public:
  static constexpr const CLSID& kClsid = kFakeClsid;
  static constexpr const char16_t* kName = u"FakeConfig";

  HRESULT GetBitrate(ULONG* v) override {
    *v = bitrate;
    return S_OK;
  }
  HRESULT SetBitrate(ULONG v) override {
    bitrate = v;
    return S_OK;
  }
  HRESULT SetBufferWindow(ULONG v) override {
    bufferWindow = v;
    return S_OK;
  }
  HRESULT SetStreamNumber(WORD v) override {
    streamNumber = v;
    return S_OK;
  }
  HRESULT SetStreamName(const char16_t* v) override {
    streamName = v;
    return S_OK;
  }
  HRESULT SetProperty(const char16_t* name, WMT_ATTR_DATATYPE type, const BYTE* value, ULONG size) override {
    // Any other property is accepted and dropped, so vbrProperty stays -1 unless the flag arrives
    // with exactly this type and size.
    if (std::u16string_view(name) == u"_VBRENABLED" && type == WMT_TYPE_BOOL && size == 4)
      std::memcpy(&vbrProperty, value, 4);
    return S_OK;
  }
  // The stored media type as one block: the structure, then its format block.
  HRESULT GetMediaType(WM_MEDIA_TYPE* type, ULONG* size) override {
    const ULONG needed = static_cast<ULONG>(sizeof(WM_MEDIA_TYPE) + wave.size());
    // Two-step protocol: a null pointer asks for the size, and the second call fills a buffer of
    // at least that many bytes.
    if (!type) {
      *size = needed;
      return S_OK;
    }
    if (*size < needed) return E_INVALIDARG;
    std::memset(type, 0, needed);
    type->majortype = WMMEDIATYPE_Audio;
    type->formattype = WMFORMAT_WaveFormatEx;
    // The claimed length can differ from the bytes really copied, which lets a test present a
    // format block that is cut short.
    type->cbFormat = cbFormat ? cbFormat : static_cast<ULONG>(wave.size());
    // The format block lies right behind the structure in the caller's own buffer, so the pointer
    // is good only as long as that buffer lives.
    type->pbFormat = reinterpret_cast<BYTE*>(type + 1);
    std::memcpy(type->pbFormat, wave.data(), wave.size());
    return S_OK;
  }
  HRESULT SetMediaType(WM_MEDIA_TYPE* type) override {
    // The copied structure still holds the caller's pbFormat pointer, which may be stale after the
    // call. Read the format bytes from setFormat.
    setType = *type;
    setFormat.assign(type->pbFormat, type->pbFormat + type->cbFormat);
    return S_OK;
  }

  std::vector<BYTE> wave;
  ULONG cbFormat = 0;  // what the media type claims; 0: the real size
  ULONG bitrate = 0, bufferWindow = 0;
  WORD streamNumber = 0;
  // Starts as a nonempty text so that a test can tell an empty name that was set from a name never
  // set.
  std::u16string streamName = u"unset";
  int32_t vbrProperty = -1;
  WM_MEDIA_TYPE setType{};
  std::vector<BYTE> setFormat;
};

class FakeProfile : public qxcom::ComClass<FakeProfile, IWMProfile3> {
 public:
  static constexpr const CLSID& kClsid = kFakeClsid;
  static constexpr const char16_t* kName = u"FakeProfile";
  HRESULT CreateNewStream(REFGUID type, IWMStreamConfig** config) override {
    if (type != WMMEDIATYPE_Audio) return E_INVALIDARG;
    created = qxcom::MakeObject<FakeConfig>();
    *config = created.get();
    // Two references exist from here on: the static one for the test and this one for the caller.
    created->AddRef();
    return S_OK;
  }
  // Static because the profile is made inside the runtime and the test never gets hold of it. A
  // test resets this first, then sees whether a call made a new stream.
  static inline qxcom::ComPtr<FakeConfig> created;
};

struct FakeFormat {
  std::u16string description;
  std::vector<BYTE> wave;
  ULONG bitrate;
  ULONG cbFormat = 0;
};

// A profile manager with one audio codec.
class FakeRuntime : public qxcom::ComClass<FakeRuntime, IWMProfileManager, IWMCodecInfo3> {
 public:
  static constexpr const CLSID& kClsid = kFakeClsid;
  static constexpr const char16_t* kName = u"FakeRuntime";

  HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override {
    if (version != WMT_VER_9_0) return E_INVALIDARG;
    auto p = qxcom::MakeObject<FakeProfile>();
    *profile = p.Detach();
    return S_OK;
  }
  HRESULT GetCodecInfoCount(REFGUID type, ULONG* codecs) override {
    *codecs = type == WMMEDIATYPE_Audio ? 1 : 0;
    return S_OK;
  }
  HRESULT GetCodecFormatCount(REFGUID, ULONG, ULONG* formats) override {
    *formats = static_cast<ULONG>(formats_.size());
    return S_OK;
  }
  HRESULT GetCodecName(REFGUID, ULONG, char16_t* name, ULONG* length) override {
    const std::u16string text = u"Windows Media Audio 9.2";
    if (!name) {
      *length = static_cast<ULONG>(text.size() + 1);
      return S_OK;
    }
    if (*length < text.size() + 1) return E_INVALIDARG;
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return S_OK;
  }
  HRESULT GetCodecFormatDesc(REFGUID, ULONG, ULONG format, IWMStreamConfig** config, char16_t* description,
                             ULONG* length) override {
    if (format >= formats_.size()) return E_INVALIDARG;
    const FakeFormat& f = formats_[format];
    // The enumeration setting decides the bit rate the format is listed with.
    const ULONG bitrate = vbr_ ? f.bitrate + 1 : f.bitrate;
    // The description and the configuration are independent: a null description asks for its
    // length in characters, terminator included, and a null config skips making the object.
    if (description) {
      if (*length < f.description.size() + 1) return E_INVALIDARG;
      std::memcpy(description, f.description.c_str(), (f.description.size() + 1) * sizeof(char16_t));
    } else {
      *length = static_cast<ULONG>(f.description.size() + 1);
    }
    if (config) {
      auto c = qxcom::MakeObject<FakeConfig>();
      c->wave = f.wave;
      c->cbFormat = f.cbFormat;
      c->bitrate = bitrate;
      *config = c.Detach();
    }
    return S_OK;
  }
  HRESULT SetCodecEnumerationSetting(REFGUID, ULONG, const char16_t* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                     ULONG size) override {
    int32_t v = 0;
    // A value of any other size leaves v at 0, which switches the setting off instead of keeping
    // the previous one.
    if (size == 4) std::memcpy(&v, value, 4);
    const std::u16string_view n(name);
    if (n == u"_VBRENABLED" && type == WMT_TYPE_BOOL) vbr_ = v != 0;
    if (n == u"_PASSESUSED" && type == WMT_TYPE_DWORD) passes_ = v;
    return S_OK;
  }

  std::vector<FakeFormat> formats_;
  // When on, each format is listed with one bit per second more, so the entries of the two passes
  // can be told apart: 128000 becomes 128001.
  bool vbr_ = false;
  int32_t passes_ = 0;

  // Create gets nothing but the out parameter, so it finds the object here. It must be set before
  // a manager is built with Create, which dereferences it unchecked.
  static inline qxcom::ComPtr<FakeRuntime> instance;
  static HRESULT Create(IWMProfileManager** manager) {
    instance->AddRef();
    *manager = instance.get();
    return S_OK;
  }
};

TEST(WmaCodecList, RuntimeFormatsFollowThePcmOnesOncePerPass) {
  FakeRuntime::instance = qxcom::MakeObject<FakeRuntime>();
  WaveHeaderWriter w(40);
  w.Base(0x162, 6, 48000, 24000, 4096, 24, 22);
  w.Put(wave::kExtensibleChannelMask, 0x60F);
  const std::vector<BYTE> sixChannels = w.Take();
  const std::vector<FakeFormat> formats = {
      {u"128 kbps, 44 kHz, stereo", Header(0x161, 2, 44100, 16000, 16, {0, 0x88, 0, 0, 0x17, 0, 0, 0, 0, 0}), 128000},
      {u"192 kbps, 48 kHz, 5.1", sixChannels, 192000},
      // Six channels with an extension too short for the mask at byte 20: not taken.
      {u"short", Header(0x162, 6, 48000, 24000, 24, {1, 2}), 192000},
      // A format block shorter than its own header says: not taken.
      {u"cut", Header(0x161, 2, 44100, 16000, 16, {0, 0, 0, 0}), 128000, 20},
      // Bits below 8 count as 16; a bit rate below 1000 is listed (the filters drop it).
      {u"low", Header(0x0A, 1, 8000, 100, 0, {}), 800},
  };
  // Filled before the manager is built, because the manager already talks to the runtime before
  // Entries is called: passes_ is checked ahead of that.
  FakeRuntime::instance->formats_ = formats;
  CWMACodecsManager codecs(&FakeRuntime::Create);
  EXPECT_TRUE(codecs.Available());
  EXPECT_EQ(FakeRuntime::instance->passes_, 1);
  const auto& entries = codecs.Entries();
  // Three of the five formats survive, once in each of the two passes.
  ASSERT_EQ(entries.size(), 80u + 2 * 3);
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass fills indices 80 to 82 and the second 83 to 85.
    const CodecFormatEntry* e = &entries[80 + 3 * pass];
    EXPECT_EQ(e[0].vbr, pass == 1);
    EXPECT_EQ(e[0].codecIndex, 0);
    EXPECT_EQ(e[0].formatIndex, 0);
    EXPECT_EQ(e[0].name, u"Windows Media Audio 9.2");
    EXPECT_EQ(e[0].description, u"128 kbps, 44 kHz, stereo");
    EXPECT_EQ(e[0].formatTag, 0x161);
    EXPECT_EQ(e[0].mask, 3u);
    EXPECT_EQ(e[0].bitrate, 128000u + pass);
    EXPECT_EQ(e[0].header, formats[0].wave);
    EXPECT_EQ(e[0].Extension(), (std::vector<BYTE>{0, 0x88, 0, 0, 0x17, 0, 0, 0, 0, 0}));
    EXPECT_EQ(e[1].formatIndex, 1);
    EXPECT_EQ(e[1].channels, 6);
    EXPECT_EQ(e[1].mask, 0x60Fu);
    EXPECT_EQ(e[1].bits, 24);
    // The index counts in the runtime's own list, refused formats included, so the third surviving
    // entry carries 4 and not 2.
    EXPECT_EQ(e[2].formatIndex, 4);
    EXPECT_EQ(e[2].bits, 16);
  }

  // A stream configuration for a codec entry carries the codec's media type as listed.
  FakeProfile::created.Reset();
  // 84 is 80 + 3 + 1: the six-channel format in the second pass. Hence the bit rate of 192001 and
  // the VBR property of 1 below.
  qxcom::ComPtr<IWMStreamConfig> config = codecs.StreamConfig(84);
  ASSERT_TRUE(config);
  qxcom::ComPtr<FakeConfig> made = FakeProfile::created;
  ASSERT_TRUE(made);
  EXPECT_EQ(static_cast<IWMStreamConfig*>(made.get()), config.get());
  EXPECT_EQ(made->bitrate, 192001u);
  EXPECT_EQ(made->bufferWindow, 3000u);
  EXPECT_EQ(made->streamNumber, 1);
  EXPECT_EQ(made->streamName, u"");
  EXPECT_EQ(made->vbrProperty, 1);
  EXPECT_EQ(made->setFormat, sixChannels);
  // Made once and kept.
  FakeProfile::created.Reset();
  EXPECT_EQ(codecs.StreamConfig(84).get(), config.get());
  // Still empty after the reset, so the second request did not create another stream.
  EXPECT_FALSE(FakeProfile::created);

  // A PCM entry gets a PCM media type built from its header.
  config = codecs.StreamConfig(53);
  made = FakeProfile::created;
  ASSERT_TRUE(made);
  EXPECT_EQ(made->setType.subtype, WMMEDIASUBTYPE_PCM);
  EXPECT_EQ(made->setType.formattype, WMFORMAT_WaveFormatEx);
  EXPECT_EQ(made->setType.bFixedSizeSamples, 1);
  // One sample frame: 2 channels × 16 bits / 8 = 4 bytes.
  EXPECT_EQ(made->setType.lSampleSize, 4u);
  EXPECT_EQ(made->setFormat, codecs.Entries()[53].header);
  EXPECT_EQ(made->bitrate, 1411200u);
  // The property is written as 0 for PCM too; had it been skipped, the initial -1 would still be
  // here.
  EXPECT_EQ(made->vbrProperty, 0);

  // Both pointers are static and would otherwise keep the fakes alive, and visible to other tests,
  // after this one ends.
  FakeProfile::created.Reset();
  FakeRuntime::instance.Reset();
}

}  // namespace
