#pragma once
// The elementary-stream parsers of the multiplexer: each turns what its stream hands it into
// frames (one access unit each: a picture, an audio frame, a sub-picture unit) with their type,
// sync flag and presentation, decoding and scheduling times in 90 kHz ticks, sets the stream's
// P-STD buffer values once it knows the codec, and writes the private-stream header of DVD
// private streams at the start of every packet payload.
//
// Audio streams deliver a byte stream (the parser finds the frame boundaries in its Store);
// video and private streams deliver one frame per sample (the stream wraps each sample in a
// CFrame and queues it with its stamp). The internal operations answer 0 when nothing is found
// or the data is not stored yet: the caller pushes more data and asks again.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "mux/ps_writer.h"
#include "stream/bit_stream.h"
#include "stream/ref.h"
#include "stream/stream_storage.h"

namespace packetyard {

class CESStream;
class CPacket;

// Bytes [offset, offset + size) of a block of stream data that a frame refers to.
struct FramePiece {
  Ref<CStreamAllocBlock> block;
  int32_t offset = 0;
  int32_t size = 0;
};

// A frame refers to the blocks its bytes were stored in (one sample's block for video and
// private streams, the one or two blocks of the audio byte stream it spans) instead of copying
// them: packets take their payload from the same blocks.
struct CFrame : PoolAllocated {
  int32_t Type = 1;  // video: 1 I, 2 P, 3 B, 4 D/S or no picture header; others 1
  double Weight = 1.0;  // display frames the frame stands for
  bool Sync = false;
  int32_t TemporalReference = 0;
  int64_t PTS = kNoTime, DTS = kNoTime;
  int64_t DecodeTime = kNoTime;  // by when the frame must be in the decoder's buffer
  int64_t StorePosition = 0;
  int32_t Size = 0;
  int32_t BytesLeft = 0;  // counted down by the packetiser
  // Its time does not follow from the frames before it (a stamp moved it by more than half a
  // frame): a decoder learns it only from a time stamp of its own.
  bool NewTime = false;
  SmallList<FramePiece, 2> Pieces;
  // LPCM: the store of the frame's reordered bytes (from position 0), which its piece refers to.
  Ref<CStreamStorage> Store;

  // Refers to the bytes [at, at + size) of the store; false (nothing taken) when it does not
  // hold them all.
  bool TakeBytes(CStreamStorage* store, int64_t at, int64_t size);
  // Copies the frame's bytes (Size of them, as far as held) to out.
  void CopyTo(uint8_t* out) const;
};

// A stamp handed in by the stream: audio with the byte range [ChunkStart, Position) of the
// parser's Store that the sample carrying it filled; video and private streams with the
// sample's frame.
struct TTimeStamp {
  int64_t PTS = kNoTime, DTS = kNoTime;
  int64_t Position = 0;
  std::unique_ptr<CFrame> Frame;
  int64_t ChunkStart = 0;
};

// What a parser shares with its multiplexer.
struct ParserSetup {
  CESStream* stream = nullptr;
  CPSSpecific* writer = nullptr;
  bool* timeBaseSet = nullptr;
  int64_t* timeBase = nullptr;
  int32_t timestampsMode = 0;  // the multiplexer's default for video and private parsers
};

class CParser {
 public:
  CParser(const ParserSetup& setup, int32_t delayMs);
  virtual ~CParser() = default;
  CParser(const CParser&) = delete;
  CParser& operator=(const CParser&) = delete;

  virtual bool ParseHeader() = 0;
  virtual uint32_t FindFirstFrame() = 0;
  virtual uint32_t FindNextFrame() = 0;
  virtual uint32_t ParsePicture(CFrame*) { return 0; }
  // The next complete frame, or null when the input does not hold one yet.
  virtual std::unique_ptr<CFrame> GetFrame() = 0;
  // Called for every packet opened and every further frame that starts in an open packet, with
  // the bytes of the current frame already packed before (0: the frame starts here).
  virtual void WritePrivateHeader(CPacket*, int32_t) {}
  virtual void OnFrame(CFrame*) {}
  // Audio streams: the format learned from the wave format header of the samples, for codecs
  // whose bytes carry none (LPCM). False when the parser takes nothing from it.
  virtual bool TakeWaveFormat(const uint8_t*, size_t) { return false; }
  // Whether the stream's format can come from nowhere else: a wave header it refuses leaves
  // the stream without frames.
  virtual bool NeedsWaveFormat() const { return false; }
  virtual bool IsVideo() const { return false; }

