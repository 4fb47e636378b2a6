/*
 * Delivers a movie's video samples as frames, either as stored or decoded to pictures. ReadFrame
 * asks Fetch for the pending frame, Fetch asks Produce, and Produce goes to DecodeFrame or
 * ReadCompressedFrame, which both draw on the stored samples through current_. currentTime_ is the
 * clock of what has been handed out, while pending_ and lookahead_ hold frames read ahead of it.
 * Finish must run before reading, since it settles the format and the way samples are cut. Seek
 * and Skip move the clock and discard frames that no longer fit it.
 */
#include "reader/video_track.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "qx/media_codes.h"
#include "reader/atoms.h"

namespace QTReader {

using qxcom::ComPtr;

namespace {

// The result is the same object seen through another interface, so values put through it change
// the track's own format.
ComPtr<IQXVideoFormat> VideoOf(IQXMediaFormat* format) {
  ComPtr<IQXVideoFormat> video;
  if (format) format->QueryInterface(video.put());
  return video;
}


// Swaps the first and third byte of every three-byte pixel (RGB stored, BGR wanted).
void SwapRgb(BYTE* p, size_t bytes) {
  for (size_t i = 0; i + 3 <= bytes; i += 3) std::swap(p[i], p[i + 2]);
}
// Swaps every pair of bytes (U Y V Y stored, Y U Y V wanted).
void SwapPairs(BYTE* p, size_t bytes) {
  for (size_t i = 0; i + 2 <= bytes; i += 2) std::swap(p[i], p[i + 1]);
}

// One row of a 'raw ' picture of `depth` bits into B G R (B G R A for 32 bits).
void ConvertRawRow(const uint8_t* in, uint8_t* out, LONG width, int depth, const std::vector<uint8_t>& palette) {
  if (depth == 32) {
    for (LONG x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[3], out[1] = in[2], out[2] = in[1], out[3] = in[0];
    }
  } else if (depth == 16) {
    for (LONG x = 0; x < width; ++x, in += 2, out += 3) {
      // The pixel is stored high byte first, with five bits each of red, green and blue below an
      // unused top bit.
      const unsigned v = unsigned{in[0]} << 8 | in[1];
      const unsigned r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
      // Repeating the top bits spreads 0..31 over the full 0..255: 31 becomes 255 and 16 becomes
      // 132.
      out[0] = static_cast<uint8_t>(b << 3 | b >> 2);
      out[1] = static_cast<uint8_t>(g << 3 | g >> 2);
      out[2] = static_cast<uint8_t>(r << 3 | r >> 2);
    }
  } else {
    const unsigned mask = (1u << depth) - 1;
    for (LONG x = 0; x < width; ++x, out += 3) {
      const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(depth);
      // The leftmost pixel sits in the highest bits. At depth 4, pixel 3 starts at bit 12: byte 1,
      // shift 0, the low half. The depth must divide 8 so that no index crosses a byte.
      const unsigned index = in[bit / 8] >> (8 - depth - bit % 8) & mask;
      std::memcpy(out, palette.data() + 3 * index, 3);
    }
  }
}

}  // namespace

void CQTVideoTrack::SetRawPixels(int depth, std::vector<uint8_t> palette) {
  rawDepth_ = depth;
  palette_ = std::move(palette);
  // Filled up to 256 entries so that an index of up to 8 bits stays inside the table; missing
  // colours are black.
  palette_.resize(3 * 256, 0);
}

CQTVideoTrack::CQTVideoTrack(const TrackContext& context, ComPtr<IQXMediaFormat> format, std::vector<uint8_t> prefix,
                             bool h264)
    : CQTTrack(context, std::move(format)), prefix_(std::move(prefix)) {
  // Must come first: it sets compressedSource_ and codecFormat_, which the steps below test.
  TakeGeometry();
  if (compressedSource_) {
    // A trial run only. This codec is released again, and DecodeFrame creates its own.
    if (auto codec = context_.objects->Create<IQXVideoCodec>(CLSID_CQXVideoCodec))
      decodable_ = codec->SetFormat(codecFormat_.get()) == S_OK && codec->StartDecoding() == S_OK;
  } else {
    decodable_ = true;
  }
  if (h264 && codecFormat_) {
    filter_ = context_.objects->Create<IQXVideoFrameFilter>(CLSID_CQXH264FrameFilter);
    // A filter that refuses the format is dropped, and ReadCompressedFrame then passes the samples
    // on unchanged.
    if (filter_ && filter_->SetFormat(codecFormat_.get()) != S_OK) filter_.Reset();
  }
}

CQTVideoTrack::~CQTVideoTrack() = default;

void CQTVideoTrack::TakeGeometry() {
  ComPtr<IQXVideoFormat> video = VideoOf(Format());
  if (!video) return;
  LONG internal = 0;
  video->get_fccHandler(&fourcc_);
  video->get_InternalCodecType(&internal);
  compressedSource_ = fourcc_ != 0 || internal != 0;
  video->get_ColorSpace(&colorSpace_);
  video->get_Width(&width_);
  video->get_Height(&height_);
  video->get_AspectRatioX(&aspectX_);
  video->get_AspectRatioY(&aspectY_);
  double rate = 0;
  video->get_FrameRate(&rate);
  // A missing or tiny rate counts as 25 frames a second, 40 ms each.
  frameDuration_ = rate < 0.1 ? 40.0 : 1000.0 / rate;
  // Clears the lowest bit: a width of 853 becomes 852.
  cropWidth_ = width_ & ~1;
  cropHeight_ = height_ & ~1;
  codecFormat_ = video;
  if (cropWidth_ != width_ || cropHeight_ != height_) {
    // The codec decodes the stored size; the track hands out the even size.
    ComPtr<IQXMediaFormat> copy;
    video->CreateDuplicate(copy.put());
    codecFormat_ = VideoOf(copy.get());
    // Only after the copy was taken, or the codec would be given the cropped size as well.
    video->put_Width(cropWidth_);
    video->put_Height(cropHeight_);
  }
}

// Shows the probe up to 25 stored samples until it names a format, then takes the geometry from
// that format. ReadStoredSample works from the members already filled, so it can run while the
// track has no format.
bool CQTVideoTrack::ProbeFormat() {
  auto probe = context_.objects->Create<IQXVideoFrameFilter>(CLSID_CQXVideoFormatProbe);
  if (!probe) return false;
  probe->SetFormat(Format());
  // If the probe finds nothing, the track stays without a format and Finish answers false.
  SetFormat(nullptr);
  // Probing reads samples; the track then reads from where it stood.
  const size_t saved = current_;
  const bool savedDiscontinuity = discontinuity_;
  ComPtr<IQXMediaFormat> found;
  for (int i = 0; i < 25 && !found; ++i) {
    ComPtr<IQXMediaData> frame;
    const Got got = ReadStoredSample(&frame);
    if (got == Got::End) break;
    // An unreadable sample uses up one of the 25 tries but does not end the probing.
    if (got != Got::Frame) continue;
    probe->PutFrame(0, frame.get());
    ComPtr<IUnknown> format;
    if (probe->GetFormat(format.put()) == S_OK && format) format->QueryInterface(found.put());
  }
  current_ = saved;
  discontinuity_ = savedDiscontinuity;
  if (!found) return false;
  SetFormat(found);
  TakeGeometry();
  return true;
}

bool CQTVideoTrack::Finish(double trackDurationMs) {
  // The base goes first because the rates below need total_ in milliseconds.
  if (!CQTTrack::Finish(trackDurationMs)) return false;
  // A compressed picture over 3000 pixels in either direction is accepted only when the probe
  // confirms a format.
  if (compressedSource_ && (width_ > 3000 || height_ > 3000) && !ProbeFormat()) return false;
  ComPtr<IQXVideoFormat> video = VideoOf(Format());
  if (!video) return false;
  if (compressedSource_) {
    interlaced_ = BoolParam(Format(), u"IsInterlaced");
    // With so few samples, each may hold many pictures, so CutMpegFrame splits them instead of
    // treating a sample as a frame.
    mpegCut_ = samples_.size() <= 4 && fourcc_ == FourCC("MPG1");
  }
  // Rates over the sum of the frame durations, not over Duration(): with delayed presentation
  // the track's duration ends after that sum (the last presented frame), and a count or a byte
  // total over it would make a 25 fps file 24.5 fps. The frame spacing is what a converter
  // needs, and it is the rate and bit rate ffprobe reports for the stream.
  const bool timed = total_ > 0.01;
  // Bytes times 8000 over milliseconds gives bits per second: 1000000 bytes in 10000 ms make
  // 800000. A track without length gets placeholder rates of 1.
  video->put_Bitrate(timed ? ClampToLong(static_cast<double>(totalBytes_) * 8000.0 / total_) : 1);
  video->put_FrameRate(timed ? static_cast<double>(samples_.size()) * 1000.0 / total_ + 1e-10 : 1.0);
  LONG ax = 0, ay = 0, w = 0, h = 0;
  video->get_AspectRatioX(&ax);
  video->get_AspectRatioY(&ay);
  if (ax <= 0 || ay <= 0) {
    video->get_Width(&w);
    video->get_Height(&h);
    // Without an aspect ratio the picture size is reduced instead: 640 by 480 has the divisor 160
    // and gives 4:3. The divisor is 0 only when both sizes are 0.
    const LONG g = std::gcd(w, h);
    video->put_AspectRatioX(g ? w / g : w);
    video->put_AspectRatioY(g ? h / g : h);
  }
  return true;
}

CQTVideoTrack::Got CQTVideoTrack::ReadStoredSample(ComPtr<IQXMediaData>* out) {
  out->Reset();
  if (current_ >= samples_.size()) return Got::End;
  // Advances before any check, so after a failure the next call goes on with the following sample.
  const CQTSample& s = samples_[current_++];
  if (BytesInFile(s) < s.size) return Got::Failed;  // cut short by the end of the file
  ComPtr<IQXMediaData> media;
  BYTE* data = nullptr;
  size_t capacity = 0, prefix = 0;
  if (compressedSource_) {
    auto frame = context_.objects->Create<IQXCompressedVideoFrame>(CLSID_CQXCompressedVideoFrame);
    if (!frame) return Got::Failed;
    frame->put_FrameType(s.key ? 1 : 0);
    frame->put_fccHandler(fourcc_);
    // The prefix goes in front of samples read while discontinuity_ is set; ReadFrame clears the
    // flag when it hands out a frame.
    prefix = discontinuity_ ? prefix_.size() : 0;
    // Added in 64 bits so the sum cannot wrap before it is compared with the largest LONG.
    if (uint64_t{s.size} + prefix > 0x7FFFFFFF || FAILED(frame->AllocateBuffer(static_cast<LONG>(s.size + prefix))))
      return Got::Failed;
    media = frame;
    capacity = s.size + prefix;
  } else {
    auto frame = context_.objects->Create<IQXUncompressedVideoFrame>(CLSID_CQXUncompressedVideoFrame);
    if (!frame) return Got::Failed;
    frame->put_ColorSpace(colorSpace_);
    frame->put_Width(width_);
    frame->put_Height(height_);
    frame->put_AspectRatioX(aspectX_);
    frame->put_AspectRatioY(aspectY_);
    frame->SetDefaultStrides();
    // The picture's bytes: the rows of every plane. A sample that cannot fill them is damaged,
    // and no frame is made for it.
    LONG strides[3] = {};
    for (LONG p = 0; p < 3; ++p) frame->get_Stride(p, &strides[p]);
    const bool planar = (QxColorSpaceCode(colorSpace_) & (QX_CS_PLANAR420 | QX_CS_PLANAR420_YVU)) != 0;
    int64_t picture = int64_t{strides[0]} * height_;
    // The two chroma planes have half the rows. With strides 320, 160 and 160 and height 240 this
    // is 76800 + 38400 = 115200 bytes.
    if (planar) picture += (int64_t{strides[1]} + strides[2]) * height_ / 2;
    // Samples of a raw depth are exempt here, since their stored size differs from the converted
    // picture's; their own check follows below.
    if (picture <= 0 || (!rawDepth_ && picture > int64_t{s.size})) return Got::Failed;
    if (FAILED(frame->AllocateBuffer(0))) return Got::Failed;
    LONG length = 0;
    frame->get_BufferSize(&length);
    media = frame;
    // The smaller of the picture and the buffer actually allocated, which bounds the writes that
    // follow.
    capacity = static_cast<size_t>(std::clamp<int64_t>(picture, 0, std::max<LONG>(length, 0)));
  }
  media->get_Buffer(&data);
  if (!data && capacity) return Got::Failed;
  media->put_TimeStamp(s.start);
  media->put_Duration(s.duration);
  if (prefix) std::memcpy(data, prefix_.data(), prefix);
  if (rawDepth_) {
    // The stored rows (as long as the sample's share of each, at least the pixels') converted
    // into the frame's rows.
    const size_t tight = (static_cast<size_t>(width_) * static_cast<size_t>(rawDepth_) + 7) / 8;
    const size_t rows = static_cast<size_t>(std::max<LONG>(height_, 0));
    // Stored rows may be padded: 1000 bytes over 10 rows give a stride of 100 even when the pixels
    // need only 98.
    const size_t stride = rows ? std::max(tight, size_t{s.size} / rows) : tight;
    if (rows == 0 || tight == 0 || stride * rows > s.size) return Got::Failed;
    std::vector<uint8_t> stored(s.size);
    size_t got = 0;
    if (ReadSampleBytes(s, stored.data(), &got) != SampleRead::Complete || got < stride * rows) return Got::Failed;
    LONG outStride = 0;
    ComPtr<IQXUncompressedVideoFrame> frame;
    media->QueryInterface(frame.put());
    if (!frame || FAILED(frame->get_Stride(0, &outStride))) return Got::Failed;
    const size_t pixelBytes = rawDepth_ == 32 ? 4 : 3;
    // Each output row must hold its converted pixels, and all rows together must fit the frame,
    // before ConvertRawRow writes without checks of its own.
    if (outStride <= 0 || static_cast<size_t>(outStride) < pixelBytes * static_cast<size_t>(width_) ||
        static_cast<size_t>(outStride) * rows > capacity)
      return Got::Failed;
    for (size_t y = 0; y < rows; ++y)
      ConvertRawRow(stored.data() + y * stride, data + y * static_cast<size_t>(outStride), width_, rawDepth_, palette_);
    media->put_DataSize(static_cast<LONG>(static_cast<size_t>(outStride) * rows));
    *out = media;
    return Got::Frame;
  }
  // An uncompressed picture never takes more than its frame holds.
  CQTSample clipped = s;
  // For a compressed sample this is its full size; for a picture, bytes beyond its planes are left
  // unread.
  clipped.size = static_cast<uint32_t>(std::min<uint64_t>(s.size, capacity - prefix));
  size_t got = 0;
  if (ReadSampleBytes(clipped, data + prefix, &got) != SampleRead::Complete) return Got::Failed;
  media->put_DataSize(static_cast<LONG>(prefix + got));
  if (!compressedSource_) {
    if (QxColorSpaceCode(colorSpace_) & QX_CS_BGR24) SwapRgb(data, got);
    // Flipping the top bit moves signed values to a range centred on 128: 0 becomes 0x80 and -1
    // becomes 0x7F.
    if (signedChroma_)
      for (size_t i = 1; i < got; i += 2) data[i] ^= 0x80;
    if (QxColorSpaceCode(colorSpace_) & QX_CS_PACKED16_A) {
      ComPtr<IQXUncompressedVideoFrame> frame;
      media->QueryInterface(frame.put());
      // The frame is relabelled together with the swap, so its colour space matches the new byte
      // order.
      if (frame) frame->put_ColorSpace(QX_CS_YUYV422);
      SwapPairs(data, got);
    }
  }
  *out = media;
  return Got::Frame;
}

// Feeds whole samples to the demultiplexer until it gives back one picture, then stamps that
// picture from its own header.
CQTVideoTrack::Got CQTVideoTrack::CutMpegFrame(ComPtr<IQXMediaData>* out) {
  out->Reset();
  if (!demuxer_) {
    demuxer_ = context_.objects->Create<IQXDemuxerTemplate>(CLSID_CQXVideoESDemuxer);
    if (!demuxer_) return Got::End;
  }
  ComPtr<IUnknown> unit;
  for (;;) {
    // Asked before more is sent, so pictures left from an earlier sample come out first.
    demuxer_->ReceiveData(0, unit.put());
    if (unit) break;
    if (demuxerEnded_) return Got::End;
    LONG added = 0;
    if (current_ >= samples_.size()) {
      // The last frame comes out once the demultiplexer knows nothing follows.
      demuxer_->SendData(nullptr, &added);
      // From now on an empty answer from the demultiplexer means the end of the track.
      demuxerEnded_ = true;
      continue;
    }
    const CQTSample& s = samples_[current_++];
    if (BytesInFile(s) < s.size) return Got::Failed;
    auto data = context_.objects->Create<IQXMediaData>(CLSID_CQXMediaData);
    if (!data || s.size > 0x7FFFFFFF || FAILED(data->AllocateBuffer(static_cast<LONG>(s.size)))) return Got::Failed;
    BYTE* bytes = nullptr;
    data->get_Buffer(&bytes);
    size_t got = 0;
    if (!bytes || ReadSampleBytes(s, bytes, &got) != SampleRead::Complete) return Got::Failed;
    demuxer_->SendData(data.get(), &added);
  }
  ComPtr<IQXMediaData> frame;
  unit->QueryInterface(frame.put());
  if (!frame) return Got::Failed;
  BYTE* bytes = nullptr;
  LONG size = 0;
  frame->get_Buffer(&bytes);
  frame->get_DataSize(&size);
  // The picture header: 00 00 01 00, a 10-bit temporal reference, a 3-bit coding type.
  int reference = -1, codingType = 0;
  for (LONG i = 0; bytes && i + 6 <= size; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0) {
      // Bytes 01 48 give reference 1 * 4 + 1 = 5 and, from the next three bits, coding type 1.
      reference = bytes[i + 4] << 2 | bytes[i + 5] >> 6;
      codingType = (bytes[i + 5] >> 3) & 7;
      break;
    }
  }
  // The reference counts display order within a group, so an intra picture (type 1) starts a new
  // base at the time reached so far.
  if (codingType == 1) baseTime_ = runningTime_;
  // With 40 ms frames and a base of 480, reference 2 is shown at 560, whatever its place in the
  // stored order.
  frame->put_TimeStamp(reference * frameDuration_ + baseTime_);
  frame->put_Duration(frameDuration_);
  runningTime_ += frameDuration_;
  ComPtr<IQXCompressedVideoFrame> compressed;
  frame->QueryInterface(compressed.put());
  if (compressed) {
    compressed->put_fccHandler(fourcc_);
    compressed->put_FrameType(codingType == 1 ? 1 : 0);
  }
  *out = frame;
  return Got::Frame;
}

