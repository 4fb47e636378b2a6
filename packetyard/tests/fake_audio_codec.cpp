// A stand-in audio codec component for the demultiplexer's tests, registered under the codec's
// class identifier in a test's own registry. It "decodes" by reading the first complete MPEG
// audio, AC-3 or DTS frame header of the bytes fed to DecodeBytes (after their 18-byte wave
// format header, whose format tag names the coding) and reports that header's figures through
// GetStreamInfo; the PCM it hands back is silence.
#include <atomic>
#include <cstring>
#include <vector>

#include "qx/family_codecs.h"
#include "qx/media_codes.h"
#include "qxbytes/bytes.h"
#include "qxcom/server.h"

namespace {

// Bytes fed to DecodeBytes by every instance since the last reset; a test reads it back with
// SetParameter("FedBytes", a by-reference 32-bit integer) and sets it to 0 with "ResetFed".
std::atomic<LONG> g_fed{0};

// No scanner writes bits, so it stays at 16.
struct Figures {
  LONG rate = 0, kbps = 0, channels = 0, mask = 0, bits = 16, tag = 0, align = 0;
};

// Works from the count alone: other counts, such as 5 for a stream without LFE, give 0.
constexpr LONG MaskOf(LONG channels) { return channels == 1 ? 0x4 : channels == 2 ? 0x3 : channels == 6 ? 0x3F : 0; }

// Writes f only on a match; a candidate with unusable fields is passed over and the search goes on
// one byte later. FF FD A4 00 has layer 2, bitrate index 10 and rate index 1, giving 192 kb/s,
// 48000 Hz and two channels.
bool MpegHeader(const uint8_t* p, size_t n, Figures* f) {
  static constexpr LONG kRates[3] = {44100, 48000, 32000};
  static constexpr LONG kLayer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static constexpr LONG kLayer3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  for (size_t i = 0; i + 4 <= n; ++i) {
    if (p[i] != 0xFF || (p[i + 1] & 0xF8) != 0xF8) continue;  // MPEG-1 sync
    const int layer = (p[i + 1] >> 1) & 3, bitrate = p[i + 2] >> 4, rate = (p[i + 2] >> 2) & 3;
    // Layer bits 2 and 1 mean Layer II and Layer III. Bitrate index 15 and rate index 3 lie past
    // the tables; bitrate index 0 is free format, which names no figure.
    if ((layer != 2 && layer != 1) || bitrate == 0 || bitrate == 15 || rate == 3) continue;
    f->rate = kRates[rate];
    f->kbps = layer == 2 ? kLayer2[bitrate] : kLayer3[bitrate];
    f->channels = (p[i + 3] >> 6) == 3 ? 1 : 2;
    f->tag = layer == 2 ? QX_WAVE_MPEG : QX_WAVE_MPEGLAYER3;
    f->align = 1;
    return true;
  }
  return false;
}

bool Ac3Header(const uint8_t* p, size_t n, Figures* f) {
  static constexpr LONG kRates[3] = {48000, 44100, 32000};
  static constexpr LONG kKbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
  static constexpr LONG kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  for (size_t i = 0; i + 7 <= n; ++i) {
    if (p[i] != 0x0B || p[i + 1] != 0x77) continue;
    const int fscod = p[i + 4] >> 6, frmsizecod = p[i + 4] & 0x3F;
    // Two neighbouring size codes share a bitrate, so the code is halved: 20 gives entry 10, 192
    // kb/s. Codes from 38 up, and fscod 3, would index past the tables.
    if (fscod == 3 || frmsizecod / 2 >= 19) continue;
    const int acmod = p[i + 6] >> 5;
    // The LFE bit follows the mix levels that this coding mode carries.
    int bit = 3;
    if ((acmod & 1) && acmod != 1) bit += 2;
    if (acmod & 4) bit += 2;
    if (acmod == 2) bit += 2;
    // bit is at most 7 (3 + 2 + 2 for acmod 7), so the flag lies within byte 6 and the seven bytes
    // the loop asks for are enough.
    const bool lfe = (p[i + 6] >> (7 - bit)) & 1;
    f->rate = kRates[fscod];
    f->kbps = kKbps[frmsizecod / 2];
    f->channels = kChannels[acmod] + (lfe ? 1 : 0);
    f->tag = QX_WAVE_DOLBY_AC3_SPDIF;
    f->align = 1;
    return true;
  }
  return false;
}

bool DtsHeader(const uint8_t* p, size_t n, Figures* f) {
  static constexpr LONG kRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
  static constexpr LONG kKbps[29] = {32,  56,  64,  96,  112, 128, 192, 224,  256,  320,  384,  448,  512,  576, 640,
                                     768, 960, 1024, 1152, 1280, 1344, 1408, 1411, 1472, 1536, 1920, 2048, 3072, 3840};
  static constexpr LONG kChannels[10] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5};
  // The 64-bit read below covers bytes 3 to 10, hence eleven bytes.
  for (size_t i = 0; i + 11 <= n; ++i) {
    if (p[i] != 0x7F || p[i + 1] != 0xFE || p[i + 2] != 0x80 || p[i + 3] != 0x01) continue;
    const qxbytes::BeReader r(p + i, n - i);
    const uint64_t bits = r.U64(3);  // from the byte after the sync's third byte
    const auto field = [&](int from, int width) {  // bits counted from the end of the sync
      // The 8 skips the last sync byte, with which the read begins: field(28, 6) shifts right by
      // 64 - 8 - 28 - 6 = 22 and keeps six bits.
      return static_cast<int>((bits >> (64 - 8 - from - width)) & ((1u << width) - 1));
    };
    const int amode = field(28, 6), sfreq = field(34, 4), rate = field(38, 5);
    const bool lfe = (r.U8(10) >> 1) & 3;  // LFF
    // A zero in kRates marks a code without a rate. rate has five bits and can reach 31, past the
    // 29 entries of kKbps.
    if (!kRates[sfreq] || rate >= 29) continue;
    f->rate = kRates[sfreq];
    f->kbps = kKbps[rate];
    // Arrangements from 10 up have no table entry and count as two channels; 9 with LFE gives 5 +
    // 1 = 6.
    f->channels = (amode < 10 ? kChannels[amode] : 2) + (lfe ? 1 : 0);
    f->tag = QX_WAVE_DTS_MS;
    f->align = 1;
    return true;
  }
  return false;
}

