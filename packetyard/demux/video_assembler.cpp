// The MPEG-1/2 video assembler.
#include "demux/video_assembler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

#include "qx/media_codes.h"

namespace packetyard {

namespace {

// Last byte of the 00 00 01 xx start codes that decide where a frame begins and ends.
constexpr uint8_t kPicture = 0x00, kSequence = 0xB3, kExtension = 0xB5, kGop = 0xB8;

// Raster position of each matrix entry in the order the header sends them: the third byte sent
// (index 2) goes to position 8, the start of the second row.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Already in raster order, so ParseSequence copies it without going through kZigzag.
constexpr uint8_t kDefaultIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                       19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                       22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                       26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
// Indexed by frame_rate_code. Entry 0 is a filler, since ParseSequence rejects that code, and
// codes above 8 are not looked up.
constexpr double kFrameRates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
// MPEG-1 pel aspect ratios (height to width) times 10000, indexed by the header's 4-bit code;
// codes 0 and 15 are kept out by the caller.
constexpr int32_t kPelAspect[15] = {0,    10000, 6735, 7031,  7615,  8055,  8437, 8935,
                                    9375, 9815,  10255, 10695, 11250, 11575, 12015};

// Rounds up to a multiple of m for positive m: 1080 with m = 16 gives 1088, and 1088 stays 1088.
int32_t RoundUp(int32_t v, int32_t m) { return (v + m - 1) / m * m; }

// The first character lands in the lowest byte, the usual FOURCC layout on little-endian Windows.
constexpr ULONG FourCC(char a, char b, char c, char d) {
  return static_cast<ULONG>(static_cast<uint8_t>(a)) | static_cast<ULONG>(static_cast<uint8_t>(b)) << 8 |
         static_cast<ULONG>(static_cast<uint8_t>(c)) << 16 | static_cast<ULONG>(static_cast<uint8_t>(d)) << 24;
}

// Returns false when the data ends early; the entries read so far are then already overwritten, so
// the caller has to give up the record.
bool ReadMatrix(CBitStream* r, uint8_t* raster) {
  for (int i = 0; i < 64; ++i) {
    uint64_t v = 0;
    if (r->ReadBits(8, &v)) return false;
    raster[kZigzag[i]] = static_cast<uint8_t>(v);
  }
  return true;
}

// The caller owns the returned array and must destroy it. Null means the allocation failed.
SAFEARRAY* Bytes(const uint8_t* data, size_t n) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
  if (a && n) std::memcpy(a->pvData, data, n);
  return a;
}

}  // namespace

