#include "reader/sample_entries.h"

#include <algorithm>
#include <cmath>

#include "qx/media_codes.h"
#include "qxbytes/bytes.h"
#include "reader/atoms.h"
#include "reader/audio_track.h"
#include "reader/decoder_config.h"
#include "reader/text_track.h"
#include "reader/video_track.h"

namespace QTReader {

using qxcom::ComPtr;
using Bytes = std::span<const uint8_t>;

namespace {

constexpr size_t kVisualFields = 70;
constexpr size_t kEntryHeader = 16;

// ---- the table of entry types ---------------------------------------------------------------
struct VideoCode {
  uint32_t type;
  uint32_t fcc;  // 0: the entry type as read
  LONG internal;
};
constexpr uint32_t kAsRead = 0;
constexpr VideoCode kVideoCodes[] = {
    {Atom("jpeg"), FourCC("JPEG"), 261}, {Atom("AVDJ"), FourCC("JPEG"), 261}, {Atom("mjpa"), FourCC("JPEG"), 261},
    {Atom("mjp2"), FourCC("JPEG"), 320}, {Atom("AVd1"), FourCC("AVd1"), 260}, {Atom("AVdv"), FourCC("AVdv"), 260},
    {Atom("dv5n"), FourCC("DV5N"), 260}, {Atom("dv5p"), FourCC("DV5P"), 260}, {Atom("dvc "), FourCC("DVC "), 260},
    {Atom("dvcp"), FourCC("DVCP"), 260}, {Atom("dvpp"), FourCC("DVPP"), 260}, {Atom("dvh3"), kAsRead, 260},
    {Atom("dvh5"), kAsRead, 260},        {Atom("dvh6"), kAsRead, 260},        {Atom("dvhp"), kAsRead, 260},
    {Atom("dvhq"), kAsRead, 260},        {Atom("apch"), kAsRead, 26},         {Atom("apcn"), kAsRead, 26},
    {Atom("SVQ1"), FourCC("SVQ1"), 258}, {Atom("SVQ3"), FourCC("SVQ3"), 259}, {Atom("avc1"), FourCC("H264"), 257},
    {Atom("h264"), FourCC("H264"), 257}, {Atom("cvid"), FourCC("CVID"), 266}, {Atom("h261"), FourCC("H261"), 283},
    {Atom("h263"), FourCC("H263"), 256}, {Atom("s263"), FourCC("H263"), 256}, {Atom("iv32"), FourCC("IV32"), 268},
    {Atom("qdrw"), FourCC("QDRW"), 281}, {Atom("rle "), FourCC("rle "), 278}, {Atom("rpza"), FourCC("RPZA"), 280},
    {Atom("smc "), FourCC("smc "), 279}, {Atom("tscc"), FourCC("TSCC"), 316}, {Atom("v210"), FourCC("V210"), 321},
};

// MPEG-1/2 video entries.
bool IsMpegVideo(uint32_t type) {
  static constexpr uint32_t kNamed[] = {Atom("AVmp"), Atom("m1v "), Atom("m2v1"), Atom("mp2v"), Atom("mx3n"),
                                        Atom("mx3p"), Atom("mx4n"), Atom("mx4p"), Atom("mx5n"), Atom("mx5p"),
                                        Atom("xd59")};
  for (uint32_t t : kNamed)
    if (t == type) return true;
  const uint32_t stem = type & 0xFFFFFF00u;
  const char last = static_cast<char>(type & 0xFF);
  if (stem == (Atom("hdv1") & 0xFFFFFF00u)) return (last >= '1' && last <= '3') || (last >= '5' && last <= '9');
  if (stem == (Atom("xd5a") & 0xFFFFFF00u)) return last >= 'a' && last <= 'f';
  if (stem == (Atom("xdv1") & 0xFFFFFF00u)) return (last >= '1' && last <= '9') || (last >= 'a' && last <= 'f');
  return false;
}

struct AudioCode {
  uint32_t type;
  LONG tag;
};
constexpr AudioCode kAudioCodes[] = {
    {Atom(".mp3"), QX_WAVE_MPEGLAYER3}, {0x6D730055u, QX_WAVE_MPEGLAYER3}, {0x6D730011u, QX_WAVE_IMA_ADPCM},
    {Atom("alaw"), QX_WAVE_ALAW},      {Atom("ulaw"), QX_WAVE_MULAW},
    {Atom("Qclp"), QX_WAVE_QUALCOMM_PUREVOICE},      {Atom("ima4"), QX_WAVE_IMA_ADPCM_QT},
};

// ---- entry fields ---------------------------------------------------------------------------
// The visual entry's 70 bytes into the format; the child atoms after them are the extension.
bool ReadVisual(Bytes content, IQXVideoFormat* format, Bytes* extension) {
  if (content.size() < kVisualFields || !format) return false;
  const qxbytes::BeReader r(content.data(), content.size());
  format->put_Width(r.U16(16));
  format->put_Height(r.U16(18));
  PutIntParam(format, u"BitsPerSample", r.U16(66));
  *extension = content.subspan(kVisualFields);
  return true;
}

// The sound entry into the format and the layout parameters; the rest is the extension.
bool ReadSound(Bytes content, IQXAudioFormat* format, CQTSoundParams* params, Bytes* extension) {
  if (content.size() < 20 || !format) return false;
  const qxbytes::BeReader r(content.data(), content.size());
  const uint16_t version = r.U16(0);
  LONG channels = r.U16(8);
  LONG size = r.U16(10);
  params->compressionId = static_cast<int16_t>(r.U16(12));
  LONG rate = r.U16(16);  // the integer part of 16.16
  size_t end = 20;
  params->samplesPerPacket = 1;
  params->bytesPerSample = params->bytesPerPacket = static_cast<uint32_t>(size / 8);
  if (version == 1) {
    if (content.size() < 36) return false;
    params->samplesPerPacket = r.U32(20);
    params->bytesPerPacket = r.U32(24);
    params->bytesPerFrame = r.U32(28);
    params->bytesPerSample = r.U32(32);
    end = 36;
  } else if (version == 2) {
    if (content.size() < 56) return false;
    const double exact = r.At<double>(24);
    rate = std::isfinite(exact) && exact >= 0 && exact < 2147483647.0 ? static_cast<LONG>(exact) : 0;
    channels = static_cast<LONG>(std::min<uint32_t>(r.U32(32), 0xFFFF));
    // The wide form keeps 16 in the old sample size field; its own field has the real one.
    const uint32_t bits = r.U32(40);
    if (bits > 0 && bits <= 64) size = static_cast<LONG>(bits);
    params->bytesPerSample = static_cast<uint32_t>(size / 8);
    params->bytesPerPacket = r.U32(48);
    end = 56;
  }
  if (version != 1) params->bytesPerFrame = static_cast<uint32_t>(uint64_t(channels) * uint64_t(size) / 8);
  format->put_Channels(channels);
  format->put_SampleSize(size);
  format->put_SampleRate(rate);
  *extension = content.subspan(end);
  return true;
}

template <class I>
ComPtr<I> NewFormat(const TrackContext& c, REFCLSID clsid) {
  return c.objects->Create<I>(clsid);
}

ComPtr<IQXMediaFormat> AsMedia(IUnknown* format) {
  ComPtr<IQXMediaFormat> media;
  if (format) format->QueryInterface(media.put());
  return media;
}

void PutExtraData(IQXMPEGsVideoFormat* format, Bytes bytes) {
  if (bytes.empty()) return;
  if (SAFEARRAY* array = NewByteArray(bytes)) {
    format->put_ExtraData(array);
    SafeArrayDestroy(array);
  }
}

void PutExtraData(IQXAudioFormat* format, Bytes bytes) {
  if (bytes.empty()) return;
  if (SAFEARRAY* array = NewByteArray(bytes)) {
    format->put_ExtraData(&array);
    SafeArrayDestroy(array);
  }
}

// A generic compressed video format (Formatdesk's MPEGs class) with the extension as extra data.
std::unique_ptr<IQTTrack> GenericVideo(Bytes content, uint32_t fcc, LONG internal, const TrackContext& c, bool h264) {
  auto format = NewFormat<IQXMPEGsVideoFormat>(c, CLSID_CQXMPEGsVideoFormat);
  Bytes extension;
  if (!ReadVisual(content, format.get(), &extension)) return nullptr;
  format->put_ColorSpace(QX_CS_PLANAR420);
  format->put_fccHandler(fcc);
  format->put_InternalCodecType(internal);
  PutExtraData(format.get(), extension);
  return std::make_unique<CQTVideoTrack>(c, AsMedia(format.get()), std::vector<uint8_t>(), h264);
}

std::unique_ptr<IQTTrack> UncompressedVideo(Bytes content, LONG colorSpace, const TrackContext& c) {
  auto format = NewFormat<IQXVideoFormat>(c, CLSID_CQXVideoFormat);
  Bytes extension;
  if (!ReadVisual(content, format.get(), &extension)) return nullptr;
  format->put_fccHandler(0);
  format->put_InternalCodecType(0);
  format->put_ColorSpace(colorSpace);
  return std::make_unique<CQTVideoTrack>(c, AsMedia(format.get()), std::vector<uint8_t>(), false);
}

// 'raw ' pictures by their depth, as the entry states it: 24 bits are R G B, 32 bits A R G B,
// 16 bits R G B 5-5-5 big-endian, 1 to 8 bits indexes into the colour table in the entry (colour
// table ID 0), into a grey ramp from white to black (depth 34, 36 or 40), or, for one bit, into
// white and black. Other depths, and indexed colour without its table, make no track.
std::unique_ptr<IQTTrack> RawVideo(Bytes content, const TrackContext& c) {
  if (content.size() < kVisualFields) return nullptr;
  const qxbytes::BeReader r(content.data(), content.size());
  const int field = r.U16(66);
  const bool grey = (field & 0x20) != 0;
  const int depth = field & 0x1F;
  const bool noTable = r.U16(68) != 0;
  if (field == 24) return UncompressedVideo(content, QX_CS_BGR24, c);
  std::vector<uint8_t> palette(3 * 256, 0);
  if (field == 16 || field == 32) {
    // no colours to look up
  } else if (depth == 1 && (noTable || grey)) {
    std::fill(palette.begin(), palette.begin() + 3, uint8_t{255});  // 0 white, 1 black
  } else if ((depth == 2 || depth == 4 || depth == 8) && grey && noTable) {
    const int count = 1 << depth;
    int level = 255;
    const int step = 256 / (count - 1);
    for (int i = 0; i < count; ++i) {
      std::fill(palette.begin() + 3 * i, palette.begin() + 3 * i + 3, static_cast<uint8_t>(level));
      level = std::max(level - step, 0);
    }
  } else if ((depth == 1 || depth == 2 || depth == 4 || depth == 8) && !noTable) {
    // The table: first index, flags, last index, then 16-bit (index, red, green, blue) entries
    // whose high bytes are the colours.
    const size_t at = kVisualFields;
    if (!r.Has(at, 8)) return nullptr;
    const uint32_t first = r.U32(at), last = r.U16(at + 6);
    if (first <= 255 && last <= 255) {
      for (uint32_t i = first; i <= last; ++i) {
        const size_t e = at + 8 + 8 * size_t{i - first};
        if (!r.Has(e, 8)) return nullptr;
        palette[3 * i] = content[e + 6];
        palette[3 * i + 1] = content[e + 4];
        palette[3 * i + 2] = content[e + 2];
      }
    }
  } else {
    return nullptr;
  }
  std::unique_ptr<IQTTrack> track = UncompressedVideo(content, field == 32 ? QX_CS_BGRX32 : QX_CS_BGR24, c);
  if (auto* video = dynamic_cast<CQTVideoTrack*>(track.get())) video->SetRawPixels(field == 16 || field == 32 ? field : depth, std::move(palette));
  return track;
}

// MPEG-4 part 2 video: the decoder configuration goes in front of the frames.
std::unique_ptr<IQTTrack> Mpeg4Video(IQXVideoFormat* format, std::vector<uint8_t> prefix, const TrackContext& c) {
  format->put_ColorSpace(QX_CS_PLANAR420);
  format->put_fccHandler(FourCC("MP4V"));
  format->put_InternalCodecType(1);
  return std::make_unique<CQTVideoTrack>(c, AsMedia(format), std::move(prefix), false);
}

std::unique_ptr<IQTTrack> Mp4vEntry(Bytes content, uint32_t type, const TrackContext& c) {
  auto format = NewFormat<IQXVideoFormat>(c, CLSID_CQXVideoFormat);
  Bytes extension;
  if (!ReadVisual(content, format.get(), &extension)) return nullptr;
  DecoderConfig config;
  bool found = false;
  const Bytes esds = ChildPayload(extension, Atom("esds"), &found);
  const bool haveConfig = found && ParseEsds(esds, &config);
  if (type == Atom("divx")) return Mpeg4Video(format.get(), haveConfig ? config.specificInfo : std::vector<uint8_t>(), c);
  if (haveConfig) {
    const uint8_t oti = config.objectTypeIndication;
    if (oti == 33) return GenericVideo(content, FourCC("H264"), 257, c, false);
    if ((oti >= 96 && oti <= 101) || oti == 106) return GenericVideo(content, FourCC("MPG1"), 302, c, false);
    if (oti == 108) return GenericVideo(content, FourCC("JPEG"), 261, c, false);
    if (oti == 163) return GenericVideo(content, FourCC("WVC1"), 277, c, false);
  }
  return Mpeg4Video(format.get(), haveConfig ? config.specificInfo : std::vector<uint8_t>(), c);
}

std::unique_ptr<IQTTrack> GenericAudio(Bytes content, LONG tag, const TrackContext& c, CQTSoundParams params = {}) {
  auto format = NewFormat<IQXAudioFormat>(c, CLSID_CQXAudioFormat);
  if (!format) return nullptr;
  format->put_FormatTag(tag);
  Bytes extension;
  if (!ReadSound(content, format.get(), &params, &extension)) return nullptr;
  // A-law and mu-law store one byte a sample whatever the entry's sample size says (ffmpeg's
  // fixed entries say 16): a chunk of them holds one byte a sample frame and channel.
  if ((tag == QX_WAVE_ALAW || tag == QX_WAVE_MULAW) && qxbytes::BeReader(content.data(), content.size()).U16(0) != 1) {
    LONG channels = 0;
    format->get_Channels(&channels);
    params.bytesPerFrame = static_cast<uint32_t>(std::max<LONG>(channels, 0));
  }
  return std::make_unique<CQTAudioTrack>(c, AsMedia(format.get()), params);
}

// A PCM entry: generic audio with its byte order.
std::unique_ptr<IQTTrack> PcmAudio(Bytes content, int byteOrder, LONG forceSize, const TrackContext& c,
                                  bool signed8 = false) {
  auto format = NewFormat<IQXAudioFormat>(c, CLSID_CQXAudioFormat);
  if (!format) return nullptr;
  format->put_FormatTag(QX_WAVE_PCM);
  CQTSoundParams params;
  Bytes extension;
  if (!ReadSound(content, format.get(), &params, &extension)) return nullptr;
  // The wide form marks every entry's compression ID -2, yet for uncompressed sound each of its
  // packets is one sample frame of the stated size: its tables count frames, as the fixed
  // form's do (counted as bytes, a 16-bit mono or 8-bit stereo track lost half its sound).
  if (qxbytes::BeReader(content.data(), content.size()).U16(0) == 2) params.compressionId = 0;
  if (forceSize) format->put_SampleSize(forceSize);
  LONG size = 0;
  format->get_SampleSize(&size);
  params.byteOrder = byteOrder < 0 ? (size == 16 ? 1 : 0) : byteOrder;
  // 8-bit 'twos' and 'sowt' samples are signed; 'raw ' and the wave form are unsigned.
  params.signed8 = signed8 && size == 8;
  if (forceSize == 24) {
    // 'in24' is big-endian unless an 'enda' atom (in the extension or its 'wave') says otherwise.
    bool inWave = false, found = false;
    const Bytes wave = ChildPayload(extension, Atom("wave"), &inWave);
    Bytes enda = ChildPayload(extension, Atom("enda"), &found);
    if (!found && inWave) enda = ChildPayload(wave, Atom("enda"), &found);
    const bool little = found && enda.size() >= 2 && (enda[0] << 8 | enda[1]) == 1;
    params.byteOrder = little ? 2 : 1;
  }
  return std::make_unique<CQTAudioTrack>(c, AsMedia(format.get()), params);
}

// 'lpcm': the wide (version 2) entry says in its flags how the samples are stored; floating-point
// samples make no track (as 'fl32' and 'fl64' make none), big-endian ones are swapped when read.
std::unique_ptr<IQTTrack> LpcmAudio(Bytes content, const TrackContext& c) {
  const qxbytes::BeReader r(content.data(), content.size());
  if (r.U16(0) != 2 || !r.Has(44, 4)) return PcmAudio(content, 2, 0, c);
  constexpr uint32_t kFloat = 1, kBigEndian = 2, kSigned = 4;
  const uint32_t flags = r.U32(44);
  if (flags & kFloat) return nullptr;
  return PcmAudio(content, (flags & kBigEndian) ? 1 : 2, 0, c, (flags & kSigned) != 0);
}

std::unique_ptr<IQTTrack> AudioWithExtra(Bytes content, LONG tag, bool alac, const TrackContext& c) {
  auto format = NewFormat<IQXAudioFormat>(c, CLSID_CQXAudioFormat);
  if (!format) return nullptr;
  format->put_FormatTag(tag);
  CQTSoundParams params;
  Bytes extension;
  if (!ReadSound(content, format.get(), &params, &extension)) return nullptr;
  if (!alac) {
    PutExtraData(format.get(), extension);
  } else {
    bool inWave = false, found = false;
    const Bytes wave = ChildPayload(extension, Atom("wave"), &inWave);
    const Bytes config = ChildPayload(inWave ? wave : extension, Atom("alac"), &found);
    if (found) PutExtraData(format.get(), config);
    // A rate above 65535 Hz does not fit the entry's field, which is then 0; the configuration
    // (behind its version and flags) ends with the rate itself. Without it the sound would be
    // converted to the default rate.
    LONG rate = 0;
    format->get_SampleRate(&rate);
    const qxbytes::BeReader cr(config.data(), config.size());
    if (found && rate == 0 && cr.Has(24, 4) && cr.U32(24) > 0 && cr.U32(24) <= static_cast<uint32_t>(kMaxSampleRate))
      format->put_SampleRate(static_cast<LONG>(cr.U32(24)));
  }
  return std::make_unique<CQTAudioTrack>(c, AsMedia(format.get()), params);
}

std::unique_ptr<IQTTrack> AmrAudio(Bytes content, LONG rate, const TrackContext& c) {
  auto format = NewFormat<IQXAudioFormat>(c, CLSID_CQXAudioFormat);
  if (!format) return nullptr;
  format->put_FormatTag(QX_WAVE_AMR);
  CQTSoundParams params;
  Bytes extension;
  if (!ReadSound(content, format.get(), &params, &extension)) return nullptr;
  format->put_SampleRate(rate);
  format->put_Channels(1);
  return std::make_unique<CQTAudioTrack>(c, AsMedia(format.get()), params);
}

// The channels of an MPEG-4 audio channel configuration: 1 to 6 are counts, 7 is 7.1 (eight
// channels), 11 to 14 the later layouts; any other (0: a program configuration) keeps the
// entry's count.
LONG ChannelsOfConfiguration(int configuration, LONG entryChannels) {
  static constexpr LONG kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8};
  const LONG n = configuration >= 0 && configuration < 15 ? kChannels[configuration] : 0;
  return n ? n : entryChannels;
}

std::unique_ptr<IQTTrack> Mp4aEntry(Bytes content, const TrackContext& c) {
  auto aac = NewFormat<IQXMPEG4AudioFormat>(c, CLSID_CQXMPEG4AudioFormat);
  if (!aac) return nullptr;
  aac->put_FormatTag(QX_WAVE_AAC);
  CQTSoundParams params;
  Bytes extension;
  if (!ReadSound(content, aac.get(), &params, &extension)) return nullptr;
  LONG rate = 0, channels = 0, size = 0;
  aac->get_SampleRate(&rate);
  aac->get_Channels(&channels);
  aac->get_SampleSize(&size);
  int objectType = 2, samplingIndex = SamplingIndexFor(static_cast<uint32_t>(std::max<LONG>(rate, 0)));
  int configChannels = channels;
  ComPtr<IQXAudioFormat> format = aac;

  bool found = false;
  Bytes esds = ChildPayload(extension, Atom("esds"), &found);
  if (!found) {
    bool inWave = false;
    const Bytes wave = ChildPayload(extension, Atom("wave"), &inWave);
    if (inWave) esds = ChildPayload(wave, Atom("esds"), &found);
  }
  if (found) {
    DecoderConfig config;
    const bool parsed = ParseEsds(esds, &config);
    const uint8_t oti = config.objectTypeIndication;
    const bool aacType = oti == 64 || oti == 102 || oti == 103 || oti == 104;
    const bool qcelpType = oti == 128 || oti == 225;
    if (!parsed || (!aacType && !qcelpType)) {
      // Anything else in an 'mp4a' is taken for MPEG audio.
      auto mp3 = NewFormat<IQXAudioFormat>(c, CLSID_CQXAudioFormat);
      if (!mp3 || channels == 0 || rate == 0) return nullptr;
      mp3->put_FormatTag(QX_WAVE_MPEGLAYER3);
      mp3->put_Channels(channels);
      mp3->put_SampleSize(size);
      mp3->put_SampleRate(rate);
      return std::make_unique<CQTAudioTrack>(c, AsMedia(mp3.get()), params);
    }
    uint32_t frequency = 0;
    if (aacType) {
      AudioConfig audio;
      if (ParseAudioSpecificConfig(config.specificInfo, &audio)) {
        aac->put_ProfileLevel(audio.objectType);
        objectType = audio.coreObjectType;
        samplingIndex = audio.samplingIndex;
        configChannels = audio.channels;
        frequency = audio.outputFrequency;
      }
    } else {
      auto qcelp = NewFormat<IQXAudioFormat>(c, CLSID_CQXAudioFormat);
      if (!qcelp) return nullptr;
      qcelp->put_FormatTag(QX_WAVE_QUALCOMM_PUREVOICE);
      qcelp->put_SampleSize(size);
      format = qcelp;
      objectType = 0;
      samplingIndex = 11;
      configChannels = 1;
      frequency = SamplingFrequency(samplingIndex);
    }
    if (frequency) format->put_SampleRate(static_cast<LONG>(frequency));
    format->put_Channels(ChannelsOfConfiguration(configChannels, channels));
  }
  const AdtsHeader adts = MakeAdtsHeader(objectType, samplingIndex, configChannels);
  PutExtraData(format.get(), adts);
  return std::make_unique<CQTAudioTrack>(c, AsMedia(format.get()), params);
}

std::unique_ptr<IQTTrack> MakeTrack(uint32_t type, Bytes content, int kind, const TrackContext& c,
                                    bool* protectedEntry) {
  for (const VideoCode& v : kVideoCodes)
    if (v.type == type) return GenericVideo(content, v.fcc == kAsRead ? type : v.fcc, v.internal, c, v.internal == 257);
  if (IsMpegVideo(type)) return GenericVideo(content, FourCC("MPG1"), 302, c, false);
  if (type == Atom("mp4v") || type == Atom("divx")) return Mp4vEntry(content, type, c);
  if (type == Atom("2vuy")) return UncompressedVideo(content, QX_CS_PACKED16_A, c);
  if (type == Atom("yuv2")) {
    std::unique_ptr<IQTTrack> track = UncompressedVideo(content, QX_CS_YUYV422, c);
    if (auto* video = dynamic_cast<CQTVideoTrack*>(track.get())) video->SetSignedChroma();
    return track;
  }
  if (type == Atom("j420")) return UncompressedVideo(content, QX_CS_PLANAR420, c);
  if (type == Atom("raw ") && kind == kKindVideo) return RawVideo(content, c);
  for (const AudioCode& a : kAudioCodes)
    if (a.type == type) return GenericAudio(content, a.tag, c);
  if (type == Atom("QDM2") || type == Atom("QDMC")) return AudioWithExtra(content, QX_WAVE_QDESIGN_MUSIC, false, c);
  if (type == Atom("alac")) return AudioWithExtra(content, QX_WAVE_APPLE_LOSSLESS, true, c);
  if (type == Atom("in24")) return PcmAudio(content, 0, 24, c);
  if (type == Atom("lpcm")) return LpcmAudio(content, c);
  if (type == Atom("sowt")) return PcmAudio(content, 2, 0, c, true);
  if (type == Atom("twos")) return PcmAudio(content, 1, 0, c, true);
  // 'NONE': big-endian values, and 8-bit samples unsigned (as ffmpeg reads it).
  if (type == Atom("NONE")) return PcmAudio(content, 1, 0, c);
  if ((type == Atom("raw ") || type == 0) && kind == kKindAudio) return PcmAudio(content, -1, 0, c);
  if (type == Atom("samr")) return AmrAudio(content, 8000, c);
  if (type == Atom("samb")) return AmrAudio(content, 16000, c);
  if (type == Atom("mp4a")) return Mp4aEntry(content, c);
  if (type == Atom("text") || type == Atom("tx3g")) return std::make_unique<CQTTextTrack>(c);
  if (type == Atom("drmi") || type == Atom("drms")) *protectedEntry = true;
  return nullptr;
}

}  // namespace