class CFakeStreamInfo : public qxcom::ComClass<CFakeStreamInfo, qxcom::Dual<IQXAudioStreamInfo>> {
 public:
  static constexpr CLSID kClsid = qxcom::MakeGuid("{0B6C43E9-1D6A-4C60-9E5B-3A7C2F1D8E40}");
  static constexpr const char16_t* kName = u"CFakeStreamInfo";
  Figures f;
  HRESULT get_SampleRate(LONG* v) override { return *v = f.rate, S_OK; }
  HRESULT get_Bitrate(LONG* v) override { return *v = f.kbps, S_OK; }
  HRESULT get_Channels(LONG* v) override { return *v = f.channels, S_OK; }
  HRESULT get_ChannelsMask(LONG* v) override { return *v = MaskOf(f.channels), S_OK; }
  HRESULT get_BitsPerSample(LONG* v) override { return *v = f.bits, S_OK; }
  HRESULT get_FormatTag(LONG* v) override { return *v = f.tag, S_OK; }
  HRESULT get_BlockAlign(LONG* v) override { return *v = f.align, S_OK; }
};

class CFakeAudioCodec : public qxcom::ComClass<CFakeAudioCodec, qxcom::Dual<IQXAudioCodec>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXAudioCodec;
  static constexpr const char16_t* kName = u"CQXAudioCodec";

  // Drops the old stream's state before judging mode, so a refused mode clears it too. The shared
  // fed count is left alone.
  HRESULT Start(LONG mode) override {
    held_.clear();
    found_ = false;
    return mode == QX_AUDIO_CODEC_DECODE ? S_OK : E_INVALIDARG;
  }
  HRESULT DecodeBytes(SAFEARRAY* input, SAFEARRAY** output) override {
    if (!output) return E_POINTER;
    *output = nullptr;
    if (!input || input->cDims != 1) return E_INVALIDARG;
    const size_t n = input->rgsabound[0].cElements;
    const auto* bytes = static_cast<const uint8_t*>(input->pvData);
    const qxbytes::LeReader header(bytes, n);
    if (n < 18) return E_INVALIDARG;
    // The field at offset 16 counts extra format bytes after the fixed 18: a value of 12 puts the
    // payload at 30. skip may equal n, which feeds nothing.
    const size_t skip = 18 + header.U16(16);
    if (skip > n) return E_INVALIDARG;
    // Payload piles up across calls so that a frame header split between two inputs is still
    // found. Each scan starts from the front again, so while the tag stays the same the figures
    // remain those of the first match.
    held_.insert(held_.end(), bytes + skip, bytes + n);
    g_fed += static_cast<LONG>(n - skip);
    const uint16_t tag = header.U16(0);
    Figures f;
    const bool ok = tag == QX_WAVE_DOLBY_AC3_SPDIF ? Ac3Header(held_.data(), held_.size(), &f)
                    : tag == QX_WAVE_DTS_MS       ? DtsHeader(held_.data(), held_.size(), &f)
                                                  : MpegHeader(held_.data(), held_.size(), &f);
    // Finding no header yet counts as success with a null output.
    if (!ok) return S_OK;
    figures_ = f;
    found_ = true;
    *output = SafeArrayCreateVector(VT_UI1, 0, 18 + 64);  // a header and some silence
    return S_OK;
  }
  HRESULT GetStreamInfo(IUnknown** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Callers must test the pointer as well as the result: before a header is found this succeeds
    // with null.
    if (!found_) return S_OK;
    auto object = qxcom::MakeObject<CFakeStreamInfo>();
    if (!object) return E_OUTOFMEMORY;
    // The object gets a copy, so it keeps its figures when the codec decodes on or restarts.
    object->f = figures_;
    *info = static_cast<IQXAudioStreamInfo*>(object.Detach());
    return S_OK;
  }
  HRESULT Convert(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT Prepare(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  // Unlike Start, this keeps found_ and figures_, so GetStreamInfo goes on answering with the last
  // figures found.
  HRESULT Reset() override {
    held_.clear();
    return S_OK;
  }
  HRESULT SetOutputFormat(IUnknown*) override { return E_NOTIMPL; }
  HRESULT SetParameter(BSTR name, VARIANT value) override {
    const std::u16string_view n = qxcom::View(name);
    if (n == u"ResetFed") {
      g_fed = 0;
      return S_OK;
    }
    // The total goes out through the variant's pointer; another type or a null pointer falls
    // through to E_INVALIDARG.
    if (n == u"FedBytes" && value.vt == (VT_BYREF | VT_I4) && value.plVal) {
      *value.plVal = g_fed;
      return S_OK;
    }
    return E_INVALIDARG;
  }

 private:
  std::vector<uint8_t> held_;
  Figures figures_;
  bool found_ = false;
};

// CFakeStreamInfo has no entry because its objects come only from GetStreamInfo.
const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CFakeAudioCodec>("CQXAudioCodec", "PacketyardTest.AudioCodec.1", "PacketyardTest.AudioCodec"),
};
constexpr GUID kLibId = qxcom::MakeGuid("{3E1B7D42-8A5C-4F09-B6D3-2C9E0A4F7B15}");
const qxcom::ServerInfo kServer{"PacketyardTestAudioCodec", "Packetyard test audio codec", kLibId, kLibId, 1, 0, 1033,
                                kClasses};

}  // namespace

QX_COM_SERVER(kServer)
