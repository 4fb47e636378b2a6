/*
 * Writes the codec-specific atoms of a format: decoder configurations, colour, AMR settings and
 * channel layouts. The atom classes share one interface. OnSample, where overridden, watches the
 * samples until it has the configuration it needs, and Write then puts the bytes into a
 * CQTAtomWriter without changing the object, so samples have to pass through OnSample before Write
 * for the result to be complete. AtomSize runs Write into a scratch writer, which keeps the size
 * and the bytes from drifting apart. The New functions hand the caller an object it owns.
 */
#include "writer/extra_atoms.h"

#include <algorithm>
#include <bit>

#include "qx/formatdesk.h"
#include "qxbytes/bytes.h"
#include "qxcom/oleauto.h"
#include "reader/atoms.h"
#include "reader/decoder_config.h"

namespace QTWriter {

using QTReader::Atom;
using qxcom::ComPtr;

// Each size byte carries seven bits, so 127 takes one byte, 128 two and 16384 three; four bytes
// hold up to 2^28 - 1.
size_t DescriptorSizeLength(size_t n) {
  if (n < 128) return 1;
  if (n < 16384) return 2;
  if (n < 2097152) return 3;
  return 4;
}

namespace {

// A descriptor tag with its size in 7-bit groups, most significant first: the shortest form
// for visual streams, always four bytes for audio.
void DescriptorHeader(CQTAtomWriter& out, uint8_t tag, size_t size, bool fourBytes) {
  out.U8(tag);
  const size_t length = fourBytes ? 4 : DescriptorSizeLength(size);
  // The high bit says that another byte follows: a size of 200 becomes 81 48, or 80 80 81 48 in
  // the four-byte form.
  for (size_t i = length; i-- > 0;) out.U8(static_cast<uint8_t>(((size >> (7 * i)) & 0x7F) | (i ? 0x80 : 0)));
}

class CQTH263Atom final : public IQTFormatExtraAtom {
 public:
  void Write(CQTAtomWriter& out) const override {
    out.Begin(Atom("d263"));
    out.U32(0);   // vendor
    out.U8(0);    // decoder version
    out.U8(10);   // level
    out.U8(0);    // profile
    out.End();
  }
};

class CQTMpeg4VideoAtom final : public IQTFormatExtraAtom {
 public:
  void OnSample(const uint8_t* p, size_t size) override {
    if (held_ || !p) return;
    bool found = false;
    size_t i = 0;
    // The walk goes from start code to start code. A layer header (0x120 to 0x12F) or a picture
    // (0x1B6) sets found, and the next start code then ends the loop with i on its prefix. In 00
    // 00 01 20 A1 A2 00 00 01 B6, i stops at 6 and the first six bytes become the configuration.
    while (i + 4 <= size) {
      if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
        if (found) break;
        const uint32_t code = 0x100u | p[i + 3];
        if ((code >= 0x120 && code <= 0x12F) || code == 0x1B6) found = true;
        const bool skip = found || code == 0x1B0 || code == 0x1B1 || code == 0x1B2 || code == 0x1B3 ||
                          code == 0x1B5 || code <= 0x11F;
        i += skip ? 4 : 1;
        continue;
      }
      ++i;
    }
    if (!found) return;
    config_.assign(p, p + std::min(i, size));
    held_ = true;
  }
  bool IsValid() const override { return held_; }
  void Write(CQTAtomWriter& out) const override {
    // Without a configuration seen in the samples (a track that got none) the decoder
    // specific descriptor is left out: one of no bytes is malformed, and readers refuse the
    // whole movie for it.
    const size_t l = config_.size();
    const bool specific = l > 0;
    // Sizes are worked out from the inside, since each header is written before its contents. The
    // 13 bytes are object type, stream type, buffer size and two bit rates. For 30 bytes of
    // configuration d is 13 + 1 + 1 + 30 = 45 and e is 3 + 1 + 1 + 45 + 3 = 53.
    const size_t d = 13 + (specific ? 1 + DescriptorSizeLength(l) + l : 0);
    const size_t e = 3 + 1 + DescriptorSizeLength(d) + d + 3;
    out.Begin(Atom("esds"));
    out.U32(0);
    DescriptorHeader(out, 3, e, false);
    out.U16(0);     // ES_ID
    out.U8(0x1F);   // flags
    DescriptorHeader(out, 4, d, false);
    out.U8(0x20);   // MPEG-4 visual
    out.U8(0x11);   // visual stream
    out.U24(0);     // buffer size
    out.U32(64000);
    out.U32(64000);
    if (specific) {
      DescriptorHeader(out, 5, l, false);
      out.Raw(config_);
    }
    DescriptorHeader(out, 6, 1, false);
    out.U8(2);
    out.End();
  }

