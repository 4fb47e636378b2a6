/*
 * Finds the FFmpeg decoder for a format object and runs compressed samples through it.
 * VideoDecoderFor chooses the codec and collects its extra data and palette, PictureDecoder::Open
 * builds a context from that setup, and ReadCompressedInput reduces a sample to the fields Put
 * needs. Put sends one packet and then drains every picture that is ready into a queue, which Take
 * empties from the front. Times are milliseconds outside and microseconds inside FFmpeg. The
 * SampleMaker passed to Open is kept by address and must live as long as the decoder is used.
 */
#include "codecs/video_decoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "media/codec_map.h"
#include "qxbytes/bytes.h"

namespace family {

using qxcom::ComPtr;

namespace {

// A child atom's payload in a run of atoms; empty when there is none.
std::vector<uint8_t> ChildAtom(const std::vector<uint8_t>& atoms, uint32_t type, bool* found) {
  *found = false;
  const qxbytes::BeReader r(atoms.data(), atoms.size());
  size_t at = 0;
  while (r.Has(at, 8)) {
    const uint32_t size = r.U32(at);
    // The size includes the 8-byte header. A smaller one could leave the walk standing still, and
    // one larger than the remaining bytes would run past the end, so both stop the search.
    if (size < 8 || size > atoms.size() - at) break;
    if (r.U32(at + 4) == type) {
      *found = true;
      return std::vector<uint8_t>(atoms.begin() + static_cast<ptrdiff_t>(at + 8),
                                  atoms.begin() + static_cast<ptrdiff_t>(at + size));
    }
    at += size;
  }
  return {};
}

// Puts the first character in the highest byte, as U32 reads an atom's type: "avcC" becomes
// 0x61766343.
constexpr uint32_t BigEndianType(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

// Returns a copy of the format's extra data, or no bytes when the format has neither interface or
// hands out no array. The array belongs to this function once received and is destroyed after the
// copy.
std::vector<uint8_t> ExtraDataOf(IQXVideoFormat* format) {
  SAFEARRAY* array = nullptr;
  if (ComPtr<IQXMPEGsVideoFormat> mpegs = ComPtr<IQXVideoFormat>(format).As<IQXMPEGsVideoFormat>())
    mpegs->get_ExtraData(&array);
  else if (ComPtr<IQXH264VideoFormat> h264 = ComPtr<IQXVideoFormat>(format).As<IQXH264VideoFormat>())
    h264->get_ExtraData(&array);
  std::vector<uint8_t> bytes;
  if (array) {
    const auto* data = static_cast<const uint8_t*>(array->pvData);
    bytes.assign(data, data + array->rgsabound[0].cElements);
    SafeArrayDestroy(array);
  }
  return bytes;
}

struct CodeRow {
  uint32_t fcc;
  AVCodecID id;
};

// The comparison is exact, with case and trailing spaces, which is why some codecs stand here
// under two spellings. A code that is not listed gives AV_CODEC_ID_NONE, and the caller can then
// fall back on the internal type.
AVCodecID ByFourCC(uint32_t fcc) {
  static const CodeRow kRows[] = {
      {FourCC('H', '2', '6', '4'), AV_CODEC_ID_H264},      {FourCC('a', 'v', 'c', '1'), AV_CODEC_ID_H264},
      {FourCC('M', 'P', '4', 'V'), AV_CODEC_ID_MPEG4},     {FourCC('m', 'p', '4', 'v'), AV_CODEC_ID_MPEG4},
      {FourCC('M', 'P', 'G', '1'), AV_CODEC_ID_MPEG2VIDEO}, {FourCC('H', '2', '6', '3'), AV_CODEC_ID_H263},
      {FourCC('h', '2', '6', '3'), AV_CODEC_ID_H263},      {FourCC('S', 'V', 'Q', '1'), AV_CODEC_ID_SVQ1},
      {FourCC('S', 'V', 'Q', '3'), AV_CODEC_ID_SVQ3},      {FourCC('C', 'V', 'I', 'D'), AV_CODEC_ID_CINEPAK},
      {FourCC('H', '2', '6', '1'), AV_CODEC_ID_H261},      {FourCC('I', 'V', '3', '2'), AV_CODEC_ID_INDEO3},
      {FourCC('Q', 'D', 'R', 'W'), AV_CODEC_ID_QDRAW},     {FourCC('r', 'l', 'e', ' '), AV_CODEC_ID_QTRLE},
      {FourCC('R', 'P', 'Z', 'A'), AV_CODEC_ID_RPZA},      {FourCC('s', 'm', 'c', ' '), AV_CODEC_ID_SMC},
      {FourCC('T', 'S', 'C', 'C'), AV_CODEC_ID_TSCC},      {FourCC('V', '2', '1', '0'), AV_CODEC_ID_V210},
      {FourCC('W', 'V', 'C', '1'), AV_CODEC_ID_VC1},       {FourCC('j', 'p', 'e', 'g'), AV_CODEC_ID_MJPEG},
  };
  for (const CodeRow& row : kRows)
    if (row.fcc == fcc) return row.id;
  return AV_CODEC_ID_NONE;
}

// The colours of an indexed depth (1, 2, 4 or 8 bits; 32 more for grey): a grey depth without
// a table of its own is a ramp from white to black; otherwise the colour table that leads the
// description's extension (first index, flags, last index, then 16-bit index, red, green and
// blue per colour, whose high bytes are taken). Empty when the depth is not indexed or no table
// is found.
std::vector<uint32_t> PaletteOf(int depth, const std::vector<uint8_t>& extension) {
  // The low five bits are the bit count and 0x20 marks grey: depth 40 is 8-bit grey, depth 34 is
  // 2-bit grey, and depth 24 is not indexed.
  const int bits = depth & 0x1F;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return {};
  // Entries that nothing sets below stay opaque black, so an index beyond a short table still has
  // a defined colour.
  std::vector<uint32_t> palette(256, 0xFF000000u);
  const qxbytes::BeReader r(extension.data(), extension.size());
  // The order of the tests matters: the header must be there before it is read, and the first
  // index must not exceed the last before they are subtracted unsigned. First 0 and last 3 need 8
  // + 8 * 4 = 40 bytes.
  bool table = r.Has(0, 8) && r.U32(0) <= 255 && r.U16(6) <= 255 && r.U32(0) <= r.U16(6) &&
               r.Has(8, 8 * (size_t{r.U16(6)} - r.U32(0) + 1));
  if (table) {
    // A table must leave nothing but whole atoms behind it (child atoms are no table).
    size_t at = 8 + 8 * (size_t{r.U16(6)} - r.U32(0) + 1);
    while (table && at < extension.size()) {
      table = r.Has(at, 8) && r.U32(at) >= 8 && r.U32(at) <= extension.size() - at;
      if (table) at += r.U32(at);
    }
  }
  if (table) {
    // A colour's place follows from its position, counted up from the first index; the index
    // stored in the entry itself is not read.
    for (uint32_t i = r.U32(0), e = 8; i <= r.U16(6); ++i, e += 8)
      palette[i] = 0xFF000000u | uint32_t{extension[e + 2]} << 16 | uint32_t{extension[e + 4]} << 8 | extension[e + 6];
    return palette;
  }
  if ((depth & 0x20) && bits > 1) {
    // With 2 bits the step is 256 / 3 = 85 and the levels are 255, 170, 85, 0; with 4 bits it is
    // 17, which also ends at 0.
    const int count = 1 << bits, step = 256 / (count - 1);
    for (int i = 0, level = 255; i < count; ++i, level = std::max(level - step, 0))
      palette[size_t(i)] = 0xFF000000u | uint32_t(level) * 0x010101u;
    return palette;
  }
  // One bit without a table is black and white, grey or not. Other colour depths without a table
  // get no palette.
  if (bits == 1) {
    palette[0] = 0xFFFFFFFFu;  // white, then black
    return palette;
  }
  return {};
}

}  // namespace

bool VideoDecoderFor(IQXVideoFormat* format, VideoDecoderSetup* setup) {
  if (!format) return false;
  ULONG fcc = 0;
  LONG internal = 0, width = 0, height = 0;
  format->get_fccHandler(&fcc);
  format->get_InternalCodecType(&internal);
  format->get_Width(&width);
  format->get_Height(&height);
  if (fcc == 0 && internal == 0) return false;  // uncompressed
  AVCodecID id = AV_CODEC_ID_NONE;
  // These types decide by themselves, whatever the four-character code says; the rest go by the
  // code.
  switch (internal) {
    case 26: id = AV_CODEC_ID_PRORES; break;
    case 260: id = AV_CODEC_ID_DVVIDEO; break;
    case 261: id = AV_CODEC_ID_MJPEG; break;
    case 320: id = AV_CODEC_ID_JPEG2000; break;
    default: id = ByFourCC(fcc); break;
  }
  // Types 1 and 8 are a fallback for codes the table does not know, so a known code wins over
  // them.
  if (id == AV_CODEC_ID_NONE && internal == 1) id = AV_CODEC_ID_MPEG4;
  if (id == AV_CODEC_ID_NONE && internal == 8) id = AV_CODEC_ID_H264;
  // An FFmpeg build can lack a decoder for a known id. Nothing has been written to the setup up to
  // here, so a false return leaves it unchanged.
  if (id == AV_CODEC_ID_NONE || !avcodec_find_decoder(id)) return false;
  setup->id = id;
  setup->width = width;
  setup->height = height;
  qxcom::Bstr name(u"BitsPerSample");
  qxcom::Variant bits;
  if (SUCCEEDED(format->GetAddParam(name.get(), &bits)) && bits.vt == VT_I4) setup->bitsPerCodedSample = bits.lVal;
  const std::vector<uint8_t> extension = ExtraDataOf(format);
  bool found = false;
  if (id == AV_CODEC_ID_H264) {
    setup->extradata = ChildAtom(extension, BigEndianType("avcC"), &found);
    // A configuration starts with version 1, whereas a run of atoms starts with the top byte of a
    // size, which would be 1 only for an atom of 16 MiB or more.
    if (!found && !extension.empty() && extension[0] == 1) setup->extradata = extension;  // a bare configuration
  } else if (id == AV_CODEC_ID_VC1) {
    setup->extradata = ChildAtom(extension, BigEndianType("dvc1"), &found);
  } else if (id == AV_CODEC_ID_SVQ3) {
    setup->extradata = extension;  // the decoder finds its sequence header in it
  }
  // Indexed pictures of the QuickTime codecs take their colours from the description.
  if (id == AV_CODEC_ID_SMC || id == AV_CODEC_ID_QTRLE) setup->palette = PaletteOf(setup->bitsPerCodedSample, extension);
  return true;
}

bool ReadCompressedInput(IUnknown* frame, CompressedInput* input) {
  ComPtr<IQXMediaData> media;
  if (!frame || FAILED(frame->QueryInterface(media.put())) || !media) return false;
  BYTE* data = nullptr;
  LONG size = 0, buffer = 0;
  media->get_Buffer(&data);
  media->get_DataSize(&size);
  media->get_BufferSize(&buffer);
  // A data size beyond the buffer would make the later copy read past the allocation.
  if (!data || size <= 0 || size > buffer) return false;
  // Only the address is taken: the sample has to stay alive and unchanged until Put has copied the
  // bytes.
  input->data = data;
  input->size = size;
  VARIANT_BOOL has = VARIANT_FALSE;
  media->get_IsTimeStampExist(&has);
  input->hasTime = has != VARIANT_FALSE;
  media->get_TimeStamp(&input->timeStamp);
  VARIANT_BOOL key = VARIANT_FALSE;
  if (ComPtr<IQXCompressedVideoFrame> compressed = media.As<IQXCompressedVideoFrame>()) compressed->get_IsKeyFrame(&key);
  input->key = key != VARIANT_FALSE;
  return true;
}

// Closes the earlier decoder first and stores the new context only after it has opened, so IsOpen
// is false after a failure.
bool PictureDecoder::Open(const VideoDecoderSetup& setup, const SampleMaker& frames) {
  QuietLog();
  ctx_.reset();
  ready_.clear();
  ended_ = false;
  frames_ = &frames;
  const AVCodec* codec = avcodec_find_decoder(setup.id);
  CodecPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!ctx || !picture_ || !packet_) return false;
  ctx->width = setup.width;
  ctx->height = setup.height;
  ctx->bits_per_coded_sample = setup.bitsPerCodedSample;
  // Frame threading would hold back additional pictures; with one thread they come out as early as
  // the codec allows.
  ctx->thread_count = 1;
  // Packet times are counted in microseconds, which is where the factor 1000 in Put and Drain
  // comes from.
  ctx->pkt_timebase = AVRational{1, 1000000};
  if (!setup.extradata.empty()) {
    // FFmpeg wants zeroed padding after the extra data, and the context frees this buffer itself,
    // so it must come from FFmpeg's allocator.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(setup.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata) return false;
    std::memcpy(ctx->extradata, setup.extradata.data(), setup.extradata.size());
    ctx->extradata_size = static_cast<int>(setup.extradata.size());
  }
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  ctx_ = std::move(ctx);
  palette_ = setup.palette;
  return true;
}

// Receives until the decoder wants more input, has ended or fails. A picture that cannot be
// adapted or copied is skipped and the loop goes on.
void PictureDecoder::Drain() {
  while (avcodec_receive_frame(ctx_.get(), picture_.get()) == 0) {
    const AVFrame* held = adapter_.Adapt(picture_.get());
    if (held) {
      // The picture's own shape: the container, not the bitstream, says how it is shown.
      const int w = held->width, h = held->height;
      int64_t ax = w, ay = h;
      // A picture of 720 x 576 has the divisor 144 and becomes 5:4. The divisor is 0 only when
      // both sides are 0, and then no division is made.
      const int64_t g = std::gcd(ax, ay);
      if (g > 0) ax /= g, ay /= g;
      ComPtr<IQXUncompressedVideoFrame> frame =
          CopyToFrame(*frames_, held, static_cast<LONG>(ax), static_cast<LONG>(ay));
      if (frame) {
        const int64_t ts = picture_->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE) frame->put_TimeStamp(static_cast<double>(ts) / 1000.0);
        if (picture_->pkt_duration > 0) frame->put_Duration(static_cast<double>(picture_->pkt_duration) / 1000.0);
        ready_.push_back(frame);
      }
    }
    av_frame_unref(picture_.get());
  }
}

