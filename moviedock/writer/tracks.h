#pragma once
// The tracks of a movie being written: the shared chunk bookkeeping and tables, the video track
// (samples stored as they come, or encoded by the family's video codec component first) and the
// audio track with its three sample writers (converted by the audio codec component, or encoded
// into AAC or AMR packets by the audio encoder component).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qx/family_codecs.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qxcom/com.h"
#include "qxcom/oleauto.h"
#include "writer/atom_writer.h"
#include "writer/extra_atoms.h"

namespace QTWriter {

// Where the tables place the media data: chunk offsets are base + the offset in the temporary
// file; co64 when any of them passes 32 bits.
struct MediaPlacement {
  uint64_t base = 0;
  bool co64 = false;
};

struct Chunk {
  uint64_t offset = 0;  // in the media data file
  uint64_t size = 0;
  uint32_t samples = 0;
};

class CQTTrackBase {
 public:
  explicit CQTTrackBase(CQTMediaDataFile* media) : media_(media) {}
  virtual ~CQTTrackBase() = default;
  virtual int GetKind() const = 0;  // 1 video, 2 audio
  virtual double GetTimeScale() const = 0;
  // Stores the file type and derives the track again when it changed.
  void SetFileType(LONG fileType);
  // The track's sample description and tables.
  virtual void WriteStbl(CQTAtomWriter& out, const MediaPlacement& at) const = 0;
  // The media duration in time-scale units, as the tables add up.
  virtual uint64_t MediaDuration() const = 0;

  double Duration() const { return duration_; }
  uint32_t TrackId() const { return trackId_; }
  void SetTrackId(uint32_t id) { trackId_ = id; }
  LONG FileType() const { return fileType_; }
  const std::vector<Chunk>& Chunks() const { return chunks_; }
  // Whether samples have reached the track (stored, or held by its encoder): its sample
  // description is then fixed, as the file holds one per track.
  virtual bool Started() const { return !chunks_.empty(); }
  uint64_t LargestChunkOffset() const;

 protected:
  // The sample description and its extension from the format and the file type.
  virtual void Derive() = 0;
  // Extends the last chunk when the bytes follow it, else starts a new chunk.
  void AddToChunk(uint64_t offset, uint64_t size, uint32_t samples);
  void WriteStsc(CQTAtomWriter& out) const;
  void WriteChunkOffsets(CQTAtomWriter& out, const MediaPlacement& at) const;  // stco or co64
  CQTMediaDataFile* media_;
  double duration_ = 0;
  uint32_t trackId_ = 0;
  LONG fileType_ = 11;
  std::vector<Chunk> chunks_;
};

class CQTVideoTrack final : public CQTTrackBase {
 public:
  explicit CQTVideoTrack(CQTMediaDataFile* media) : CQTTrackBase(media) {}
  ~CQTVideoTrack() override;
  int GetKind() const override { return 1; }
  double GetTimeScale() const override { return timeScale_; }
  void WriteStbl(CQTAtomWriter& out, const MediaPlacement& at) const override;
  uint64_t MediaDuration() const override;

  // Releases the previous format; null leaves the track without one.
  void SetFormat(IUnknown* format);
  IQXVideoFormat* Format() const { return format_.get(); }
  bool Compressed() const { return compressed_; }
  bool Started() const override { return !chunks_.empty() || encoder_; }
  // False when samples are stored and the value would change how they are described.
  bool SetCompressed(bool compressed);
  bool Write(IUnknown* sample);
  // Drains and releases the encoder at closing; false when a held frame could not be stored.
  bool Flush();
  uint32_t Code() const { return code_; }  // the four-character code, first character lowest
  uint32_t DescriptionType() const;       // the sample description type, first character highest
  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  size_t SampleCount() const { return samples_.size(); }

 private:
  struct Sample {
    uint64_t offset;
    uint32_t size;
    double time;      // ms
    double duration;  // ms
  };
  void Derive() override;
  void ChooseExtension();
  bool WriteCompressed(IUnknown* frame);
  bool Drain();
  // Decode deltas and composition offsets in time-scale units.
  void Timing(std::vector<uint32_t>* deltas, std::vector<int64_t>* offsets) const;