  // The packetiser's flush: the data end here (a frame complete by its own header may end at
  // the end of the store); afterwards the store is emptied and the parser looks for a frame
  // start again in new data.
  void BeginFlush() { AtEnd = true; }
  // While set, a frame whose length its own header gives ends where the stored bytes end, with
  // no next header seen yet (the stream is behind: its last frame before a pause goes out now).
  bool EndsByLength = false;
  void EndFlush();
  // Shifts the running time by offset ticks (the start-up's trim).
  virtual void ShiftRunningTime(int64_t offset) { ElapsedTime += static_cast<double>(offset); }
  // Lets the frames held back for a first time stamp go out with their running times (the
  // data end, or the start-up cannot wait).
  virtual void ReleaseHeld() {}
  // True while the frames taken so far end inside a unit that later samples complete.
  virtual bool InsideUnit() const { return false; }

  CESStream* Stream;
  CPSSpecific* Writer;
  bool HeaderParsed = false;
  bool Synchronised = false;
  // A stream this parser cannot time (a frame rate it cannot use): it yields no frames.
  bool Refused = false;
  int32_t TimestampsMode = 0;
  Ref<CStreamStorage> Store;
  Ref<CBitStream> Reader;
  std::deque<TTimeStamp> TimeStamps;
  int64_t FrameStart = 0;
  int64_t StartTime = 0;
  double FrameDuration = 0;
  double ElapsedTime = 0;
  bool* TimeBaseSet;
  int64_t* TimeBase;
  bool Late = false;
  int64_t TotalBytes = 0;
  bool AtEnd = false;

 protected:
  // Rebases a stamp on the common time base; false (and Late) when it falls before it.
  bool Rebase(int64_t* pts, int64_t* dts);
  // Sets the stream's P-STD values from one of the writer's words.
  void SetPSTDWord(int index);
  // Video and private streams: the head stamp's chunk as the next frame, its stamp in *stamp;
  // null when none is queued.
  std::unique_ptr<CFrame> TakeChunk(TTimeStamp* stamp);
  // Bytes stored from the reader's position on.
  int64_t Left() const { return Reader->GetRemaining64(); }
  void SeekTo(int64_t position) { Reader->Seek(0, position); }
};

// Audio frames found in a byte stream.
class CESAudioParser : public CParser {
 public:
  CESAudioParser(const ParserSetup& setup);
  std::unique_ptr<CFrame> GetFrame() override;
  void ShiftRunningTime(int64_t offset) override;
  void ReleaseHeld() override { Stamped = true; }
  virtual void SetFormat(int32_t kbps, int32_t sampleRate, int32_t channels, int32_t bits) = 0;
  // The length of the frame at position by its own header (0: none there, or no length given):
  // at the end of the data the last frame ends there, whatever follows it.
  virtual int64_t OwnLength(int64_t) { return 0; }

  uint32_t SyncValue = 0, SyncMask = 0;
  struct WaveFormat {
    uint16_t formatTag = 0, channels = 0;
    uint32_t sampleRate = 0, bytesPerSecond = 0;
    uint16_t blockAlign = 0, bitsPerSample = 0, extraSize = 0;
  } Format;
  uint32_t HeaderWord = 0;

 protected:
  void ApplyStamp(const TTimeStamp& stamp, CFrame* frame);
  // Applies to the frame the stamp of the chunk it starts in, if that chunk carried one.
  void MatchStamp(CFrame* frame);
  // The next frame cut from the store, timed.
  std::unique_ptr<CFrame> CutFrame();
  // Frames cut before the stream's first time stamp are held back (up to a second of them) and
  // timed backwards from it when it comes: timed from the start instead, they would run
  // backwards at the stamp whenever another stream set the time base.
  std::deque<std::unique_ptr<CFrame>> Held;
  bool Stamped = false;       // a stamp was applied, or holding was given up
  bool StampApplied = false;  // the last ApplyStamp took its stamp
  bool StampFollowed = false;  // a stamp has set the running time
  // The DVD audio header of private stream 1 (AC-3, DTS) or its LPCM form (7 bytes).
  void WriteAudioPrivateHeader(CPacket* packet, int32_t offset, int32_t length);
  virtual void FillPrivateHeader(uint8_t*) {}
  virtual void OnFrameStart() {}
};

// One picture per input chunk.
class CESVideoParser : public CParser {
 public:
  CESVideoParser(const ParserSetup& setup);
  std::unique_ptr<CFrame> GetFrame() override;
  bool IsVideo() const override { return true; }
  void ShiftRunningTime(int64_t offset) override { GroupTime += static_cast<double>(offset); }