Bytes ChildPayload(Bytes atoms, uint32_t type, bool* found) {
  if (found) *found = false;
  const qxbytes::BeReader r(atoms.data(), atoms.size());
  size_t at = 0;
  while (r.Has(at, 8)) {
    uint64_t size = r.U32(at);
    size_t header = 8;
    if (size == 1) {
      if (!r.Has(at, 16)) break;
      size = r.U64(at + 8);
      header = 16;
    } else if (size == 0) {
      size = atoms.size() - at;
    }
    if (size < header) break;
    const size_t payload = static_cast<size_t>(std::min<uint64_t>(size - header, atoms.size() - at - header));
    if (r.U32(at + 4) == type) {
      if (found) *found = true;
      return atoms.subspan(at + header, payload);
    }
    if (size > atoms.size() - at) break;
    at += static_cast<size_t>(size);
  }
  return {};
}

SampleEntriesResult ReadSampleEntries(Bytes stsd, int kind, const TrackContext& context, uint64_t* trackBudget) {
  SampleEntriesResult result;
  DescriptionTracks& d = result.descriptions;
  const qxbytes::BeReader r(stsd.data(), stsd.size());
  // Version and flags, then the entry count; no more entries than the payload can hold.
  const uint64_t count = std::min<uint64_t>(r.U32(4), stsd.size() / kEntryHeader);
  int32_t textTrack = -1;
  size_t at = 8;
  for (uint64_t i = 0; i < count && r.Has(at, kEntryHeader); ++i) {
    const uint32_t size = r.U32(at);
    const uint32_t type = r.U32(at + 4);
    if (size < kEntryHeader || size > stsd.size() - at) break;  // a short or overlong entry ends the list
    const Bytes content = stsd.subspan(at + kEntryHeader, size - kEntryHeader);
    at += size;
    const int32_t previous = d.trackOf.empty() ? -1 : d.trackOf.back();
    const bool text = type == Atom("text") || type == Atom("tx3g");
    if (type == 0 && kind == kKindVideo) {
      // The format of the entry before it: its samples continue that entry's track.
      const bool video = previous >= 0 && d.tracks[static_cast<size_t>(previous)]->Video();
      d.trackOf.push_back(video ? previous : -1);
      continue;
    }
    if (text && textTrack >= 0) {
      d.trackOf.push_back(textTrack);
      continue;
    }
    std::unique_ptr<IQTTrack> track = MakeTrack(type, content, kind, context, &result.protectedEntry);
    if (!track) {
      d.trackOf.push_back(-1);
      continue;
    }
    if (!MovieBudget::Take(trackBudget, 1)) {
      result.tooManyTracks = true;
      break;
    }
    if (text) textTrack = static_cast<int32_t>(d.tracks.size());
    d.trackOf.push_back(static_cast<int32_t>(d.tracks.size()));
    d.tracks.push_back(std::move(track));
  }
  return result;
}

}  // namespace QTReader