CQTVideoTrack::Got CQTVideoTrack::ReadCompressedFrame(ComPtr<IQXMediaData>* out) {
  if (mpegCut_) return CutMpegFrame(out);
  // The filter may keep a sample and return nothing, so samples are fed until a frame comes out or
  // reading stops.
  for (;;) {
    const Got got = ReadStoredSample(out);
    if (got != Got::Frame || !filter_) return got;
    filter_->PutFrame(0, out->get());
    ComPtr<IUnknown> filtered;
    filter_->GetFrame(filtered.put());
    out->Reset();
    if (filtered) filtered->QueryInterface(out->put());
    if (*out) return Got::Frame;
  }
}

CQTVideoTrack::Got CQTVideoTrack::DecodeFrame(ComPtr<IQXMediaData>* out) {
  out->Reset();
  // Created on first use and again after SetCompressed has released it. If the codec or the
  // transform cannot be set up, the track reports its end.
  if (!codec_) {
    codec_ = context_.objects->Create<IQXVideoCodec>(CLSID_CQXVideoCodec);
    if (codec_ && (codec_->SetFormat(codecFormat_.get()) != S_OK || codec_->StartDecoding() != S_OK)) codec_.Reset();
    inputEnded_ = false;
  }
  if (!transform_) {
    transform_ = context_.objects->Create<IQXVideoFrameTransform>(CLSID_CQXVideoFrameTransform);
    if (transform_ && FAILED(transform_->SetVideoFormat(Format()))) transform_.Reset();
  }
  if (!codec_ || !transform_) return Got::End;
  ComPtr<IUnknown> decoded;
  for (;;) {
    // A codec may need several samples before its first picture and may hold pictures back, so it
    // is asked before each new sample.
    codec_->GetFrame(decoded.put());
    if (decoded || inputEnded_) break;
    ComPtr<IQXMediaData> compressed;
    const Got got = ReadCompressedFrame(&compressed);
    if (got == Got::Failed) return Got::Failed;
    if (got == Got::End) {
      // Tells the codec that no input follows; each later call then collects one of the pictures
      // it still holds.
      codec_->PutFrame(VARIANT_TRUE, nullptr);
      inputEnded_ = true;
    } else {
      codec_->PutFrame(VARIANT_FALSE, compressed.get());
    }
  }
  if (!decoded) return Got::End;
  ComPtr<IQXUncompressedVideoFrame> picture;
  decoded->QueryInterface(picture.put());
  if (!picture) return Got::End;
  LONG w = 0, h = 0;
  picture->get_Width(&w);
  picture->get_Height(&h);
  // Cuts off the odd last column or row that the codec decodes but the track's format leaves out.
  if (w > cropWidth_) picture->put_Width(cropWidth_);
  if (h > cropHeight_) picture->put_Height(cropHeight_);
  ComPtr<IUnknown> result;
  transform_->TransformFrame(picture.get(), result.put());
  if (result) result->QueryInterface(out->put());
  return *out ? Got::Frame : Got::End;
}