  int32_t MpegVersion = 0;
  int32_t PictureType = 0;
  bool GroupStart = false;
  double GroupTime = 0;
  int32_t TemporalReference = -1;
  double Weight = 1.0;
  uint32_t StartCodeWindow = 0xFFFFFFFF;
  // The chunk holds the second field of a field pair whose first field came in the chunk before:
  // it is no picture of its own (no time of its own, no frame period).
  bool SecondField = false;
  // The parity (1 top, 2 bottom) of a field picture that came alone and waits for its partner.
  int32_t OpenField = 0;
  int64_t LastDecodeTime = kNoTime;

 protected:
  void SetVideoTiming(double frameRate, int pstdWord);
  void ApplyStamp(const TTimeStamp& stamp, CFrame* frame);
  // Points the reader at a chunk and starts a start-code scan (the header searches).
  void BeginScan(CFrame* chunk);
  // Lets go of the chunk the reader was pointed at.
  void EndScan();
  // The chunk's bytes in one piece of memory (its block, or a copy when it has several).
  const uint8_t* ChunkBytes(const CFrame& chunk, int32_t* size);
  // The picture scan over a chunk's bytes, as ScanStep steps: the index after the first
  // window equal to code from index at, or -1; *groupStart set where a group start passes.
  int32_t ScanTo(const uint8_t* bytes, int32_t size, int32_t at, uint32_t code, bool* groupStart);
  std::vector<uint8_t> Scratch;
  // One step of the start-code scan; false when fewer than `need` bytes are left.
  bool ScanStep(int64_t need);
  // Drops the head chunk of the queue; its picture period still counts.
  void DropHeadChunk();
  // The per-chunk scan of the header searches: finds `code` before the first `stop` code
  // (dropping the chunks that have none); false when the queue runs empty.
  bool FindInChunks(uint32_t code, uint32_t stop, int64_t need);
};

class CMPEG12Parser final : public CESVideoParser {
 public:
  using CESVideoParser::CESVideoParser;
  bool ParseHeader() override;
  uint32_t FindFirstFrame() override;
  uint32_t FindNextFrame() override { return 0; }
  uint32_t ParsePicture(CFrame* frame) override;
  void SetFormat(int32_t version, int32_t bitrate, double frameRate);
};

class CMPEG4Parser final : public CESVideoParser {
 public:
  using CESVideoParser::CESVideoParser;
  bool ParseHeader() override;
  uint32_t FindFirstFrame() override;
  uint32_t FindNextFrame() override { return 0; }
  uint32_t ParsePicture(CFrame* frame) override;
  void WritePrivateHeader(CPacket* packet, int32_t offset) override;
  void SetFormat(double frameRate);

  int32_t TimeIncrementResolution = 0;
  int32_t TimeIncrementBits = 0;
  int32_t FixedTimeIncrement = 0;
  int32_t Bitrate = 0;

 private:
  bool WalkHeaders();
  bool ReadVideoObjectLayer();
  // The display time of a VOP (in units of the resolution) from the time fields of its header;
  // false when the chunk ends before them.
  bool VopTime(const uint8_t* header, int32_t size, bool bidirectional, int64_t* time);
  // What the display order rests on: the whole seconds of the last two reference VOPs, the
  // time of the last reference VOP and the time and temporal reference of the last intra VOP.
  int64_t Seconds = 0, LastSeconds = 0;
  int64_t ReferenceTime = 0;
  bool HaveReference = false;
  int64_t GroupVopTime = 0;
  int32_t GroupReference = 0;
};

class CMPParser final : public CESAudioParser {
 public:
  using CESAudioParser::CESAudioParser;
  bool ParseHeader() override;
  uint32_t FindFirstFrame() override;
  uint32_t FindNextFrame() override;
  int64_t OwnLength(int64_t position) override;
  void SetFormat(int32_t kbps, int32_t sampleRate, int32_t channels, int32_t bits) override;
  int32_t LayerClass = 1;
  uint32_t FirstHeader = 0;  // the first valid header, whose fixed fields every frame repeats