  qxcom::ComPtr<IQXVideoFormat> format_;
  uint32_t code_ = 0;
  LONG width_ = 0, height_ = 0;
  double frameDuration_ = 40.0;
  double timeScale_ = 250.0;
  uint16_t depth_ = 24;  // the sample description's depth
  std::unique_ptr<IQTFormatExtraAtom> extension_;
  bool compressed_ = false;
  bool outOfOrder_ = false;
  double lastTime_ = -1.0;
  qxcom::ComPtr<IQXVideoCodec> encoder_;
  std::vector<Sample> samples_;
  std::vector<uint32_t> keyFrames_;
};

class CQTAudioTrack final : public CQTTrackBase {
 public:
  class IQTAudioWriter {
   public:
    virtual ~IQTAudioWriter() = default;
    virtual uint64_t GetTotalCount() const = 0;
    virtual uint32_t GetSampleCount() const = 0;
    virtual uint32_t GetConstantSize() const = 0;
    virtual uint32_t GetSampleSize(size_t index) const = 0;
    virtual bool Write(IUnknown* sample) = 0;
    virtual bool Finish() = 0;
    virtual void SetParam(const std::u16string& name, const VARIANT& value) = 0;
  };
  class CQTAudioWriterGeneral;
  class CQTAudioWriterPackets;

  explicit CQTAudioTrack(CQTMediaDataFile* media) : CQTTrackBase(media) {}
  ~CQTAudioTrack() override;
  int GetKind() const override { return 2; }
  double GetTimeScale() const override { return sampleRate_; }
  void WriteStbl(CQTAtomWriter& out, const MediaPlacement& at) const override;
  uint64_t MediaDuration() const override;

  void SetFormat(IUnknown* format);
  IQXAudioFormat* Format() const { return format_.get(); }
  bool Started() const override { return !chunks_.empty() || accepted_; }
  bool Write(IUnknown* sample);
  bool Finish();
  // Kept for every writer the track derives; the writer's component takes it at once.
  void SetParam(const std::u16string& name, const VARIANT& value);
  uint32_t DescriptionType() const { return descriptionType_; }
  LONG SampleRate() const { return sampleRate_; }
  LONG Channels() const { return channels_; }
  IQTAudioWriter* Writer() const { return writer_.get(); }
  // Whether the format's rate and channel count describe real sound (as the reader delivers it:
  // up to a megahertz and 64 channels).
  bool Describable() const;

  // For the writers: stores a block of a byte stream counted in sample frames.
  bool StoreFrames(const uint8_t* data, size_t size);
  // For the writers: stores packets; sizes are appended, durations shared out. False when a
  // packet is empty or its bytes did not reach the file; packets stored before stay recorded.
  // For the MP3 writer: stores whole frames of the given sizes, one sample each.
  bool StoreMp3Frames(const uint8_t* data, const std::vector<uint32_t>& frames, std::vector<uint32_t>* sizes,
                      uint32_t* common);
  bool StorePackets(const uint8_t* data, const std::vector<std::pair<size_t, size_t>>& packets, double duration,
                    std::vector<uint32_t>* sizes, uint32_t* common, bool stripAdts);

 private:
  void Derive() override;
  // Whether the tables count sample frames (stsz of size 1) rather than stored samples; MP3 is
  // counted in its frames.
  bool CountsInFrames() const {
    return compressionId_ != -2 && fileType_ == 11 && descriptionType_ != 0x6D730055u;
  }
  // MP3: sample frames of one MPEG frame; the packet and frame bytes for a bit rate; and the
  // bit rate of the stream itself, from the frame header at the start of the component's first
  // output (a parameter may have set another than the format's). False when none stands there.
  uint32_t Mp3FrameSamples() const;
  void SetMp3PacketBytes(uint32_t bitrate);
  bool TakeMp3FrameHeader(const uint8_t* data, size_t size);
  uint64_t frames_ = 0;  // sample frames stored by the general writer
  bool accepted_ = false;  // a sample was taken (stored, or held by the encoder)

  qxcom::ComPtr<IQXAudioFormat> format_;
  uint32_t descriptionType_ = 0;
  uint8_t version_ = 0;
  LONG sampleRate_ = 44100;
  LONG channels_ = 1;
  LONG sampleSize_ = 16;
  LONG bitrate_ = 0;
  int16_t compressionId_ = 0;
  uint32_t samplesPerPacket_ = 1;
  uint32_t bytesPerPacket_ = 2;
  uint32_t bytesPerSample_ = 2;
  uint32_t bytesPerFrame_ = 4;
  uint32_t sttsDelta_ = 1;
  std::unique_ptr<IQTFormatExtraAtom> extension_;
  std::unique_ptr<IQTAudioWriter> writer_;
  // The AudioCompress:: parameters in their order: the track keeps them, so that every writer
  // it derives (the file type of CreateVideoFile makes a new one) hands them to its component.
  std::vector<std::pair<std::u16string, qxcom::Variant>> params_;
};

}  // namespace QTWriter