CQTVideoTrack::Got CQTVideoTrack::Produce(ComPtr<IQXMediaData>* out) {
  if (!compressedOutput_ && compressedSource_) return DecodeFrame(out);
  return ReadCompressedFrame(out);
}

// Makes sure pending_ holds the next frame. One already there is kept, which lets Skip leave a
// frame for ReadFrame.
CQTVideoTrack::Got CQTVideoTrack::Fetch() {
  if (pending_) return Got::Frame;
  if (compressedOutput_ || !compressedSource_) {
    const Got got = Produce(&pending_);
    // The last picture lasts to the end of the track.
    if (got == Got::Frame && !compressedOutput_ && current_ >= samples_.size())
      pending_->put_Duration(std::max(0.0, Duration() - TimeOf(pending_.get())));
    return got;
  }
  // Decoded frames last until the next one starts.
  if (haveLookahead_) {
    pending_ = std::move(lookahead_);
    haveLookahead_ = false;
  } else {
    const Got got = Produce(&pending_);
    if (got != Got::Frame) return got;
  }
  if (!pending_) return Got::End;
  // The next frame is read now because its start sets how long this one lasts.
  const Got next = Produce(&lookahead_);
  if (next == Got::Failed) {
    // The failure is put off so that the good frame in pending_ is delivered first; ReadFrame
    // reports it on the following call.
    failurePending_ = true;
    lookahead_.Reset();
  } else {
    // Also set when nothing followed: the next Fetch then moves an empty frame into pending_ and
    // answers End.
    haveLookahead_ = true;
  }
  const double ts = TimeOf(pending_.get());
  // Frames at 0 and 40 make the first last 40 ms. After a failed read, the frame keeps the
  // duration it has.
  if (lookahead_) pending_->put_Duration(TimeOf(lookahead_.get()) - ts);
  else if (next != Got::Failed) pending_->put_Duration(Duration() - ts);
  return Got::Frame;
}