 private:
  std::vector<uint8_t> config_;
  bool held_ = false;
};

class CQTH264Atom final : public IQTFormatExtraAtom {
 public:
  void OnSample(const uint8_t* p, size_t size) override {
    // Parameter sets are gathered until both kinds are there. The first of each kind is kept, and
    // the two may come from different samples.
    if (!p || (!sps_.empty() && !pps_.empty())) return;
    size_t at = 0;
    while (at + 4 <= size) {
      // A sample is a run of units, each behind a 4-byte big-endian length. A length beyond the
      // rest ends the walk, and size - at cannot wrap, because the loop condition keeps at within
      // size.
      const uint32_t length = qxbytes::BeReader(p + at, 4).U32(0);
      at += 4;
      if (length > size - at) break;
      if (length > 0) {
        const int type = p[at] & 0x1F;
        if (type == 7 && sps_.empty()) sps_.assign(p + at, p + at + length);
        if (type == 8 && pps_.empty()) pps_.assign(p + at, p + at + length);
      }
      at += length;
    }
  }
  bool IsValid() const override { return !sps_.empty() && !pps_.empty(); }
  void Write(CQTAtomWriter& out) const override {
    out.Begin(Atom("colr"));
    out.U32(Atom("nclc"));
    out.U16(1);
    out.U16(1);
    out.U16(1);
    out.End();
    // 'colr' is written in any case. 'avcC' copies bytes 1 to 3 of the sequence parameter set,
    // which therefore needs at least four.
    if (sps_.size() <= 3) return;
    out.Begin(Atom("avcC"));
    out.U8(1);
    out.U8(sps_[1]);
    out.U8(sps_[2]);
    out.U8(sps_[3]);
    out.U8(0xFF);
    out.U8(0xE1);
    out.U16(static_cast<uint16_t>(sps_.size()));
    out.Raw(sps_);
    if (pps_.empty()) {
      out.U8(0);
    } else {
      out.U8(1);
      out.U16(static_cast<uint16_t>(pps_.size()));
      out.Raw(pps_);
    }
    out.End();
  }

