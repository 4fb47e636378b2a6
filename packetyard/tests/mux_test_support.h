#pragma once
// Shared pieces of the multiplexer tests: elementary streams made by Debian's ffmpeg and cut
// into samples where ffprobe puts its packets, a multiplexing run through CQXPSMuxer or
// CQXDVDMuxer, and a walk over the packs of the output.
#include "pack_walker.h"
#include "packetyard_test_support.h"

namespace pytest {

struct EsSample {
  Bytes data;
  double time = -1;  // milliseconds; below 0 none
  double decode = -1;  // the decoding time ffprobe gives the unit (ms; below 0 none)
  LONG frameType = 0;
};

struct EsInput {
  USHORT id = 0;
  LONG extType = 0;
  Bytes wave;  // the wave format header of audio samples
  std::vector<EsSample> samples;
  Bytes all;   // the elementary stream as made
};

// The 18-byte wave format header of an audio sample.
inline Bytes WaveHeader(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes h(18, 0);
  auto put16 = [&](size_t at, uint32_t v) { h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  const uint16_t align = static_cast<uint16_t>(channels * std::max<uint16_t>(bits, 8) / 8);
  put16(0, tag);
  put16(2, channels);
  put32(4, rate);
  put32(8, rate * align);
  put16(12, align);
  put16(14, bits);
  return h;
}

// Cuts a stream where ffprobe puts its packets; times from ffprobe (audio) or from each
// picture's temporal reference (MPEG-1/2 video: display index = frames before its group + TR).
inline bool CutByFfprobe(const fs::path& path, EsInput* in, bool video, bool mpeg12) {
  in->all = ReadFile(path);
  std::istringstream lines(qxtest::OutputAboutFile(
      path.string(), "ffprobe -v error -show_entries packet=pts_time,dts_time,size,flags -of csv=p=0 " +
                         qxtest::ShellQuote(path.string())));
  std::string line;
  size_t at = 0;
  int64_t decoded = 0, groupStart = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string pts, dts, size, flags;
    std::getline(f, pts, ',');
    std::getline(f, dts, ',');
    std::getline(f, size, ',');
    std::getline(f, flags, ',');
    const size_t n = static_cast<size_t>(std::atol(size.c_str()));
    if (n == 0 || at + n > in->all.size()) return false;
    EsSample s;
    s.data.assign(in->all.begin() + static_cast<ptrdiff_t>(at), in->all.begin() + static_cast<ptrdiff_t>(at + n));
    s.frameType = flags.find('K') != std::string::npos ? 1 : 2;
    if (dts != "N/A") s.decode = std::atof(dts.c_str()) * 1000.0;
    if (video && mpeg12) {
      // The group header and the picture header's temporal reference.
      for (size_t i = 0; i + 5 < s.data.size(); ++i) {
        if (s.data[i] || s.data[i + 1] || s.data[i + 2] != 1) continue;
        if (s.data[i + 3] == 0xB8) groupStart = decoded;
        if (s.data[i + 3] == 0x00) {
          const int tr = (s.data[i + 4] << 2) | (s.data[i + 5] >> 6);
          s.time = static_cast<double>(groupStart + tr) * 40.0;
          break;
        }
      }
    } else if (video) {
      s.time = static_cast<double>(decoded) * 40.0;
    } else if (pts != "N/A") {
      s.time = std::atof(pts.c_str()) * 1000.0;
    }
    ++decoded;
    at += n;
    in->samples.push_back(std::move(s));
  }
  return at == in->all.size() && !in->samples.empty();
}

// Raw PCM in samples of `frames` sample periods.
inline void CutPcm(const fs::path& path, EsInput* in, size_t bytesPerFrame, double rate, size_t frames) {
  in->all = ReadFile(path);
  for (size_t at = 0; at < in->all.size(); at += frames * bytesPerFrame) {
    EsSample s;
    const size_t n = std::min(in->all.size() - at, frames * bytesPerFrame);
    s.data.assign(in->all.begin() + static_cast<ptrdiff_t>(at), in->all.begin() + static_cast<ptrdiff_t>(at + n));
    s.time = static_cast<double>(at / bytesPerFrame) * 1000.0 / rate;
    in->samples.push_back(std::move(s));
  }
}

inline qxcom::ComPtr<IUnknown> MakeSample(const EsInput& in, const EsSample& s) {
  qxcom::ComPtr<IQXMediaData> sample;
  const bool video = (in.id >> 8) >= 0xE0 && (in.id >> 8) <= 0xEF;
  if (video) {
    qxcom::ComPtr<IQXCompressedVideoFrame> frame;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXCompressedVideoFrame, &frame))) return {};
    frame->put_FrameType(s.frameType);
    sample = frame.As<IQXMediaData>();
  } else if (FAILED(qxcom::CreateInstance(CLSID_CQXMediaData, &sample))) {
    return {};
  }
  const size_t n = in.wave.size() + s.data.size();
  sample->AllocateBuffer(static_cast<LONG>(n));
  BYTE* buffer = nullptr;
  sample->get_Buffer(&buffer);
  std::copy(in.wave.begin(), in.wave.end(), buffer);
  std::copy(s.data.begin(), s.data.end(), buffer + in.wave.size());
  if (s.time >= 0) sample->put_TimeStamp(s.time);
  return sample.As<IUnknown>();
}