bool CQTVideoTrack::ReadFrame(ComPtr<IQXMediaData>* frame) {
  frame->Reset();
  for (;;) {
    // Reported once: the flag is cleared, so a further call tries to read on.
    if (!pending_ && failurePending_) {
      failurePending_ = false;
      return false;
    }
    const Got got = Fetch();
    if (got == Got::Failed) return false;
    if (!pending_) return true;
    if (!compressedOutput_) {
      // Only the part of the picture after the current time is shown.
      const double x = DurationOf(pending_.get()) - (currentTime_ - TimeOf(pending_.get()));
      // The frame lies wholly before the clock, so it is dropped and the next one is fetched.
      if (x < 0.001) {
        pending_.Reset();
        continue;
      }
      pending_->put_Duration(x);
      pending_->put_TimeStamp(currentTime_);
    }
    // The clock moves by durations, so with trimmed frames each one starts where the last ended.
    currentTime_ += DurationOf(pending_.get());
    // After the last frame the clock stands at the track's duration, also where presentation
    // runs past the sum of the frame durations.
    const bool last = !mpegCut_ && ((compressedOutput_ || !compressedSource_) ? current_ >= samples_.size()
                                                                            : !haveLookahead_ && !failurePending_);
    if (last) currentTime_ = std::max(currentTime_, Duration());
    pending_->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
    discontinuity_ = false;
    *frame = std::move(pending_);
    return true;
  }
}