 private:
  std::vector<uint8_t> sps_, pps_;
};

class CQTExtraDataAtom final : public IQTFormatExtraAtom {
 public:
  explicit CQTExtraDataAtom(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void Write(CQTAtomWriter& out) const override { out.Raw(bytes_); }
  // A reader hands over what follows the visual fields: for an indexed depth with its own
  // colours, the table (seed, flags, highest index, then 8 bytes per colour) comes first, and
  // complete atoms may follow it. A child atom at the start cannot be taken for one: its type
  // would have to name a table that fits the bytes and leave atoms behind it.
  bool HoldsColorTable(int depth) const override {
    const int bits = depth & 0x1F;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
    const qxbytes::BeReader r(bytes_.data(), bytes_.size());
    if (!r.Has(0, 8)) return false;
    // The field holds the highest index, so 255 means 256 colours and end = 8 + 2048 = 2056. A
    // table may have fewer colours than the depth allows but not more.
    const size_t colours = size_t{r.U16(6)} + 1;
    const size_t end = 8 + 8 * colours;
    if (colours > (size_t{1} << bits) || end > bytes_.size()) return false;
    // What follows the table: nothing, or atoms that fill the rest exactly.
    size_t at = end;
    while (at < bytes_.size()) {
      if (!r.Has(at, 8)) return false;
      const uint32_t size = r.U32(at);
      // A size below 8 would not cover its own header, and 0 would keep the loop in place.
      if (size < 8 || size > bytes_.size() - at) return false;
      at += size;
    }
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A wave format header's fields (little-endian).
struct WaveFields {
  uint32_t channels = 0, rate = 0, avgBytes = 0, mask = 0;
};
WaveFields FieldsOf(std::span<const uint8_t> header) {
  const qxbytes::LeReader r(header);
  WaveFields f;
  f.channels = r.U16(2);
  f.rate = r.U32(4);
  f.avgBytes = r.U32(8);
  f.mask = r.U32(18);
  return f;
}

void WriteChan(CQTAtomWriter& out, uint32_t channels, uint32_t mask) {
  out.Begin(Atom("chan"));
  out.U32(0);
  out.U32(LayoutTag(channels, LayoutMask(channels, mask)));
  out.U32(0);
  out.U32(0);
  out.End();
}

// 'frma' naming the format inside a 'wave'.
void WriteFrma(CQTAtomWriter& out, uint32_t type) {
  out.Begin(Atom("frma"));
  out.U32(type);
  out.End();
}
void WriteEnda(CQTAtomWriter& out) {
  out.Begin(Atom("enda"));
  out.U16(0);
  out.End();
}
void WriteTerminator(CQTAtomWriter& out) {
  out.U32(8);
  out.U32(0);
}

class CQTMp4AudioAtom final : public IQTFormatExtraAtom {
 public:
  CQTMp4AudioAtom(std::span<const uint8_t> header, bool mp4Form) : fields_(FieldsOf(header)), mp4_(mp4Form) {}
  // The stored packets lose their ADTS headers; the first one says which profile the encoder
  // made (its profile field is the object type less one).
  void OnSample(const uint8_t* p, size_t size) override {
    // Only a sample that starts with the 12 set bits of the ADTS sync word counts, and only the
    // first such one. Until then the type stays 2, low complexity. With 0x50 in byte 2 the profile
    // is 1 and the type 2.
    if (seen_ || !p || size < 7 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return;
    objectType_ = (p[2] >> 6) + 1;
    seen_ = true;
  }
  void Write(CQTAtomWriter& out) const override {
    if (mp4_) {
      WriteEsds(out);
      return;
    }
    // The QuickTime form wraps the descriptor in a 'wave', which has to end with the terminator;
    // 'chan' follows as a sibling, not inside it.
    out.Begin(Atom("wave"));
    WriteFrma(out, Atom("mp4a"));
    out.Begin(Atom("mp4a"));
    out.U32(0);
    out.End();
    WriteEsds(out);
    WriteTerminator(out);
    out.End();
    WriteChan(out, fields_.channels, fields_.mask);
  }

 private:
  void WriteEsds(CQTAtomWriter& out) const {
    const std::vector<uint8_t> asc = AudioSpecificConfig(objectType_, fields_.rate, fields_.channels);
    // Each descriptor header takes five bytes here, the tag and a four-byte size, so a two-byte
    // configuration gives d = 20 and e = 3 + 5 + 20 + 5 + 1 = 34. The sums hold only while the
    // headers below keep the four-byte form.
    const size_t d = 13 + 5 + asc.size();
    const size_t e = 3 + 5 + d + 5 + 1;
    const uint32_t bitrate = fields_.avgBytes * 8;
    out.Begin(Atom("esds"));
    out.U32(0);
    DescriptorHeader(out, 3, e, true);
    out.U16(0);
    out.U8(0);
    DescriptorHeader(out, 4, d, true);
    out.U8(0x40);  // MPEG-4 audio
    out.U8(0x15);  // audio stream
    out.U24(0);
    out.U32(bitrate);
    out.U32(bitrate);
    DescriptorHeader(out, 5, asc.size(), true);
    out.Raw(asc);
    DescriptorHeader(out, 6, 1, true);
    out.U8(2);
    out.End();
  }
  WaveFields fields_;
  int objectType_ = 2;
  bool seen_ = false;
  bool mp4_;
};

class CQTMp3Atom final : public IQTFormatExtraAtom {
 public:
  // The stored header is 30 bytes whatever comes in: a shorter one is filled up with zeros and a
  // longer one is cut.
  explicit CQTMp3Atom(std::span<const uint8_t> header) : header_(30, 0) {
    std::copy_n(header.begin(), std::min<size_t>(header.size(), 30), header_.begin());
  }
  void Write(CQTAtomWriter& out) const override {
    // The letters 'ms' followed by 0x0055, the wave format tag of MP3.
    constexpr uint32_t kMp3 = 0x6D730055u;
    out.Begin(Atom("wave"));
    WriteFrma(out, kMp3);
    out.Begin(kMp3);
    out.Raw(header_);
    out.End();
    WriteEnda(out);
    WriteTerminator(out);
    out.End();
  }

 private:
  std::vector<uint8_t> header_;
};

class CQTAmrAtom final : public IQTFormatExtraAtom {
 public:
  CQTAmrAtom(uint32_t type, std::span<const uint8_t> header, bool quickTimeForm)
      : type_(type), channels_(qxbytes::LeReader(header).U16(2)), mode_(AmrMode(header)), qt_(quickTimeForm) {}
  void Write(CQTAtomWriter& out) const override {
    if (!qt_) {
      WriteSettings(out, type_);
      return;
    }
    out.Begin(Atom("wave"));
    WriteFrma(out, type_);
    WriteSettings(out, type_);
    WriteEnda(out);
    WriteTerminator(out);
    out.End();
  }

 private:
  void WriteSettings(CQTAtomWriter& out, uint32_t type) const {
    out.Begin(type);
    out.U32(0);
    out.U16(static_cast<uint16_t>(channels_));
    out.U8(static_cast<uint8_t>(AmrFrameSize(mode_)));
    out.U8(0);
    out.U8(1);
    out.U8(0);
    out.End();
  }
  uint32_t type_;
  uint32_t channels_;
  uint32_t mode_;
  bool qt_;
};

std::vector<uint8_t> BytesOf(SAFEARRAY* array) {
  std::vector<uint8_t> out;
  if (!array || array->cDims != 1 || array->cbElements != 1) return out;
  const auto* p = static_cast<const uint8_t*>(array->pvData);
  if (p) out.assign(p, p + array->rgsabound[0].cElements);
  return out;
}

}  // namespace

std::vector<uint8_t> AudioSpecificConfig(int objectType, uint32_t rate, uint32_t channels) {
  // Rates below the table's last have no index: 15 and the frequency itself.
  const bool explicitRate = rate < QTReader::SamplingFrequency(12);
  const uint32_t index = explicitRate ? 15 : static_cast<uint32_t>(QTReader::SamplingIndexFor(rate));
  // Channel configurations: 1-6 as counted, 7 channels (6.1) 11, 8 channels (7.1) 7, else
  // none (0: the layout is described in the stream).
  uint32_t config = channels <= 6 ? channels : channels == 7 ? 11 : channels == 8 ? 7 : 0;
  // The fields add up to 16 bits, or 40 with an explicit frequency, whole bytes both times. Type 2
  // at 44100 Hz with 2 channels is 00010 0100 0010 000, the bytes 12 10.
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint64_t v, int n) {
    bits = bits << n | (v & ((uint64_t{1} << n) - 1));
    count += n;
  };
  put(static_cast<uint64_t>(objectType), 5);
  put(index, 4);
  if (explicitRate) put(rate, 24);
  put(config, 4);
  put(0, 3);
  std::vector<uint8_t> out(static_cast<size_t>(count / 8));
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * (out.size() - 1 - i)));
  return out;
}

uint32_t LayoutMask(uint32_t channels, uint32_t mask) {
  // A given mask stands when it names as many speakers as there are channels; otherwise the
  // default for the count replaces it. 0x37 names five, so two channels get 0x3 instead. Above 8
  // channels the mask is returned as it is.
  if (mask != 0 && static_cast<uint32_t>(std::popcount(mask & 0x3FFFFu)) == channels) return mask;
  static constexpr uint32_t kDefaults[] = {0, 0x1, 0x3, 0xB, 0x33, 0x37, 0x3F, 0x637, 0x63F};
  return channels >= 1 && channels <= 8 ? kDefaults[channels] : mask;
}

uint32_t LayoutTag(uint32_t channels, uint32_t mask) {
  struct Layout {
    uint32_t mask, tag;
  };
  static constexpr Layout kLayouts[] = {
      {0x7, 7471107},   {0xB, 8716291},   {0xF, 8781828},   {0x33, 7077892},  {0x37, 7733253},
      {0x3B, 8847365},  {0x3F, 7995398},  {0x107, 7602180}, {0x10F, 8978437}, {0x137, 9240582},
      {0x13F, 9306119}, {0x637, 9371655}, {0x63F, 8323080}, {0x737, 9437192}};
  // The high half of a tag numbers the layout and the low half is the channel count: 6619138 = 101
  // x 65536 + 2. Masks outside the table, 0x1 for mono among them, give 0.
  if (mask == 0x3 && channels == 2) return 6619138;
  for (const Layout& l : kLayouts)
    if (l.mask == mask) return l.tag;
  return 0;
}

uint32_t AmrFrameSize(uint32_t mode) {
  static constexpr uint32_t kSizes[] = {13, 14, 16, 18, 20, 21, 27, 32};
  return mode < 8 ? kSizes[mode] : 0;
}

uint32_t AmrMode(std::span<const uint8_t> header) {
  const qxbytes::LeReader r(header);
  // The mode is read only when the extra size is exactly 2 and both bytes are there. Modes above 7
  // all become 8, for which AmrFrameSize gives 0.
  if (r.U16(16) != 2 || !r.Has(18, 2)) return 0;
  return std::min<uint32_t>(r.U16(18), 8);
}

size_t AtomSize(const IQTFormatExtraAtom* atom) {
  if (!atom) return 0;
  CQTAtomWriter scratch;
  atom->Write(scratch);
  return scratch.Size();
}

std::unique_ptr<IQTFormatExtraAtom> NewH263Atom() { return std::make_unique<CQTH263Atom>(); }
std::unique_ptr<IQTFormatExtraAtom> NewMpeg4VideoAtom() { return std::make_unique<CQTMpeg4VideoAtom>(); }
std::unique_ptr<IQTFormatExtraAtom> NewH264Atom() { return std::make_unique<CQTH264Atom>(); }

std::unique_ptr<IQTFormatExtraAtom> NewExtraDataAtom(IQXVideoFormat* format) {
  if (!format) return nullptr;
  SAFEARRAY* array = nullptr;
  ComPtr<IQXMPEGsVideoFormat> generic;
  ComPtr<IQXH264VideoFormat> h264;
  // The first interface that answers is used. A format with neither gets no atom, and nor does one
  // whose extra data is empty.
  if (SUCCEEDED(format->QueryInterface(generic.put())) && generic) {
    generic->get_ExtraData(&array);
  } else if (SUCCEEDED(format->QueryInterface(h264.put())) && h264) {
    h264->get_ExtraData(&array);
  } else {
    return nullptr;
  }
  std::vector<uint8_t> bytes = BytesOf(array);
  // BytesOf has already copied the elements, so the array can go here, once for both branches.
  if (array) SafeArrayDestroy(array);
  if (bytes.empty()) return nullptr;
  return std::make_unique<CQTExtraDataAtom>(std::move(bytes));
}

std::unique_ptr<IQTFormatExtraAtom> NewMp4AudioAtom(std::span<const uint8_t> header, bool mp4Form) {
  return std::make_unique<CQTMp4AudioAtom>(header, mp4Form);
}
std::unique_ptr<IQTFormatExtraAtom> NewMp3Atom(std::span<const uint8_t> header) {
  return std::make_unique<CQTMp3Atom>(header);
}
std::unique_ptr<IQTFormatExtraAtom> NewAmrAtom(uint32_t type, std::span<const uint8_t> header, bool quickTimeForm) {
  return std::make_unique<CQTAmrAtom>(type, header, quickTimeForm);
}

}  // namespace QTWriter