inline void AppendOutput(IUnknown* out, Bytes* bytes) {
  if (!out) return;
  qxcom::ComPtr<IQXMediaData> s;
  if (FAILED(out->QueryInterface(IID_IQXMediaData, s.put_void()))) return;
  BYTE* buffer = nullptr;
  LONG size = 0;
  s->get_Buffer(&buffer);
  s->get_DataSize(&size);
  if (buffer && size > 0) bytes->insert(bytes->end(), buffer, buffer + size);
}

struct MuxOptions {
  bool dvd = false;
  LONG preset = 2;
  std::function<void(IQXPSMuxer*)> setup;  // after the streams are added
  std::function<void(IQXPSMuxer*, size_t, const EsSample&)> beforeSample;  // input index, sample
};

// Sends the samples of every stream interleaved by time (samples without time follow their
// predecessor), taking the output after every sample, then ends the data.
inline Bytes Mux(const std::vector<EsInput>& inputs, const MuxOptions& options, qxcom::ComPtr<IQXPSMuxer>* keep = nullptr) {
  qxcom::ComPtr<IQXPSMuxer> m;
  if (options.dvd) {
    qxcom::ComPtr<IQXDVDMuxer> d;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXDVDMuxer, &d))) return {};
    d->CellAdd(1, 1);
    m = d.As<IQXPSMuxer>();
  } else {
    if (FAILED(qxcom::CreateInstance(CLSID_CQXPSMuxer, &m))) return {};
    m->Reset(options.preset);
  }
  for (const EsInput& in : inputs) m->AddStream(in.id, in.extType);
  if (options.setup) options.setup(m.get());
  Bytes out;
  std::vector<size_t> next(inputs.size(), 0);
  std::vector<double> last(inputs.size(), 0);
  for (;;) {
    size_t pick = inputs.size();
    double best = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (next[i] >= inputs[i].samples.size()) continue;
      const double t = inputs[i].samples[next[i]].time >= 0 ? inputs[i].samples[next[i]].time : last[i];
      if (pick == inputs.size() || t < best) pick = i, best = t;
    }
    if (pick == inputs.size()) break;
    const EsSample& s = inputs[pick].samples[next[pick]++];
    if (s.time >= 0) last[pick] = s.time;
    if (options.beforeSample) options.beforeSample(m.get(), pick, s);
    auto sample = MakeSample(inputs[pick], s);
    m->SendData(inputs[pick].id, sample.get());
    qxcom::ComPtr<IUnknown> got;
    m->ReceiveData(0, got.put());
    AppendOutput(got.get(), &out);
  }
  qxcom::ComPtr<IUnknown> got;
  m->ReceiveData(1, got.put());
  AppendOutput(got.get(), &out);
  if (keep) *keep = m;
  return out;
}

// What one pack holds, as a walk from its first byte finds it.
struct Pack {
  size_t offset = 0;
  int64_t scr = 0;
  bool systemHeader = false, streamMap = false, endCode = false;
  std::vector<uint8_t> pesIds;  // stream_id of each PES packet
  uint8_t subStream = 0;        // first payload byte of the first private stream packet
  int64_t pts = -1;             // PTS of the first PES packet that carries one
  size_t tailZeros = 0;
  bool whole = false;           // the structures end exactly at the pack's end
};