bool PictureDecoder::Put(const CompressedInput* input) {
  if (!ctx_) return false;
  int rc = 0;
  if (!input) {
    // A null packet makes the decoder release what it holds; the Drain at the end of this method
    // collects it.
    rc = avcodec_send_packet(ctx_.get(), nullptr);
    ended_ = true;
  } else {
    // A frame after the end of the input starts decoding again: the decoder that handed out
    // everything it held would take nothing more.
    if (ended_) avcodec_flush_buffers(ctx_.get());
    ended_ = false;
    av_packet_unref(packet_.get());
    if (av_new_packet(packet_.get(), input->size) < 0) return false;
    std::memcpy(packet_->data, input->data, static_cast<size_t>(input->size));
    // 33.367 ms becomes 33367; a frame without a time is marked as such rather than given time 0.
    packet_->pts = input->hasTime ? std::llround(input->timeStamp * 1000.0) : AV_NOPTS_VALUE;
    packet_->dts = AV_NOPTS_VALUE;
    if (input->key) packet_->flags |= AV_PKT_FLAG_KEY;
    // The colours go with every packet: a decoder takes them from the packet it reads.
    if (palette_.size() == AVPALETTE_COUNT) {
      uint8_t* colours = av_packet_new_side_data(packet_.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
      if (!colours) return false;
      std::memcpy(colours, palette_.data(), AVPALETTE_SIZE);
    }
    rc = avcodec_send_packet(ctx_.get(), packet_.get());
    // EAGAIN means the packet was not taken because pictures are waiting, so they are received
    // before the same packet is sent again.
    while (rc == AVERROR(EAGAIN)) {
      Drain();
      rc = avcodec_send_packet(ctx_.get(), packet_.get());
    }
  }
  Drain();
  // Ending the input a second time gives AVERROR_EOF, which does not count as a refusal.
  return rc >= 0 || rc == AVERROR_EOF;
}

ComPtr<IQXUncompressedVideoFrame> PictureDecoder::Take() {
  if (ready_.empty()) return {};
  ComPtr<IQXUncompressedVideoFrame> frame = std::move(ready_.front());
  ready_.pop_front();
  return frame;
}

// The context, its setup and the palette are kept, so the next Put goes on with the same stream
// format; pictures not yet taken are lost.
void PictureDecoder::Flush() {
  if (ctx_) avcodec_flush_buffers(ctx_.get());
  ended_ = false;
  ready_.clear();
}

}  // namespace family