// Fills the record from its own copy of the header bytes: the fixed fields, the two matrices, then
// up to two extensions. On false the record may be half filled, so callers put it in sequence_
// only after true. The reads in a run are not checked one by one; LastResult tells afterwards
// whether one of them failed.
bool ParseSequence(SequenceRecord* s) {
  CBitStreamFind* r = s->Data.get();
  if (!r) return false;
  r->Seek(0, 0);
  r->ClearLatch();
  uint32_t code = 0;
  if (r->ReadUInt32(&code) || code != 0x000001B3) return false;
  uint64_t w = 0, h = 0, aspect = 0, frc = 0, rate = 0, vbv = 0, constrained = 0, load = 0;
  r->ReadBits(12, &w);
  r->ReadBits(12, &h);
  r->ReadBits(4, &aspect);
  r->ReadBits(4, &frc);
  r->ReadBits(18, &rate);
  r->SkipBits(1);
  r->ReadBits(10, &vbv);
  r->ReadBits(1, &constrained);
  if (r->LastResult()) return false;
  // frame_rate_code 0 is forbidden in both standards: these bytes are no sequence header (an
  // MPEG-4 group of VOPs header, whose start code is the same, always reads so).
  if (frc == 0) return false;
  s->Width = static_cast<int32_t>(w);
  s->Height = static_cast<int32_t>(h);
  s->CodedWidth = RoundUp(s->Width, 16);
  s->CodedHeight = RoundUp(s->Height, 16);
  // FrameDuration is in 90 kHz ticks: code 3 is 25 Hz, which gives 90000 / 25 = 3600.
  if (frc >= 1 && frc <= 8) {
    s->FrameRate = kFrameRates[frc];
    s->FrameDuration = 90000.0 / s->FrameRate;
  }
  s->Flags = constrained ? 2 : 0;
  r->ReadBits(1, &load);
  if (load) {
    if (!ReadMatrix(r, s->IntraMatrix)) return false;
  } else {
    std::memcpy(s->IntraMatrix, kDefaultIntra, 64);
    s->DefaultIntraMatrix = 1;
  }
  if (r->ReadBits(1, &load)) return false;
  if (load) {
    if (!ReadMatrix(r, s->NonIntraMatrix)) return false;
  } else {
    // The default non-intra matrix is flat, so scan order does not matter here.
    std::memset(s->NonIntraMatrix, 16, 64);
    s->DefaultNonIntraMatrix = 1;
  }
  // Values for a stream without extensions. An extension start code below turns Version to 2, and
  // the fields the extensions carry replace these.
  s->Version = 1;
  s->Profile = 4;
  s->Level = 8;
  s->Progressive = 1;
  s->ChromaFormat = 1;
  s->VideoFormat = 0;
  s->ColourPrimaries = s->TransferCharacteristics = s->MatrixCoefficients = 1;
  uint64_t bitRate = rate, vbvSize = vbv;

  // Two rounds leave room for a sequence extension and a sequence display extension. Another start
  // code, or the end of the record, ends the loop with what has been read so far.
  for (int n = 0; n < 2; ++n) {
    uint8_t next = 0;
    if (r->FindStartCode(&next) || next != kExtension) break;
    s->Version = 2;
    r->ClearLatch();
    uint64_t id = 0;
    r->ReadBits(4, &id);
    if (id == 1) {
      uint64_t profile = 0, level = 0, progressive = 0, chroma = 0, hx = 0, vx = 0, rx = 0, vbx = 0, low = 0,
               fn = 0, fd = 0;
      r->ReadBits(4, &profile);
      r->ReadBits(4, &level);
      r->ReadBits(1, &progressive);
      r->ReadBits(2, &chroma);
      r->ReadBits(2, &hx);
      r->ReadBits(2, &vx);
      r->ReadBits(12, &rx);
      r->SkipBits(1);
      r->ReadBits(8, &vbx);
      r->ReadBits(1, &low);
      r->ReadBits(2, &fn);
      r->ReadBits(5, &fd);
      // A cut-off extension changes none of its fields: they are stored after the whole run of
      // reads has succeeded.
      if (r->LastResult()) break;
      s->Profile = static_cast<uint8_t>(profile);
      s->Level = static_cast<uint8_t>(level);
      s->Progressive = static_cast<int32_t>(progressive);
      s->ChromaFormat = static_cast<int32_t>(chroma);
      // The extension carries the two bits above the header's 12: a low part of 4 with hx = 1
      // gives 4096 + 4 = 4100.
      s->Width = static_cast<int32_t>(w | hx << 12);
      s->Height = static_cast<int32_t>(h | vx << 12);
      s->CodedWidth = RoundUp(s->Width, 16);
      // In an interlaced sequence each field needs whole rows of 16-line macroblocks, so the frame
      // height must be a multiple of 32.
      s->CodedHeight = RoundUp(s->Height, s->Progressive ? 16 : 32);
      // The high parts go above the header's 18 bits of bit rate and 10 bits of buffer size.
      bitRate |= rx << 18;
      vbvSize |= vbx << 10;
      s->LowDelay = static_cast<int32_t>(low);
      // The extension scales the header's rate by a fraction: 30 Hz with fn = 1 and fd = 2 becomes
      // 30 * 2 / 3 = 20 Hz.
      s->FrameRate = s->FrameRate * static_cast<double>(fn + 1) / static_cast<double>(fd + 1);
    } else if (id == 2) {
      uint64_t format = 0, colour = 0, cp = 1, tc = 1, mc = 1, dw = 0, dh = 0;
      r->ReadBits(3, &format);
      r->ReadBits(1, &colour);
      if (colour) {
        r->ReadBits(8, &cp);
        r->ReadBits(8, &tc);
        r->ReadBits(8, &mc);
      }
      r->ReadBits(14, &dw);
      r->SkipBits(1);
      r->ReadBits(14, &dh);
      if (r->LastResult()) break;
      s->VideoFormat = static_cast<int32_t>(format);
      s->ColourDescription = static_cast<int32_t>(colour);
      s->ColourPrimaries = static_cast<uint8_t>(cp);
      s->TransferCharacteristics = static_cast<uint8_t>(tc);
      s->MatrixCoefficients = static_cast<uint8_t>(mc);
      // The display size replaces Width and Height, while CodedWidth and CodedHeight keep the size
      // the macroblocks cover.
      s->Width = static_cast<int32_t>(dw);
      s->Height = static_cast<int32_t>(dh);
    }
  }
  s->VbvBufferSize = static_cast<int32_t>(vbvSize);
  // All 18 bits set marks a variable rate in MPEG-1. Otherwise the field counts units of 400
  // bit/s, which is 50 bytes per second: 15000 gives 750000 bytes per second.
  s->VariableRate = s->Version == 1 && bitRate == 0x3FFFF;
  // A damaged header's rate can exceed what the 32-bit figures hold: they stop at their limit.
  s->ByteRate = s->VariableRate ? 0 : static_cast<int32_t>(std::min<uint64_t>(bitRate * 50, INT32_MAX));
  s->AspectX = s->AspectY = 0;
  if (s->Version == 1) {
    if (aspect >= 1 && aspect <= 14 && s->CodedHeight > 0) {
      // ratio is the display aspect times 10000. For 352x288 with code 8 (9375) it is 13037; x
      // becomes 13037 * 288 / 10000 = 375, and dividing 375:288 by 3 leaves 125:96. The 64-bit
      // type is needed, as 352 * 100000000 is beyond 32 bits.
      const int64_t ratio = int64_t{s->CodedWidth} * 100000000 / s->CodedHeight / kPelAspect[aspect];
      int64_t y = s->CodedHeight, x = ratio * y / 10000;
      const int64_t g = std::gcd(x, y);
      if (g) x /= g, y /= g;
      s->AspectX = static_cast<int32_t>(x);
      s->AspectY = static_cast<int32_t>(y);
    }
  } else {
    // In MPEG-2 the code selects an entry of this table directly. Codes outside 1 to 4 leave the
    // aspect at 0:0, meaning unknown.
    static constexpr int32_t kDar[5][2] = {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
    if (aspect >= 1 && aspect <= 4) s->AspectX = kDar[aspect][0], s->AspectY = kDar[aspect][1];
  }
  return true;
}

// Copies a parsed sequence record into a new format object. out stays null on failure; on success
// it receives its own reference from QueryInterface, and f drops its one on return.
HRESULT FillVideoSetting(const SequenceRecord& s, IUnknown** out) {
  *out = nullptr;
  qxcom::ComPtr<IQXMPEG2VideoFormat> f;
  if (FAILED(CreateObject(CLSID_CQXMPEG2VideoFormat, &f)) || !f) return QX_E_CANNOT_CREATE_OBJECT;
  const auto flag = [](bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; };
  HRESULT hr = S_OK;
  // Keeps the first failure. The put calls are arguments, so they still run after one has failed,
  // but their results no longer count.
  auto step = [&](HRESULT r) {
    if (SUCCEEDED(hr)) hr = r;
  };
  step(f->put_fccHandler(s.Version == 1 ? FourCC('M', 'P', 'G', '1') : FourCC('M', 'P', 'G', '2')));
  step(f->put_MPEGVersion(s.Version));
  step(f->put_ConstantBitrate(flag(!s.VariableRate)));
  // Bytes to bits in 64-bit arithmetic, since ByteRate may already be at INT32_MAX and eight times
  // that would overflow a LONG.
  step(f->put_Bitrate(static_cast<LONG>(std::min<int64_t>(int64_t{s.ByteRate} * 8, INT32_MAX))));
  step(f->put_FrameRate(s.FrameRate));
  step(f->put_Width(s.CodedWidth));
  step(f->put_Height(s.CodedHeight));
  step(f->put_ColorSpace(s.ChromaFormat == 2 ? 0x10000 : s.ChromaFormat == 3 ? 0x20000 : QX_CS_PLANAR420));
  step(f->put_AspectRatioX(s.AspectX));
  step(f->put_AspectRatioY(s.AspectY));
  step(f->put_InternalCodecType(21));
  step(f->put_MPEGVersion(s.Version));
  step(f->put_ProfileID(s.Profile));
  step(f->put_LevelID(s.Level));
  step(f->put_LowDelay(flag(s.LowDelay != 0)));
  step(f->put_InterlacingEnabled(flag(s.Progressive == 0)));
  step(f->put_DisplayWidth(s.Width));
  step(f->put_DisplayHeight(s.Height));
  step(f->put_VBVBufferSize(s.VbvBufferSize));
  step(f->put_ColorDescription(flag(s.ColourDescription != 0)));
  step(f->put_ColorPrimaries(s.ColourPrimaries));
  step(f->put_TransferCharacteristics(s.TransferCharacteristics));
  step(f->put_MatrixCoefficients(s.MatrixCoefficients));
  // Rounds 0 and 1 pass the quantiser matrices in raster order, round 2 the raw bytes of the
  // header with its extensions.
  for (int which = 0; which < 3 && SUCCEEDED(hr); ++which) {
    SAFEARRAY* a = nullptr;
    if (which < 2) {
      a = Bytes(which == 0 ? s.IntraMatrix : s.NonIntraMatrix, 64);
    } else {
      CStreamStorage* store = s.Data->GetStorage();
      a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(store->size()));
      if (a && store->size()) store->Read(a->pvData, 0, static_cast<int32_t>(store->size()));
    }
    if (!a) {
      hr = E_OUTOFMEMORY;
      break;
    }
    step(which == 0 ? f->put_IntraQuantizerMatrix(a)
                    : which == 1 ? f->put_NonIntraQuantizerMatrix(a) : f->put_SequenceHeader(a));
    // Destroyed whatever the put returned, so a failure leaks nothing.
    SafeArrayDestroy(a);
  }
  if (FAILED(hr)) return hr;
  return f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// ---- cutting -------------------------------------------------------------------------------------------
void CBitStreamVideoPullDown::Clear() {
  // Without this the first unstamped picture after a clear would take a time counted on from the
  // data before it.
  clockValid_ = false;
  queue_.clear();
  inProgress_.reset();
  CBitStreamFrameParser::Clear();
}

// Drops the frame being cut but leaves the queue and the clock alone; the next sequence, group or
// picture code starts a new frame.
void CBitStreamVideoPullDown::ResetPending() {
  state_ = 0;
  inProgress_.reset();
}

// Looks up the PTS of the packet holding the byte at position without using it up, so the picture
// branch of Cut can still find it there. With no such packet, offset is left as it was.
CBitStreamVideoPullDown::Stamp CBitStreamVideoPullDown::StampAt(int64_t position, int32_t* offset) {
  int64_t into = 0;
  Stamp s;
  if (PesRecord* p = FindPacket(position, &into)) {
    s.present = p->PtsPresent;
    s.pts = p->Pts;
    if (offset) *offset = static_cast<int32_t>(into);
  }
  return s;
}

// Parses the bytes from the frame's start to end as a sequence header. If that fails, the earlier
// sequence_ and frameDuration_ stay in force.
void CBitStreamVideoPullDown::TakeSequence(VideoFrameRecord* f, int64_t end) {
  f->SequenceLength = end - static_cast<int64_t>(f->Start);
  auto record = std::make_unique<SequenceRecord>();
  record->Data = MakeRef<CBitStreamFind>(nullptr);
  if (record->Data && record->Data->GetStorage()->AddStorageRange(reader_->GetStorage(), static_cast<int64_t>(f->Start),
                                                                  f->SequenceLength) == kStoreOk &&
      ParseSequence(record.get())) {
    frameDuration_ = record->FrameDuration;
    sequence_ = std::move(record);
  }
}

// Cuts one frame in coded order. state_ tells what the frame in progress has last seen: 0 nothing,
// 1 a sequence header, 2 a group header, 3 a picture. Headers before a picture belong to its
// frame, so codes B3, B8, 00 open one frame and the next B3, B8 or 00 after the complete picture
// ends it. Returns 1 when the bytes run out, keeping state_ and inProgress_ for the next call.
int CBitStreamVideoPullDown::Cut() {
  CBitStreamFind* r = reader_.get();
  for (;;) {
    uint8_t code = 0;
    // Only these codes are looked at; the search passes over all others (slices, user data).
    if (r->FindStartCodeIn({kSequence, kGop, kPicture, kExtension}, &code)) return 1;
    // The search stops just past the four-byte start code, so this is the position of its first
    // byte.
    const int64_t at = r->GetPosition64() - 4;
    if (state_ != 3) {
      // Sequence extensions need no handling here: ParseSequence reads them from the bytes
      // TakeSequence copies.
      if (code == kExtension) continue;  // outside a picture
      if (state_ == 0) {
        finished_.reset();
        inProgress_ = std::make_unique<VideoFrameRecord>();
        inProgress_->Start = static_cast<uint64_t>(at);
      }
      VideoFrameRecord* f = inProgress_.get();
      if (code == kSequence) {
        state_ = 1;
        f->HasSequence = true;
        sequencePts_ = StampAt(at, &f->PacketOffset);
      } else if (code == kGop) {
        state_ = 2;
        f->HasGop = true;
        int32_t offset = 0;
        gopPts_ = StampAt(at, &offset);
        if (!f->HasSequence) f->PacketOffset = offset;
        if (f->HasSequence) TakeSequence(f, at);
      } else {  // picture
        // Group headers are optional: without one the sequence record ends at the picture.
        if (state_ == 1) TakeSequence(f, at);
        state_ = 3;
        f->PictureOffset = at - static_cast<int64_t>(f->Start);
        int64_t into = 0;
        if (PesRecord* p = FindPacket(at, &into)) {
          if (!f->HasSequence && !f->HasGop) f->PacketOffset = static_cast<int32_t>(into);
          f->PtsPresent = p->PtsPresent;
          f->Pts = p->Pts;
          // Without a DTS, decoding time equals presentation time, so the PTS stands in for it.
          f->DtsPresent = p->DtsPresent ? 1 : p->PtsPresent;
          f->Dts = p->DtsPresent ? p->Dts : p->Pts;
          // The stamps belong to the first picture that starts in the packet. Clearing them keeps
          // a second picture in the same packet from getting the same time.
          p->PtsPresent = 0;
          p->DtsPresent = 0;
        }
        // When the headers lie in an earlier packet than the picture, the stamp may be on that
        // packet: the sequence header's is used if there is one, else the group header's.
        if (!f->PtsPresent) {
          const Stamp& s = f->HasSequence ? sequencePts_ : gopPts_;
          if (f->HasSequence || f->HasGop) {
            f->PtsPresent = s.present;
            f->Pts = s.pts;
          }
        }
      }
      continue;
    }
    VideoFrameRecord* f = inProgress_.get();
    if (code == kExtension) {
      uint64_t id = 0, structure = 0, repeat = 0;
      r->ClearLatch();
      r->PeekBits(4, &id);
      if (r->LastResult()) {
        // Going back to the start code lets the next call, with more data, find this extension
        // again instead of passing it by half read.
        r->Seek(0, at);
        return 1;
      }
      // Id 8 is the picture coding extension. The 22 bits skipped are the id, four 4-bit f_codes
      // and the 2-bit DC precision; the 6 later ones are single flags ahead of repeat_first_field.
      if (id == 8) {
        // A skip that runs out of data leaves the reader where it was, so its result counts as
        // much as the reads': the fields after it would be taken from the wrong bits.
        if (r->SkipBits(22) || r->ReadBits(2, &structure) || r->SkipBits(6) || r->ReadBits(1, &repeat)) {
          r->Seek(0, at);
          return 1;
        }
        // Structure 1 is a top field, 2 a bottom field and 3 a whole frame.
        if (structure == 1 || structure == 3) f->TopField = 1;
        if (structure == 2 || structure == 3) f->BottomField = 1;
        f->PictureStructure = static_cast<int32_t>(structure);
        f->RepeatFirstField = repeat != 0;
      }
      continue;
    }
    // After a lone top field (structure 1) the next picture code is its second field and stays in
    // this frame. That picture's extension sets BottomField, so the picture code after it ends the
    // frame. A sequence or group code ends the frame in either case.
    if (code == kPicture && f->PictureStructure != 3 && !(f->TopField && f->BottomField)) continue;  // 2nd field
    // The frame ends before this start code.
    r->Seek(0, at);
    std::unique_ptr<VideoFrameRecord> frame = std::move(inProgress_);
    frame->Size = static_cast<uint32_t>(at - static_cast<int64_t>(frame->Start));
    frame->Data = ChainBytes(r, static_cast<int64_t>(frame->Start), frame->Size);
    // A frame that is refused is dropped here, and the loop goes on from the start code just
    // restored, with state_ back at 0.
    if (FinishFrame(frame.get()) == 0) {
      finished_ = std::move(frame);
      return 0;
    }
  }
}

// Cut needs a following start code to end a frame, which the last one does not have, so here it
// runs to the end of the data. Returns 1 if there is none or FinishFrame refuses it.
int CBitStreamVideoPullDown::CutFlush() {
  if (state_ == 0 || !inProgress_) return 1;
  CBitStreamFind* r = reader_.get();
  std::unique_ptr<VideoFrameRecord> frame = std::move(inProgress_);
  const int64_t end = r->GetSize64();
  frame->Size = static_cast<uint32_t>(end - static_cast<int64_t>(frame->Start));
  frame->Data = ChainBytes(r, static_cast<int64_t>(frame->Start), frame->Size);
  r->SeekToEnd();
  if (FinishFrame(frame.get()) != 0) return 1;
  finished_ = std::move(frame);
  return 0;
}

// Reads the picture header of a cut frame and decides its fate: 0 to hand it on, 2 to drop it.
// state_ goes back to 0 either way.
int CBitStreamVideoPullDown::FinishFrame(VideoFrameRecord* f) {
  state_ = 0;
  uint64_t tr = 0, type = 0;
  if (f->Data) {
    CBitStream* d = f->Data.get();
    d->ClearLatch();
    // The 10-bit temporal reference and 3-bit picture type follow the picture's four-byte start
    // code.
    d->Seek(0, f->PictureOffset + 4);
    d->ReadBits(10, &tr);
    d->ReadBits(3, &type);
    if (d->LastResult()) tr = type = 0;
  }
  f->TemporalReference = static_cast<int32_t>(tr);
  f->PictureType = static_cast<int32_t>(type);
  DiscardBefore(static_cast<int64_t>(f->Start));
  // Until a sequence header has been read the bytes are not known to be MPEG-1/2 video (MPEG-4
  // Part 2 shares the picture and group start codes): no frame is handed out.
  if (!sequence_) return 2;

  bool justFound = false;
  // Search state 1 waits for a frame with a sequence header, 2 for one with a group header, 0 lets
  // frames through. The checks follow each other, so one frame with both headers ends the search
  // at once.
  if (searchState_ == 1) {
    if (!f->HasSequence) return 2;
    searchState_ = 2;
  }
  if (searchState_ == 2) {
    if (!f->HasGop) return 2;
    // Handles a start on an open group. If its first picture has reference 2, the next two frames
    // (references 0 and 1), which need pictures from before the start, are dropped, and later
    // references go down by 2: the first becomes 0, a 5 becomes 3.
    if (autoCorrect_) trOffset_ = skipCount_ = f->TemporalReference;
    searchState_ = 0;
    justFound = true;
  }
  if (!justFound) {
    if (f->PictureType == 1) trOffset_ = skipCount_ = 0;
    if (skipCount_ > 0) {
      --skipCount_;
      return 2;
    }
  }
  // A repeated first field makes three fields of two: at 25 Hz, 3600 ticks become 5400.
  // ExactDuration keeps the part of a tick that Duration cuts off, for Assign to carry on.
  f->ExactDuration = f->RepeatFirstField ? frameDuration_ * 1.5 : frameDuration_;
  f->Duration = static_cast<int64_t>(f->ExactDuration);
  if (trOffset_ > 0) {
    f->TemporalReference -= trOffset_;
    if (f->Data) {
      f->Data->Seek(0, f->PictureOffset + 4);
      // The corrected number is written back into the frame's bytes, so that a decoder sees the
      // same order as the queue. A negative one is written as 0, as the cast would otherwise turn
      // it into a huge value.
      f->Data->WriteBits(10, static_cast<uint64_t>(std::max(f->TemporalReference, 0)));
    }
  }
  return 0;
}

// Looks ahead for the first parsable-looking sequence header without consuming anything: byte
// position and bit offset are put back at the end. S_OK comes back even if no header was found,
// with sequence_ then unchanged.
HRESULT CBitStreamVideoPullDown::DetectFormat() {
  CBitStreamFind* r = reader_.get();
  const int64_t back = r->GetPosition64();
  const int32_t bit = r->GetBitOffset();
  uint8_t code = 0;
  if (r->FindStartCodeIn({kSequence}, &code) == 0) {
    const int64_t start = r->GetPosition64() - 4;
    // The record ends at the group header, or at the first picture when there is none.
    if (r->FindStartCodeIn({kGop, kPicture}, &code) == 0) {
      auto record = std::make_unique<SequenceRecord>();
      record->Data = MakeRef<CBitStreamFind>(nullptr);
      const int64_t end = r->GetPosition64() - 4;
      if (record->Data &&
          record->Data->GetStorage()->AddStorageRange(r->GetStorage(), start, end - start) == kStoreOk &&
          ParseSequence(record.get())) {
        frameDuration_ = record->FrameDuration;
        sequence_ = std::move(record);
      }
    }
  }
  r->Seek(bit, back);
  return S_OK;
}

// ---- reordering ------------------------------------------------------------------------------------------
void CBitStreamVideoPullDown::Assign(VideoFrameRecord* f) {
  // A picture's own stamp sets the clock anew; without one the picture takes the clock's time.
  // Before the first stamp there is no valid clock, and the picture stays without a time.
  if (f->PtsPresent) {
    clock_ = f->Pts;
    clockFraction_ = 0;
    clockValid_ = true;
  } else if (clockValid_) {
    f->Pts = clock_;
    f->PtsPresent = 1;
  }
  // The clock runs on by the picture's exact length, its part below a tick carried on, so that
  // pictures whose length is no whole number of ticks (23.976 Hz, repeated fields) do not drift
  // from their stamps by a fraction of a tick each.
  const double step = clockFraction_ + (f->ExactDuration > 0 ? f->ExactDuration : static_cast<double>(f->Duration));
  // At 23.976 Hz a picture lasts 3753.75 ticks, so four in a row advance the clock by 3753, 3754,
  // 3754 and 3754, together 15015. The small addition keeps a sum just under 3754 from being cut
  // to 3753.
  const double whole = std::floor(step + 1e-6);  // 90000 / (24000 / 1001) is a hair below 3753.75
  clock_ += static_cast<int64_t>(whole);
  clockFraction_ = step - whole;
  nextTr_ = f->TemporalReference + 1;
  f->Assigned = true;
}

// Returns the unassigned picture with the lowest temporal reference, the earlier one in the queue
// on a tie, or null when all have their times.
VideoFrameRecord* CBitStreamVideoPullDown::FindMin() {
  // Every waiting picture counts, whatever its temporal reference.
  VideoFrameRecord* best = nullptr;
  for (auto& f : queue_)
    if (!f->Assigned && (!best || f->TemporalReference < best->TemporalReference)) best = f.get();
  return best;
}

// Hands out frames in coded order but gives them times in display order. With references 2, 0, 1
// queued, 2 waits at the front while 0 and 1 get their times; then its turn comes, and 2, 0, 1
// leave in that order. Returns 1 when more data is needed, with the queue kept.
int CBitStreamVideoPullDown::PrepareFrame() {
  for (;;) {
    if (!queue_.empty() && queue_.front()->Assigned) {
      finished_ = std::move(queue_.front());
      queue_.erase(queue_.begin());
      return 0;
    }
    bool any = false;
    for (auto& f : queue_) {
      // Reference 0 starts a new group's count, so it is accepted whatever number was expected
      // next.
      if (!f->Assigned && (f->TemporalReference == nextTr_ || f->TemporalReference == 0)) {
        Assign(f.get());
        any = true;
      }
    }
    if (any) continue;
    // The expected number may be missing, for example after lost data. Once a later picture has a
    // higher reference than the front one, or the queue is over its limit, waiting ends and the
    // lowest reference goes next.
    if (!queue_.empty() &&
        (queue_.front()->TemporalReference < queue_.back()->TemporalReference || queue_.size() > kMaxQueue)) {
      if (VideoFrameRecord* f = FindMin()) {
        Assign(f);
        continue;
      }
    }
    if (Cut()) return 1;
    Enqueue();
  }
}

// Cut and CutFlush leave their frame in finished_, which PrepareFrame needs for its own result, so
// it is moved to the queue first. The downcast holds because both store a VideoFrameRecord there.
void CBitStreamVideoPullDown::Enqueue() {
  std::unique_ptr<FrameRecord> cut = std::move(finished_);
  queue_.emplace_back(static_cast<VideoFrameRecord*>(cut.release()));
}

// Queues the last frame and gives all waiting pictures their times in order of reference, as no
// further picture can come between them. One frame is handed out per call; repeated calls empty
// the queue.
int CBitStreamVideoPullDown::Flush() {
  if (CutFlush() == 0) Enqueue();
  while (VideoFrameRecord* f = FindMin()) Assign(f);
  return PrepareFrame();
}

HRESULT CBitStreamVideoPullDown::TakeFrame(IUnknown** out) {
  *out = nullptr;
  if (!finished_) return S_OK;
  const auto& f = static_cast<const VideoFrameRecord&>(*finished_);
  qxcom::ComPtr<IQXCompressedVideoFrame> frame;
  if (FAILED(CreateObject(CLSID_CQXCompressedVideoFrame, &frame)) || !frame)
    return QX_E_CANNOT_CREATE_OBJECT;
  HRESULT hr = frame->put_fccHandler(FourCC('M', 'P', 'G', '2'));
  if (SUCCEEDED(hr)) hr = frame->put_FrameType(f.PictureType);
  // Ticks of 90 kHz to milliseconds: a duration of 3600 becomes 40.0. A picture without a time
  // gets no TimeStamp call at all.
  if (SUCCEEDED(hr) && f.PtsPresent) hr = frame->put_TimeStamp(static_cast<double>(f.Pts) / 90.0);
  if (SUCCEEDED(hr)) hr = frame->put_Duration(static_cast<double>(f.Duration) / 90.0);
  if (SUCCEEDED(hr)) hr = frame->AllocateBuffer(static_cast<LONG>(f.Size));
  BYTE* buffer = nullptr;
  if (SUCCEEDED(hr)) hr = frame->get_Buffer(&buffer);
  if (SUCCEEDED(hr) && !buffer && f.Size) hr = E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  if (!f.CopyTo(buffer)) return E_FAIL;
  MarkDiscontinuity(frame.get());
  *out = frame.Detach();
  return S_OK;
}

}  // namespace packetyard