 private:
  bool Matches(uint32_t header) const;
  uint32_t Scan();
};

// What the first AC-3 frames tell: checked with liba52.
class CAc3Info {
 public:
  // Reads one frame's header from a copy of a candidate span; true when a whole frame was read.
  bool Parse(const uint8_t* bytes, int32_t length);
  int32_t FrameLength = 0;
  int32_t SampleRate = 0;
  int16_t MinBitrate = 0, MaxBitrate = 0;
  int32_t FrameCount = 0;

 private:
  uint8_t FrameBuffer[3840] = {};
};

class CAC3Parser final : public CESAudioParser {
 public:
  using CESAudioParser::CESAudioParser;
  bool ParseHeader() override;
  uint32_t FindFirstFrame() override;
  uint32_t FindNextFrame() override;
  int64_t OwnLength(int64_t position) override;
  void SetFormat(int32_t kbps, int32_t sampleRate, int32_t channels, int32_t bits) override;
  void WritePrivateHeader(CPacket* packet, int32_t offset) override { WriteAudioPrivateHeader(packet, offset, 4); }
  CAc3Info Info;

 private:
  uint32_t Scan();
};

class CDTSParser final : public CESAudioParser {
 public:
  using CESAudioParser::CESAudioParser;
  bool ParseHeader() override;
  uint32_t FindFirstFrame() override;
  uint32_t FindNextFrame() override;
  int64_t OwnLength(int64_t position) override;
  void SetFormat(int32_t kbps, int32_t sampleRate, int32_t channels, int32_t bits) override;
  void WritePrivateHeader(CPacket* packet, int32_t offset) override { WriteAudioPrivateHeader(packet, offset, 4); }
  int32_t SamplesPerFrame = 512;  // of the first frame's header

 private:
  uint32_t ScanSync(int64_t need);
};

class CPCMParser final : public CESAudioParser {
 public:
  using CESAudioParser::CESAudioParser;
  bool ParseHeader() override { return false; }
  uint32_t FindFirstFrame() override;
  uint32_t FindNextFrame() override;
  void SetFormat(int32_t kbps, int32_t sampleRate, int32_t channels, int32_t bits) override;
  void WritePrivateHeader(CPacket* packet, int32_t offset) override { WriteAudioPrivateHeader(packet, offset, 7); }
  void OnFrame(CFrame* frame) override;
  bool TakeWaveFormat(const uint8_t* header, size_t size) override;
  bool NeedsWaveFormat() const override { return true; }
  uint8_t FrameNumber = 0;

 protected:
  void FillPrivateHeader(uint8_t* header) override;
  void OnFrameStart() override { FrameNumber = static_cast<uint8_t>((FrameNumber + 1) % 20); }
};

// Sub-pictures and other private-stream units: one sample, one frame.
class CESPrivateParser final : public CParser {
 public:
  CESPrivateParser(const ParserSetup& setup);
  bool ParseHeader() override { return false; }
  uint32_t FindFirstFrame() override { return 0; }
  uint32_t FindNextFrame() override { return 0; }
  std::unique_ptr<CFrame> GetFrame() override;
  void WritePrivateHeader(CPacket* packet, int32_t offset) override;
  bool InsideUnit() const override { return UnitLeft > 0 || HeadSeen == 1; }

 private:
  // A sub-picture unit sent in several samples: the bytes its 16-bit size field says are still
  // to come, the field's bytes seen so far and the stamp of the sample that began it.
  int32_t UnitLeft = 0;
  int32_t HeadSeen = 0;
  uint8_t Head[2] = {};
  int64_t UnitStamp = kNoTime;
};

// The CRC of ISO/IEC 13818-1 sections.
uint32_t MpegCrc32(const uint8_t* data, size_t size);

}  // namespace packetyard