inline Pack WalkPack(const Bytes& b, size_t at, size_t size) {
  Pack k;
  k.offset = at;
  const size_t end = at + size;
  if (end > b.size() || b[at] || b[at + 1] || b[at + 2] != 1 || b[at + 3] != 0xBA) return k;
  const bool mpeg2 = (b[at + 4] & 0xC0) == 0x40;
  size_t p = at;
  if (mpeg2) {
    const uint64_t base = (uint64_t(b[at + 4] >> 3 & 7) << 30) | (uint64_t(b[at + 4] & 3) << 28) | (uint64_t(b[at + 5]) << 20) |
                          (uint64_t(b[at + 6] >> 3) << 15) | (uint64_t(b[at + 6] & 3) << 13) | (uint64_t(b[at + 7]) << 5) |
                          (b[at + 8] >> 3);
    const uint64_t ext = (uint64_t(b[at + 8] & 3) << 7) | (b[at + 9] >> 1);
    k.scr = static_cast<int64_t>(base * 300 + ext);
    p += 14 + (b[at + 13] & 7);
  } else {
    k.scr = TimeStamp33(&b[at + 4]) * 300;
    p += 12;
  }
  // Nothing stands between packets: a byte that starts none leaves the pack not whole.
  while (p < end) {
    if (p + 4 <= end && !b[p] && !b[p + 1] && b[p + 2] == 1) {
      const uint8_t id = b[p + 3];
      if (id == 0xB9) {
        k.endCode = true;
        p += 4;
        continue;
      }
      if (p + 6 > end) return k;
      const size_t len = size_t{b[p + 4]} << 8 | b[p + 5];
      if (id == 0xBB) k.systemHeader = true;
      else if (id == 0xBC) k.streamMap = true;
      else if (id != 0xBE) {
        k.pesIds.push_back(id);
        size_t h = p + 6;
        if (id != 0xBF) {
          if (mpeg2) {
            if (k.pts < 0 && (b[p + 7] & 0x80)) k.pts = TimeStamp33(&b[p + 9]);
            h = p + 9 + b[p + 8];
          } else {
            while (h < end && b[h] == 0xFF) ++h;
            if ((b[h] & 0xC0) == 0x40) h += 2;
            if ((b[h] & 0xE0) == 0x20) {
              if (k.pts < 0) k.pts = TimeStamp33(&b[h]);
              h += (b[h] & 0x10) ? 10 : 5;
            } else {
              ++h;
            }
          }
        }
        if ((id == 0xBD || id == 0xBF) && k.pesIds.size() == 1 && h < end) k.subStream = b[h];
      }
      p += 6 + len;
      continue;
    }
    if (b[p] == 0) {  // tail zeros up to the end
      const size_t z = p;
      while (p < end && b[p] == 0) ++p;
      k.tailZeros = p - z;
      break;
    }
    return k;
  }
  k.whole = p == end;
  return k;
}

inline std::vector<Pack> WalkPacks(const Bytes& b, size_t sector) {
  std::vector<Pack> packs;
  for (size_t at = 0; at + sector <= b.size(); at += sector) packs.push_back(WalkPack(b, at, sector));
  return packs;
}

// The loop of a sweep: runs each case whose description holds the text of CLIPWAVE_SWEEP_ONLY
// (every case when it is unset), reports each wrong one with its description and why, and
// prints the "[sweep]" line of the cases run. `run` answers an outcome with `ok` and `why`.
class SweepRunner {
 public:
  explicit SweepRunner(std::string label) : label_(std::move(label)), only_(std::getenv("CLIPWAVE_SWEEP_ONLY")) {}

  template <class Case, class Describe, class Run>
  void Cases(const std::vector<Case>& cases, Describe describe, Run run) {
    for (const Case& c : cases) {
      const std::string name = describe(c);
      if (only_ && name.find(only_) == std::string::npos) continue;
      ++run_;
      const auto r = run(c);
      if (!r.ok) {
        ++failed_;
        ADD_FAILURE() << name << ": " << r.why;
      }
    }
  }

  void Report() const { std::printf("[sweep] %s: %zu cases, %zu wrong\n", label_.c_str(), run_, failed_); }

 private:
  std::string label_;
  const char* only_;
  size_t run_ = 0, failed_ = 0;
};

}  // namespace pytest