// Clears only the frames read ahead and a failure waiting behind them; the codec and current_ stay
// as they are.
void CQTVideoTrack::DropFrames() {
  pending_.Reset();
  lookahead_.Reset();
  haveLookahead_ = false;
  failurePending_ = false;
}

void CQTVideoTrack::Skip(double x) {
  if (x <= 0.01) return;
  const double target = currentTime_ + x;
  // Past the end nothing needs decoding: reading and clock both go straight to the end.
  if (target > Duration()) {
    DropFrames();
    current_ = samples_.size();
    currentTime_ = Duration();
    return;
  }
  for (;;) {
    if (Fetch() == Got::Failed || !pending_) break;
    // The frame that reaches the target stays in pending_, and ReadFrame later trims its start.
    if (TimeOf(pending_.get()) + DurationOf(pending_.get()) >= target) break;
    pending_.Reset();
  }
  discontinuity_ = true;
  // Set even when the loop stopped early on a failure or at the end.
  currentTime_ = target;
}

void CQTVideoTrack::Seek(double t, int mode) {
  DropFrames();
  discontinuity_ = true;
  // Beyond the track this is the sample count, for which StartOf gives the duration, so the next
  // read finds the end.
  current_ = KeyFrameSearch(t, mode);
  // Pictures the codec still holds belong to the old place and must not come out after the seek.
  if (codec_) codec_->Flush();
  inputEnded_ = false;
  if (demuxer_) demuxer_->Clear();
  demuxerEnded_ = false;
  currentTime_ = StartOf(current_);
  // CutMpegFrame counts its time stamps from here.
  baseTime_ = runningTime_ = currentTime_;
  // Mode 0 goes to the exact time: for 500 with a key frame at 400, decoding starts at 400 and
  // Skip passes over 100 ms. Other modes stay on the key frame.
  if (mode == 0) Skip(t - currentTime_);
}

bool CQTVideoTrack::SetCompressed(bool compressed) {
  // A source stored uncompressed has no compressed form to deliver.
  if (compressed && !compressedSource_) return false;
  if (compressed != compressedOutput_) {
    // Frames made for the other kind of output must not be handed out. Dropping the codec makes
    // DecodeFrame start a new one with inputEnded_ cleared.
    codec_.Reset();
    DropFrames();
  }
  compressedOutput_ = compressed;
  return true;
}

}  // namespace QTReader
