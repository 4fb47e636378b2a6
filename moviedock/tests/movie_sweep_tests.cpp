// The conformance sweep: movies of every kind that ffmpeg's muxers write (made by
// sweep_files.py, once per build tree), read through CQuickTimeFile3 and held to ffmpeg: decoded
// sound value by value against ffmpeg's decode, packets against `ffmpeg -c copy -f framemd5`,
// times, chapters and tags against ffprobe; and every movie damaged (cut at its atom boundaries
// and inside a sample, atom sizes broken) opens with the failure code or serves what is whole.
// CI runs the fixed slice; CLIPWAVE_LONG=1 runs the whole sweep. Each movie's verdict is printed
// as a "[sweep]" line.
#include <chrono>
#include <cinttypes>
#include <tuple>
#include <optional>
#include <regex>
#include <set>
#include <cmath>
#include <cstring>

#include "movie_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include "qx/media_codes.h"
#include "qx/wave_format.h"
#include "reader/atoms.h"

namespace movietest {
namespace {

using OpenFn = std::function<ComPtr<IQuickTimeFile3>(const std::string&)>;

struct SweepFile {
  std::string name, path, check;
};

bool LongRun() {
  const char* v = std::getenv("CLIPWAVE_LONG");
  return v && std::string(v) == "1";
}

std::string SweepDir() {
  static TempDir scratch;
  const char* build = std::getenv("CLIPWAVE_BUILD_DIR");
  return build && *build ? std::string(build) + "/moviedock-sweep" : scratch.path();
}

// The movies of one group of the generator (made when missing); CLIPWAVE_SWEEP_ONLY, a regular
// expression, picks some by name.
std::vector<SweepFile> SweepGroup(const std::string& group) {
  std::vector<SweepFile> files;
  const char* pick = std::getenv("CLIPWAVE_SWEEP_ONLY");
  const std::regex only(pick && *pick ? pick : "");
  // The system's own interpreter where there is one: a version manager's shim on the path costs
  // seconds a call on a loaded machine.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::istringstream lines(Output(python + " " + Quote(SWEEP_SCRIPT) + " " + Quote(SweepDir()) + " " + group +
                                  (LongRun() ? " --long" : "")));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    if (f.size() == 3 && std::regex_search(f[0], only)) files.push_back({f[0], f[1], f[2]});
  }
  return files;
}

void Verdict(const std::string& name, const std::string& what) {
  std::printf("[sweep] %-52s %s\n", name.c_str(), what.c_str());
  std::fflush(stdout);
}

// A verdict of "; "-ended findings: those marked "note:" are known differences the reader keeps
// on purpose, every other one fails the case.
void Judge(const std::string& name, const std::string& why) {
  std::string failures;
  size_t at = 0;
  while (at < why.size()) {
    size_t end = why.find("; ", at);
    end = end == std::string::npos ? why.size() : end + 2;
    const std::string finding = why.substr(at, end - at);
    if (finding.find("note:") == std::string::npos) failures += finding;
    at = end;
  }
  EXPECT_TRUE(failures.empty()) << name << ": " << failures;
  Verdict(name, why.empty() ? "equal" : (failures.empty() ? "equal; " : "DIFFERS: ") + why);
}


// ---- ffprobe's values and ffmpeg's outputs ------------------------------------------------------
// Starting ffprobe or ffmpeg costs about a second on a loaded machine, far more than the work on
// these small movies. The values ffprobe prints of the streams, the format and the chapters are
// read here through the same library (libavformat, opened and probed as ffprobe does), under
// ffprobe's flat names ("streams.stream.0.codec_name"); the decodes go through FfmpegBatch.
std::string Fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}
std::map<std::string, std::string> ProbeFile(const std::string& path) {
  std::map<std::string, std::string> out;
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(context, nullptr) < 0) {
    avformat_close_input(&context);
    return out;
  }
  auto time = [](int64_t v, AVRational base) { return v == AV_NOPTS_VALUE ? std::string("N/A") : Fixed(double(v) * av_q2d(base)); };
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* st = context->streams[i];
    const AVCodecParameters* par = st->codecpar;
    const std::string key = "streams.stream." + std::to_string(i) + ".";
    const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
    out[key + "codec_name"] = d ? d->name : "unknown";
    const char* type = av_get_media_type_string(par->codec_type);
    out[key + "codec_type"] = type ? type : "unknown";
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(tag, par->codec_tag);
    out[key + "codec_tag_string"] = tag;
    out[key + "start_time"] = time(st->start_time, st->time_base);
    out[key + "duration"] = time(st->duration, st->time_base);
    out[key + "nb_frames"] = st->nb_frames ? std::to_string(st->nb_frames) : "N/A";
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      out[key + "sample_rate"] = std::to_string(par->sample_rate);
      out[key + "channels"] = std::to_string(par->ch_layout.nb_channels);
      char layout[128] = "unknown";
      if (par->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_describe(&par->ch_layout, layout, sizeof layout);
      out[key + "channel_layout"] = layout;
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      out[key + "width"] = std::to_string(par->width);
      out[key + "height"] = std::to_string(par->height);
      const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
      out[key + "pix_fmt"] = format ? format : "unknown";
    }
  }
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(context->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) out[std::string("format.tags.") + e->key] = e->value;
  for (unsigned i = 0; i < context->nb_chapters; ++i) {
    const AVChapter* c = context->chapters[i];
    const std::string key = "chapters.chapter." + std::to_string(i) + ".";
    out[key + "start_time"] = time(c->start, c->time_base);
    out[key + "end_time"] = time(c->end, c->time_base);
    if (const AVDictionaryEntry* t = av_dict_get(c->metadata, "title", nullptr, 0)) out[key + "tags.title"] = t->value;
  }
  avformat_close_input(&context);
  return out;
}

// The presentation times (ms) of the packets of stream `index`, as ffprobe lists them.
std::vector<double> PacketTimes(const std::string& path, int index) {
  std::vector<double> times;
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return times;
  AVPacket* packet = av_packet_alloc();
  if (avformat_find_stream_info(context, nullptr) >= 0 && index < int(context->nb_streams)) {
    const AVRational base = context->streams[index]->time_base;
    while (av_read_frame(context, packet) >= 0) {
      if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) times.push_back(1000.0 * double(packet->pts) * av_q2d(base));
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return times;
}

// Many ffmpeg runs in one: every output asked of every input, made by a single ffmpeg call.
// When that call fails or complains, each input runs again alone, so that what ffmpeg says
// about an input is its own; an input added `alone` (one ffmpeg is known to complain about)
// runs alone from the start.
class FfmpegBatch {
 public:
  explicit FfmpegBatch(std::string dir) : dir_(std::move(dir)) {}
  // The file ffmpeg writes of the streams `map` ("a:0"; "" for all) of `path` opened with
  // `inputOptions`, written with `outputOptions` (its format among them).
  std::string Add(const std::string& path, const std::string& inputOptions, const std::string& map,
                  const std::string& outputOptions, bool alone = false) {
    Input* in = nullptr;
    for (Input& i : inputs_)
      if (i.path == path && i.options == inputOptions) in = &i;
    if (!in) {
      inputs_.push_back({path, inputOptions, {}, {}, alone});
      in = &inputs_.back();
    }
    in->alone |= alone;
    const std::string out = dir_ + "/" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" + std::to_string(next_++) + ".out";
    in->outputs.push_back({map, outputOptions, out});
    return out;
  }
  void Run() {
    std::vector<Input*> together;
    for (Input& i : inputs_)
      if (!i.alone && !i.ran) together.push_back(&i);
    // ffmpeg opens a file for each input and output: a few dozen inputs a call.
    for (size_t at = 0; at < together.size(); at += 24) {
      std::vector<Input*> chunk(together.begin() + long(at), together.begin() + long(std::min(together.size(), at + 24)));
      std::string errors;
      if (Call(chunk, &errors) && errors.empty())
        for (Input* i : chunk) i->ran = true;
    }
    for (Input& i : inputs_)
      if (!i.ran) {
        Call({&i}, &i.errors);
        i.ran = true;
      }
  }
  // ffmpeg's first complaints about the input (its first `lines` lines).
  std::string Errors(const std::string& path, const std::string& inputOptions = "", int lines = 1) const {
    for (const Input& i : inputs_)
      if (i.path == path && i.options == inputOptions) {
        std::istringstream in(i.errors);
        std::string line, out;
        for (int n = 0; n < lines && std::getline(in, line); ++n) out += (n ? "\n" : "") + line;
        return out;
      }
    return {};
  }
  static std::string Text(const std::string& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    return std::string(b.begin(), b.end());
  }

 private:
  struct Output {
    std::string map, options, path;
  };
  struct Input {
    std::string path, options;
    std::vector<Output> outputs;
    std::string errors;
    bool alone = false, ran = false;
  };
  bool Call(const std::vector<Input*>& inputs, std::string* errors) {
    std::string command = "ffmpeg -v error -y -nostdin";
    for (const Input* i : inputs) command += " " + i->options + " -i " + Quote(i->path);
    for (size_t n = 0; n < inputs.size(); ++n)
      for (const Output& o : inputs[n]->outputs)
        command += " -map " + std::to_string(n) + (o.map.empty() ? "" : ":" + o.map) + " " + o.options + " " + Quote(o.path);
    const std::string complaints = dir_ + "/complaints.txt";
    const bool ok = std::system((command + " </dev/null >/dev/null 2>" + Quote(complaints)).c_str()) == 0;
    *errors = Text(complaints);
    return ok;
  }
  std::string dir_;
  std::vector<Input> inputs_;  // a deque's worth of stability is not needed: Add keeps no pointer
  int next_ = 0;
};

// A case whose checks wait for a batch of ffmpeg's outputs: `then` (if any) may ask a second
// batch for more; `finish` gives the verdict.
struct Pending {
  std::string name;
  std::function<std::string()> finish;
  std::function<void(FfmpegBatch&)> then;
};
// Prepares the cases a few dozen at a time, runs their ffmpeg batches and judges each.
template <typename Item>
void RunBatched(const std::vector<Item>& items, const std::function<std::optional<Pending>(const Item&, FfmpegBatch&)>& prepare) {
  for (size_t at = 0; at < items.size(); at += 24) {
    TempDir dir;
    FfmpegBatch first(dir.path()), second(dir.path());
    std::vector<Pending> pending;
    for (size_t i = at; i < std::min(items.size(), at + 24); ++i)
      if (std::optional<Pending> p = prepare(items[i], first)) pending.push_back(std::move(*p));
    first.Run();
    for (Pending& p : pending)
      if (p.then) p.then(second);
    second.Run();
    for (Pending& p : pending) {
      SCOPED_TRACE(p.name);
      Judge(p.name, p.finish());
    }
  }
}

// ---- sound --------------------------------------------------------------------------------------
struct Wave {
  int tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  size_t header = 0;
};
Wave WaveOf(IUnknown* sample) {
  const Bytes b = DataOf(sample);
  Wave w;
  if (b.size < 18) return w;
  const qxbytes::LeReader r(b.data, static_cast<size_t>(b.size));
  w.tag = r.U16(0);
  w.channels = r.U16(2);
  w.rate = r.U32(4);
  w.bits = r.U16(14);
  w.header = 18 + r.U16(16);
  return w;
}

struct Sound {
  std::vector<uint8_t> bytes;
  Wave wave;
  double first = -1, end = 0;
  bool gaps = false;
};
Sound ReadSound(IQuickTimeFile3* movie) {
  Sound s;
  for (int guard = 0; guard < 20000; ++guard) {
    ComPtr<IUnknown> block;
    if (movie->ReadAudio(37.0, block.put()) != S_OK || !block) break;
    const double t = TimeOf(block.get());
    if (s.first < 0) {
      s.first = t;
      s.wave = WaveOf(block.get());
    } else if (std::fabs(t - s.end) > 0.05) {
      s.gaps = true;
    }
    s.end = t + DurationOf(block.get());
    const std::vector<uint8_t> b = SoundOf(block.get());
    s.bytes.insert(s.bytes.end(), b.begin(), b.end());
  }
  return s;
}

const char* RawFormatOf(int bits) {
  switch (bits) {
    case 8: return "u8";
    case 16: return "s16le";
    case 24: return "s24le";
    case 32: return "s32le";
    default: return nullptr;
  }
}

// The speaker mask of a layout ffprobe names ("5.1" is 0x3F, "5.1(side)" 0x60F), from
// libavutil, whose speaker bits are the wave format's; -1 for none ("6 channels").
LONG MaskOfLayout(const std::string& layout) {
  AVChannelLayout l{};
  if (layout.empty() || av_channel_layout_from_string(&l, layout.c_str()) < 0) return -1;
  const LONG mask = l.order == AV_CHANNEL_ORDER_NATIVE && l.u.mask <= 0x3FFFF ? LONG(l.u.mask) : -1;
  av_channel_layout_uninit(&l);
  return mask;
}

// A probed value of the `index`-th stream of a type; "" when there is none.
std::string StreamValue(const std::map<std::string, std::string>& probe, const std::string& type,
                        const std::string& key, int index = 0) {
  int n = 0;
  for (int i = 0; probe.count("streams.stream." + std::to_string(i) + ".codec_type"); ++i)
    if (Value(probe, "streams.stream." + std::to_string(i) + ".codec_type") == type && n++ == index)
      return Value(probe, "streams.stream." + std::to_string(i) + "." + key);
  return {};
}
int StreamsOf(const std::map<std::string, std::string>& probe, const std::string& type) {
  int n = 0;
  for (int i = 0; probe.count("streams.stream." + std::to_string(i) + ".codec_type"); ++i)
    n += Value(probe, "streams.stream." + std::to_string(i) + ".codec_type") == type;
  return n;
}

// What the reader serves of one sound track.
struct ReaderSound {
  std::string refused;  // why nothing could be read
  Sound s;
  LONG mask = 0;
  double duration = 0;
};
ReaderSound ReadSoundTrack(IQuickTimeFile3* movie, int track) {
  ReaderSound r;
  if (movie->put_audioTrackNumber(track) != S_OK) {
    r.refused = "track not selectable";
    return r;
  }
  ComPtr<IUnknown> object;
  movie->get_audioFormat(object.put());
  ComPtr<IQXAudioFormat> format = object.As<IQXAudioFormat>();
  if (!format) {
    r.refused = "no format";
    return r;
  }
  r.s = ReadSound(movie);
  format->get_ChannelsMask(&r.mask);
  movie->get_audioDuration(&r.duration);
  return r;
}

// One sound track against ffmpeg's decode of it (`decoded`, in the reader's sample format). An
// empty result is equal; otherwise why not.
std::string CheckSoundTrack(const ReaderSound& r, const std::map<std::string, std::string>& probe, int track,
                            const std::string& decoded, bool exact) {
  if (!r.refused.empty()) return r.refused;
  const Sound& s = r.s;
  if (s.bytes.empty()) return "no sound";
  if (!RawFormatOf(s.wave.bits)) return "delivered as " + std::to_string(s.wave.bits) + "-bit";
  std::vector<uint8_t> expected = ReadFile(decoded);
  if (expected.empty()) return "ffmpeg decodes nothing";
  // ffmpeg starts a stream that begins late (an empty edit) at its start time; the reader gives
  // silence there.
  const double start = std::max(0.0, std::atof(StreamValue(probe, "audio", "start_time", track).c_str()) * 1000.0);
  if (start > 0) {
    const size_t frames = static_cast<size_t>(std::llround(start * s.wave.rate / 1000.0));
    expected.insert(expected.begin(), frames * size_t(s.wave.channels) * size_t(s.wave.bits / 8),
                    s.wave.bits == 8 ? 0x80 : 0);
  }
  std::ostringstream why;
  const std::string probedChannels = StreamValue(probe, "audio", "channels", track);
  if (!probedChannels.empty() && probedChannels != std::to_string(s.wave.channels))
    why << s.wave.channels << " channels for ffprobe's " << probedChannels << "; ";
  if (std::fabs(s.first) > 0.05) why << "starts at " << s.first << " ms; ";
  if (s.gaps) why << "blocks leave gaps; ";
  // The speakers beyond two channels: the mask of the layout ffprobe names (one or two channels
  // keep the format's own mask).
  const LONG mask = MaskOfLayout(StreamValue(probe, "audio", "channel_layout", track));
  if (mask > 0 && s.wave.channels > 2 && r.mask != mask)
    why << "channel mask 0x" << std::hex << r.mask << " for ffprobe's 0x" << mask << std::dec << " ("
        << StreamValue(probe, "audio", "channel_layout", track) << "); ";
  if (exact) {
    if (s.bytes != expected) {
      size_t differ = 0;
      for (size_t i = 0; i < std::min(s.bytes.size(), expected.size()); ++i) differ += s.bytes[i] != expected[i];
      size_t first = 0;
      while (first < std::min(s.bytes.size(), expected.size()) && s.bytes[first] == expected[first]) ++first;
      why << s.bytes.size() << " bytes for " << expected.size() << ", " << differ << " differ, the first at " << first
          << "; ";
    }
  } else {
    // Lossy: the same length within a few frames, and the same sound past the first frames
    // (which the reader decodes without the priming before them).
    if (std::fabs(double(s.bytes.size()) - double(expected.size())) > 4.0 * 2048 * s.wave.channels * s.wave.bits / 8)
      why << s.bytes.size() << " bytes for " << expected.size() << "; ";
    if (s.wave.bits == 16) {
      const size_t frame = size_t(s.wave.channels) * 2;
      const size_t n = std::min(s.bytes.size(), expected.size()) / 2;
      double error = 0, energy = 0;
      for (size_t i = 4096 * frame / 2; i < n; ++i) {
        const int a = static_cast<int16_t>(s.bytes[2 * i] | s.bytes[2 * i + 1] << 8);
        const int b = static_cast<int16_t>(expected[2 * i] | expected[2 * i + 1] << 8);
        error += double(a - b) * (a - b);
        energy += double(b) * b;
      }
      if (energy <= 0 || error / energy > 1e-4)
        why << "signal to noise " << 10 * std::log10(energy / std::max(error, 1.0)) << " dB; ";
    }
  }
  const double probed = std::atof(StreamValue(probe, "audio", "duration", track).c_str()) * 1000.0;
  if (exact && probed > 0 && std::fabs(r.duration - start - probed) > 1.0)
    why << "duration " << r.duration << " ms for ffprobe's " << start << " + " << probed << "; ";
  // Less than a millisecond left at the end makes no silence.
  if (std::fabs(s.end - r.duration) > 1.0) why << "ends at " << s.end << " of " << r.duration << " ms; ";
  return why.str();
}

// ---- pictures -----------------------------------------------------------------------------------
struct FramePacket {
  int64_t pts = 0;
  uint32_t size = 0;
  std::string md5;
};
// The packets of a framemd5 listing, and its time base.
std::vector<FramePacket> FramePackets(const std::string& framemd5, double* msPerTick) {
  std::vector<FramePacket> packets;
  std::istringstream lines(framemd5);
  std::string line;
  *msPerTick = 1;
  while (std::getline(lines, line)) {
    if (line.rfind("#tb 0:", 0) == 0) {
      const std::string tb = line.substr(6);
      *msPerTick = 1000.0 * std::atof(tb.c_str()) / std::atof(tb.substr(tb.find('/') + 1).c_str());
    }
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) f.push_back(cell);
    if (f.size() < 6) continue;
    FramePacket p;
    p.pts = std::atoll(f[2].c_str());
    p.size = static_cast<uint32_t>(std::atoi(f[4].c_str()));
    p.md5 = f[5];
    while (!p.md5.empty() && p.md5.front() == ' ') p.md5.erase(0, 1);
    packets.push_back(p);
  }
  return packets;
}
// ffmpeg's packets of a video stream as stored (edit lists off), and its decoded pictures.
const char* kCopiedPackets = "-c copy -f framemd5";
const char* kDecodedPictures = "-fps_mode passthrough -f framemd5";

// What the reader serves of one video entry: the stored packets and their times (the edit
// lists off), and the number of pictures it decodes.
struct ReaderVideo {
  std::string refused, note;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<double> times;
  bool reopened = false;
  size_t decoded = 0;
};
ReaderVideo ReadVideoEntry(const OpenFn& open, const std::string& path, int entry) {
  ReaderVideo r;
  {
    ComPtr<IQuickTimeFile3> movie = open(path);
    if (!movie) {
      r.refused = "does not open";
      return r;
    }
    SetParam(movie.get(), u"EditListEnabled", false);
    if (movie->put_videoTrackNumber(entry) != S_OK) {
      r.refused = "track not selectable";
      return r;
    }
    if (movie->put_CompressedVideo(VARIANT_TRUE) != S_OK) {
      r.note = "note: uncompressed pictures are not offered compressed; ";
    } else {
      for (int guard = 0; guard < 5000; ++guard) {
        ComPtr<IUnknown> frame;
        if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
        const Bytes b = DataOf(frame.get());
        r.frames.emplace_back(b.data, b.data + b.size);
        r.times.push_back(TimeOf(frame.get()));
      }
    }
  }
  ComPtr<IQuickTimeFile3> movie = open(path);
  if (!movie || movie->put_videoTrackNumber(entry) != S_OK) return r;
  r.reopened = true;
  for (int guard = 0; guard < 5000; ++guard) {
    ComPtr<IUnknown> frame;
    if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
    ++r.decoded;
  }
  return r;
}

// The reader's video entry against ffmpeg's video stream: its stored packets (`copied`, a
// framemd5 listing), its decoded pictures (`decoded`) and whether it starts late.
std::string CheckVideoTrack(const ReaderVideo& r, const std::string& copied, const std::string& decoded, bool late) {
  std::ostringstream why;
  double msPerTick = 1;
  const std::vector<FramePacket> expected = FramePackets(copied, &msPerTick);
  if (expected.empty()) return "ffmpeg copies no packets";
  if (!r.refused.empty()) return r.refused;
  if (!r.note.empty()) {
    why << r.note;
  } else {
    if (r.frames.size() != expected.size()) why << r.frames.size() << " packets for " << expected.size() << "; ";
    size_t wrong = 0, shifted = 0;
    for (size_t i = 0; i < std::min(r.frames.size(), expected.size()); ++i) {
      std::vector<uint8_t> f = r.frames[i];
      // The decoder configuration stands in front of the first packet.
      if (f.size() > expected[i].size) f.erase(f.begin(), f.end() - expected[i].size);
      wrong += Md5Hex(f) != expected[i].md5;
    }
    // Presentation times of the stored packets: as ffmpeg's, in order of presentation.
    std::vector<double> ours = r.times, theirs;
    for (const FramePacket& p : expected) theirs.push_back(double(p.pts) * msPerTick);
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double shift = theirs.empty() || ours.empty() ? 0 : theirs.front() - ours.front();
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
      shifted += std::fabs(ours[i] + shift - theirs[i]) > 0.5;
    if (wrong) why << wrong << " packets differ; ";
    if (shifted) why << shifted << " packet times differ; ";
  }
  if (!r.reopened) return why.str() + "no second open";
  const size_t ffmpegDecoded = FrameSums(decoded).size();
  // During an empty edit at the start the reader shows the media's first picture, ffmpeg none.
  if (r.decoded != ffmpegDecoded)
    why << (late && r.decoded > ffmpegDecoded ? "note: " : "") << r.decoded << " pictures decoded for ffmpeg's "
        << ffmpegDecoded << (late ? " (the first shown during the empty edit)" : "") << "; ";
  return why.str();
}

class Sweep : public MovieTest {
 protected:
  // A track alone in a sample entry the reader does not take: nothing playable.
  void CheckNoTrack(const SweepFile& f) {
    HRESULT hr = S_OK;
    ComPtr<IQuickTimeFile3> movie = Open(f.path, &hr);
    EXPECT_EQ(hr, QX_E_NOT_QUICKTIME) << f.name;
    const std::string entry = Value(ProbeFile(f.path), "streams.stream.0.codec_tag_string");
    Verdict(f.name, hr == QX_E_NOT_QUICKTIME ? "not offered: no track of its sample entry '" + entry + "'"
                                             : "UNEXPECTED: opens");
  }
  OpenFn Opener() {
    return [this](const std::string& p) { return Open(p); };
  }
  // Every sound and picture track of a movie against ffmpeg: the reader's side read now,
  // ffmpeg's asked of the batch.
  std::optional<Pending> PrepareTracks(const SweepFile& f, bool exact, FfmpegBatch& batch) {
    HRESULT hr = S_OK;
    ComPtr<IQuickTimeFile3> movie = Open(f.path, &hr);
    if (!movie) {
      ADD_FAILURE() << f.name << ": does not open, 0x" << std::hex << hr;
      Verdict(f.name, "FAILS: does not open");
      return std::nullopt;
    }
    LONG audio = 0, video = 0;
    movie->get_audioTracksCount(&audio);
    movie->get_videoTracksCount(&video);
    auto probe = std::make_shared<std::map<std::string, std::string>>(ProbeFile(f.path));
    auto sounds = std::make_shared<std::vector<std::pair<ReaderSound, std::string>>>();
    for (LONG i = 0; i < audio; ++i) {
      ReaderSound r = ReadSoundTrack(movie.get(), i);
      const char* raw = RawFormatOf(r.s.wave.bits);
      const std::string decoded =
          r.refused.empty() && !r.s.bytes.empty() && raw ? batch.Add(f.path, "", "a:" + std::to_string(i), std::string("-f ") + raw) : "";
      sounds->emplace_back(std::move(r), decoded);
    }
    movie = {};
    auto entries = std::make_shared<std::vector<ReaderVideo>>();
    for (LONG i = 0; i < video; ++i) entries->push_back(ReadVideoEntry(Opener(), f.path, i));
    // Each of ffmpeg's video streams is one of the reader's video entries (whose index space
    // may order the tracks otherwise and add their concatenation).
    const int probedVideo = StreamsOf(*probe, "video");
    auto refs = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    for (int j = 0; j < probedVideo; ++j)
      refs->emplace_back(batch.Add(f.path, "-ignore_editlist 1", "v:" + std::to_string(j), kCopiedPackets),
                         batch.Add(f.path, "", "v:" + std::to_string(j), kDecodedPictures));
    return Pending{f.name, [=] {
                     std::string why;
                     for (LONG i = 0; i < audio; ++i) {
                       const auto& [r, decoded] = (*sounds)[size_t(i)];
                       const std::string w = CheckSoundTrack(r, *probe, int(i), decoded, exact);
                       if (!w.empty()) why += "sound " + std::to_string(i) + ": " + w;
                     }
                     for (int j = 0; j < probedVideo; ++j) {
                       const std::string copied = FfmpegBatch::Text((*refs)[size_t(j)].first);
                       const std::string decoded = FfmpegBatch::Text((*refs)[size_t(j)].second);
                       const bool late = std::atof(StreamValue(*probe, "video", "start_time", j).c_str()) > 0;
                       std::string w = "no entry";
                       for (LONG i = 0; i < video && !w.empty(); ++i) {
                         const std::string r = CheckVideoTrack((*entries)[size_t(i)], copied, decoded, late);
                         if (r.find("packet") == std::string::npos || i == 0) w = r;
                       }
                       if (!w.empty()) why += "picture " + std::to_string(j) + ": " + w;
                     }
                     const int probedAudio = StreamsOf(*probe, "audio");
                     if (audio != probedAudio)
                       why += std::to_string(audio) + " sound tracks for " + std::to_string(probedAudio) + "; ";
                     return why;
                   },
                   {}};
  }
  // The cases of a group of the generator, `choose` picking and preparing each.
  void SweepFiles(const std::vector<SweepFile>& files,
                  const std::function<std::optional<Pending>(const SweepFile&, FfmpegBatch&)>& choose) {
    RunBatched<SweepFile>(files, choose);
  }
};

TEST_F(Sweep, PcmSoundMatchesFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  const std::vector<SweepFile> files = SweepGroup("pcm");
  ASSERT_FALSE(files.empty());
  SweepFiles(files, [&](const SweepFile& f, FfmpegBatch& batch) -> std::optional<Pending> {
    if (f.path == "-") {
      ADD_FAILURE() << f.name << ": ffmpeg wrote no movie";
      return std::nullopt;
    }
    if (f.check == "no-track") {
      CheckNoTrack(f);
      return std::nullopt;
    }
    return PrepareTracks(f, true, batch);
  });
}

TEST_F(Sweep, CompressedSoundMatchesFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  SweepFiles(SweepGroup("codecs"), [&](const SweepFile& f, FfmpegBatch& batch) -> std::optional<Pending> {
    if (f.check.rfind("sound", 0) != 0 && f.check != "no-track") return std::nullopt;
    if (f.path == "-") {
      Verdict(f.name, "not made: ffmpeg refuses it");
      return std::nullopt;
    }
    if (f.check == "no-track") {
      CheckNoTrack(f);
      return std::nullopt;
    }
    return PrepareTracks(f, f.check == "sound-exact", batch);
  });
}

TEST_F(Sweep, PicturePacketsMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  SweepFiles(SweepGroup("codecs"), [&](const SweepFile& f, FfmpegBatch& batch) -> std::optional<Pending> {
    if (f.check == "no-track-video") {
      CheckNoTrack(f);
      return std::nullopt;
    }
    if (f.check != "video") return std::nullopt;
    if (f.path == "-") {
      Verdict(f.name, "not made: ffmpeg refuses it");
      return std::nullopt;
    }
    return PrepareTracks(f, true, batch);
  });
}


// The decoded pictures of the reader, pixel by pixel, against ffmpeg's decode into the layout
// the reader delivers (B G R, B G R A, Y U Y V or planar 4:2:0). Uncompressed entries are held
// exact (16-bit colour within the widening's rounding); pictures the family's codec decodes and
// converts within 35 dB of ffmpeg's. The alpha of B G R A pictures is not compared.
const char* PixelFormatOf(LONG colorSpace) {
  switch (QxColorSpaceCode(colorSpace)) {
    case QX_CS_BGR24: return "bgr24";
    case QX_CS_BGRX32: return "bgra";
    case QX_CS_YUYV422: return "yuyv422";
    case QX_CS_PLANAR420: return "yuv420p";
    default: return nullptr;
  }
}

TEST_F(Sweep, DecodedPixelsMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  const std::vector<SweepFile> files = SweepGroup("pixels");
  ASSERT_FALSE(files.empty());
  SweepFiles(files, [&](const SweepFile& f, FfmpegBatch& batch) -> std::optional<Pending> {
    if (f.path == "-") {
      Verdict(f.name, "not made: ffmpeg refuses it");
      return std::nullopt;
    }
    if (f.check == "no-track-video") {
      CheckNoTrack(f);
      return std::nullopt;
    }
    ComPtr<IQuickTimeFile3> movie = Open(f.path);
    if (!movie) {
      ADD_FAILURE() << f.name << ": does not open";
      Verdict(f.name, "FAILS: does not open");
      return std::nullopt;
    }
    auto pictures = std::make_shared<std::vector<std::vector<uint8_t>>>();
    LONG colorSpace = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      ComPtr<IUnknown> frame;
      if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
      ComPtr<IQXUncompressedVideoFrame> picture;
      frame->QueryInterface(picture.put());
      if (picture) picture->get_ColorSpace(&colorSpace);
      pictures->push_back(PictureBytes(frame.get()));
    }
    const char* layout = PixelFormatOf(colorSpace);
    if (pictures->empty() || !layout) {
      const std::string why = pictures->empty() ? "no pictures; " : "pictures in colour space " + std::to_string(colorSpace) + "; ";
      return Pending{f.name, [why] { return why; }, {}};
    }
    const std::string entry = Value(ProbeFile(f.path), "streams.stream.0.codec_name");
    const bool raw = entry == "rawvideo";
    const bool sixteen = f.name.find("555") != std::string::npos;
    const bool alpha = std::string(layout) == "bgra";
    const std::string decoded =
        batch.Add(f.path, "", "v:0", std::string("-fps_mode passthrough -f rawvideo -pix_fmt ") + layout);
    return Pending{f.name, [=] {
      std::ostringstream why;
      const std::vector<uint8_t> theirs = ReadFile(decoded);
      const size_t size = (*pictures)[0].size();
      if (size == 0 || theirs.size() % size != 0) {
        why << "ffmpeg's pictures are " << theirs.size() << " bytes, ours " << size << " each; ";
        return why.str();
      }
      if (theirs.size() / size != pictures->size()) why << pictures->size() << " pictures for " << theirs.size() / size << "; ";
      int worst = 0;
      double error = 0, energy = 0;
      for (size_t i = 0; i < std::min(pictures->size(), theirs.size() / size); ++i) {
        const std::vector<uint8_t>& ours = (*pictures)[i];
        if (ours.size() != size) {
          why << "picture " << i << " is " << ours.size() << " bytes; ";
          continue;
        }
        for (size_t b = 0; b < size; ++b) {
          if (alpha && b % 4 == 3) continue;
          const int d = int(ours[b]) - int(theirs[i * size + b]);
          worst = std::max(worst, std::abs(d));
          error += double(d) * d;
          energy += 255.0 * 255.0;
        }
      }
      if (raw) {
        if (worst > (sixteen ? 7 : 0)) why << "pixels differ by up to " << worst << "; ";
      } else if (energy > 0 && error > 0) {
        const double psnr = 10 * std::log10(energy / error);
        if (psnr < 35) why << "pixels differ: " << psnr << " dB, up to " << worst << "; ";
      }
      return why.str();
    }, {}};
  });
}

// A picture track split into two sample descriptions at a key frame near its middle (as a
// muxer other than ffmpeg's may write it): seeks in every mode, behind the edit list and
// without it, at each part's start, middle and last key frame (and just before the split for
// the key-frame modes), land where they land in the track of one description: the track's
// time, the first picture's stamp and its pixels.
TEST_F(Sweep, SeveralDescriptionsSeekAsOne) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  static const std::set<std::string> slice = {"h264_keys_mp4", "raw_uyvy_mov"};
  TempDir dir;
  for (const SweepFile& f : SweepGroup("codecs")) {
    if (f.check != "video" || f.path == "-" || (!LongRun() && !slice.count(f.name))) continue;
    SCOPED_TRACE(f.name);
    const std::vector<Packet> packets = ProbePackets(f.path, 0, true);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < packets.size(); ++i)
      if (packets[i].key) keys.push_back(i);
    uint32_t split = 0;
    for (uint32_t k : keys)
      if (k <= packets.size() / 2) split = k;
    if (split == 0) {
      Verdict("split_" + f.name, "not made: no key frame but the first in its first half");
      continue;
    }
    const std::vector<uint8_t> bytes = ReadFile(f.path);
    std::vector<AtomNode> atoms = ParseAtoms(bytes.data(), bytes.size());
    AtomNode* stbl = nullptr;
    for (AtomNode& a : atoms)
      if (a.type == T("moov")) stbl = a.Path("trak/mdia/minf/stbl");
    if (!stbl || !stbl->Find("stco")) {
      Verdict("split_" + f.name, "not made: no 32-bit chunk offsets to split");
      continue;
    }
    SplitDescriptions(stbl, split);
    const std::string path = dir / ("split_" + f.name + f.path.substr(f.path.rfind('.')));
    WriteFile(path, WriteAtoms(atoms));
    struct Landing {
      double time = -1, stamp = -1;
      std::string picture;
    };
    auto land = [&](const std::string& file, bool edits, LONG mode, double t) {
      Landing l;
      ComPtr<IQuickTimeFile3> movie = Open(file);
      if (!movie) return l;
      SetParam(movie.get(), u"EditListEnabled", edits);
      movie->put_SeekMode(mode);
      movie->Seek(t);
      movie->get_videoCurrentTime(&l.time);
      ComPtr<IUnknown> frame;
      if (movie->ReadVideo(frame.put()) == S_OK && frame) {
        l.stamp = TimeOf(frame.get());
        l.picture = Md5Hex(PictureBytes(frame.get()));
      }
      return l;
    };
    // Presentation times of the key frames of each part, on the media's time line.
    std::vector<double> first, second;
    for (uint32_t k : keys) (k < split ? first : second).push_back(packets[k].pts);
    const double boundary = packets[split].dts, end = packets.back().dts + packets.back().duration;
    std::ostringstream why;
    for (bool edits : {true, false}) {
      for (LONG mode : {0, 1, 2}) {
        std::vector<double> times = {first.front() + 10, boundary / 2, first.back() + 10, second.front() + 10,
                                     (boundary + end) / 2, second.back() + 10};
        if (mode != 0) times.push_back(second.front() - 10);
        for (double t : times) {
          const Landing one = land(f.path, edits, mode, t), two = land(path, edits, mode, t);
          if (std::fabs(one.time - two.time) > 0.01 || std::fabs(one.stamp - two.stamp) > 0.01 || one.picture != two.picture)
            why << (edits ? "edit list" : "no edit list") << ", mode " << mode << ", " << t << " ms: time " << two.time
                << " for " << one.time << ", stamp " << two.stamp << " for " << one.stamp
                << (one.picture != two.picture ? ", another picture" : "") << "; ";
        }
      }
    }
    Judge("split_" + f.name, why.str());
  }
}

// One track's chunk tables as a list of chunks: where each starts, how many samples it holds
// and how many bytes they take. Written back as 'stco' (or 'co64' when `wide`) and an 'stsc' of
// as few runs as the counts allow, every chunk of the first sample description.
struct ChunkList {
  AtomNode* stbl = nullptr;
  uint32_t handler = 0;  // 'vide', 'soun'
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> samples;
  std::vector<uint64_t> bytes;
  std::vector<uint32_t> sizes;  // of every sample (the uniform size repeated)

  // False for a track this cannot describe: without tables, several descriptions, or
  // samples the chunks do not hold.
  bool Read(AtomNode* trak) {
    AtomNode* hdlr = trak->Path("mdia/hdlr");
    stbl = trak->Path("mdia/minf/stbl");
    if (!hdlr || !stbl || hdlr->payload.size() < 12) return false;
    handler = qxbytes::BeReader(hdlr->payload.data(), hdlr->payload.size()).U32(8);
    AtomNode *stco = stbl->Find("stco"), *co64 = stbl->Find("co64"), *stsc = stbl->Find("stsc"), *stsz = stbl->Find("stsz");
    if ((!stco && !co64) || !stsc || !stsz || stsz->payload.size() < 12) return false;
    const bool w = !stco;
    const std::vector<uint8_t>& o = w ? co64->payload : stco->payload;
    const qxbytes::BeReader ro(o.data(), o.size()), rc(stsc->payload.data(), stsc->payload.size()),
        rz(stsz->payload.data(), stsz->payload.size());
    const size_t chunks = std::min<size_t>(ro.U32(4), (o.size() - std::min<size_t>(o.size(), 8)) / (w ? 8 : 4));
    for (size_t i = 0; i < chunks; ++i) offsets.push_back(w ? ro.U64(8 + 8 * i) : ro.U32(8 + 4 * i));
    const uint32_t uniform = rz.U32(4), count = rz.U32(8);
    if (uniform == 0 && stsz->payload.size() < 12 + size_t{count} * 4) return false;
    for (uint32_t i = 0; i < count; ++i) sizes.push_back(uniform ? uniform : rz.U32(12 + 4 * i));
    const size_t runs = std::min<size_t>(rc.U32(4), (stsc->payload.size() - std::min<size_t>(stsc->payload.size(), 8)) / 12);
    if (runs == 0 || chunks == 0) return false;
    for (size_t k = 0; k < runs; ++k) {
      if (rc.U32(8 + 12 * k + 8) != 1) return false;
      const size_t first = rc.U32(8 + 12 * k) - 1, end = k + 1 < runs ? rc.U32(8 + 12 * (k + 1)) - 1 : chunks;
      for (size_t c = first; c < end && c < chunks; ++c) samples.push_back(rc.U32(8 + 12 * k + 4));
    }
    if (samples.size() != chunks) return false;
    // Uncompressed sound counts sample frames of its entry's bytes per frame; others samples.
    size_t next = 0;
    for (uint32_t n : samples) {
      uint64_t b = 0;
      for (uint32_t s = 0; s < n; ++s) b += next < sizes.size() ? sizes[next++] : 0;
      bytes.push_back(b);
    }
    return next == sizes.size();
  }
  void Write(bool wide) const {
    std::vector<uint8_t> o, c;
    qxbytes::BeAppender ao(o), ac(c);
    ao.U32(0);
    ao.U32(static_cast<uint32_t>(offsets.size()));
    for (uint64_t v : offsets) wide ? ao.U64(v) : ao.U32(static_cast<uint32_t>(v));
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (size_t i = 0; i < samples.size(); ++i)
      if (runs.empty() || runs.back().second != samples[i]) runs.emplace_back(static_cast<uint32_t>(i + 1), samples[i]);
    ac.U32(0);
    ac.U32(static_cast<uint32_t>(runs.size()));
    for (const auto& [first, n] : runs) {
      ac.U32(first);
      ac.U32(n);
      ac.U32(1);
    }
    stbl->children.erase(std::remove_if(stbl->children.begin(), stbl->children.end(),
                                        [](const AtomNode& a) { return a.type == T("stco") || a.type == T("co64"); }),
                         stbl->children.end());
    stbl->Find("stsc")->payload = c;
    AtomNode table;
    table.type = wide ? T("co64") : T("stco");
    table.payload = o;
    stbl->children.push_back(std::move(table));
  }
};

// The interleaving edits on a movie's first picture track `p` and first sound track `s`; false
// when the movie has no chunks that fit them.
//  "interleaved": a sound chunk starts in the middle of a smaller picture chunk and reaches past
//    its end; a picture chunk starts in the middle of a sound chunk; a sound chunk ends exactly
//    where a larger picture chunk ends, and a picture chunk exactly where a sound chunk ends.
//  "single": every chunk of every track split into chunks of one sample each, the offsets 64-bit.
bool EditInterleaving(const std::string& edit, std::vector<ChunkList>& tracks, ChunkList& p, ChunkList& s) {
  if (edit == "single") {
    for (ChunkList& t : tracks) {
      ChunkList one = t;
      one.offsets.clear();
      one.samples.clear();
      one.bytes.clear();
      size_t next = 0;
      for (size_t c = 0; c < t.offsets.size(); ++c)
        for (uint64_t at = t.offsets[c], k = 0; k < t.samples[c]; ++k) {
          one.offsets.push_back(at);
          one.samples.push_back(1);
          one.bytes.push_back(t.sizes[next]);
          at += t.sizes[next++];
        }
      t = std::move(one);
    }
    return true;
  }
  const size_t chunks = s.offsets.size();
  if (chunks < 8 || p.offsets.size() < 4) return false;
  const size_t i = chunks / 4, i2 = chunks / 2, i3 = 3 * chunks / 4, i4 = chunks - 2;
  size_t j = 0, j2 = 0, j4 = 0;
  for (size_t c = 1; c < p.offsets.size() && !j; ++c)
    if (p.bytes[c] >= 2 && p.bytes[c] < s.bytes[i]) j = c;
  for (size_t c = p.offsets.size(); c-- > 1 && !j2;)
    if (c != j && p.samples[c] == 1) j2 = c;
  for (size_t c = 0; c < p.offsets.size() && !j4; ++c)
    if (c != j && c != j2 && p.samples[c] == 1 && p.bytes[c] <= s.bytes[i4]) j4 = c;
  if (!j || !j2 || !j4) return false;
  s.offsets[i] = p.offsets[j] + p.bytes[j] / 2;
  p.offsets[j2] = s.offsets[i2] + s.bytes[i2] / 2;
  p.offsets[j4] = s.offsets[i4] + s.bytes[i4] - p.bytes[j4];
  for (size_t c = 0; c < p.offsets.size(); ++c)
    if (c != j && c != j2 && c != j4 && p.bytes[c] >= s.bytes[i3]) {
      s.offsets[i3] = p.offsets[c] + p.bytes[c] - s.bytes[i3];
      break;
    }
  return true;
}

// Tables a muxer other than ffmpeg's writes, made from ffmpeg's movies of several tracks: the
// second track's first chunk at the first track's first offset (two tables sharing a chunk),
// the first track's chunks listed in reverse (chunks out of file order), one track's chunks
// laid inside another's (ChunkList, EditInterleaving) and every chunk split into one-sample
// chunks with 64-bit offsets. Every track is then held to ffmpeg's reading of the edited
// movie, as the structure cases are.
TEST_F(Sweep, EditedChunkTablesMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  static const std::set<std::string> slice = {"edit_sound_late_mov"};
  TempDir dir;
  std::vector<SweepFile> edited;
  for (const SweepFile& f : SweepGroup("structure")) {
    // Compressed sound read over other bytes does not decode alike: those movies (the whole
    // sweep only) take the edit that keeps every sample's bytes.
    const bool close = f.check == "av-close";
    if (f.path == "-" || (f.check != "av-exact" && f.check != "tracks" && !close) || (!LongRun() && !slice.count(f.name)))
      continue;
    for (const char* edit : {"shared", "reversed", "interleaved", "single"}) {
      if (close && std::string(edit) != "single") continue;
      const std::vector<uint8_t> bytes = ReadFile(f.path);
      std::vector<AtomNode> atoms = ParseAtoms(bytes.data(), bytes.size());
      if (std::string(edit) == "interleaved" || std::string(edit) == "single") {
        const std::string name = std::string(edit) + "_chunks_" + f.name;
        auto moov = std::find_if(atoms.begin(), atoms.end(), [](const AtomNode& a) { return a.type == T("moov"); });
        std::vector<ChunkList> tracks;
        for (int i = 0; moov != atoms.end() && moov->Path("trak", i); ++i)
          if (ChunkList t; t.Read(moov->Path("trak", i))) tracks.push_back(std::move(t));
        auto p = std::find_if(tracks.begin(), tracks.end(), [](const ChunkList& t) { return t.handler == T("vide"); });
        auto so = std::find_if(tracks.begin(), tracks.end(), [](const ChunkList& t) { return t.handler == T("soun"); });
        const size_t header = moov == atoms.end() ? 0 : WriteAtoms({*moov}).size();
        if (p == tracks.end() || so == tracks.end() || !EditInterleaving(edit, tracks, *p, *so)) {
          Verdict(name, "not made: no picture and sound chunks that fit");
          continue;
        }
        const bool wide = std::string(edit) == "single";
        for (const ChunkList& t : tracks) t.Write(wide);
        // A movie header before the media data moves them by what it grew.
        auto mdat = std::find_if(atoms.begin(), atoms.end(), [](const AtomNode& a) { return a.type == T("mdat"); });
        if (mdat != atoms.end() && moov < mdat) {
          const int64_t grown = int64_t(WriteAtoms({*moov}).size()) - int64_t(header);
          // Movie fragments may hold file offsets too, which this does not move.
          if (grown != 0 && std::any_of(atoms.begin(), atoms.end(), [](const AtomNode& a) { return a.type == T("moof"); })) {
            Verdict(name, "not made: fragments after a header that grew");
            continue;
          }
          for (ChunkList& t : tracks) {
            for (uint64_t& o : t.offsets) o = uint64_t(int64_t(o) + grown);
            t.Write(wide);
          }
        }
        const std::string path = dir / (name + f.path.substr(f.path.rfind('.')));
        WriteFile(path, WriteAtoms(atoms));
        edited.push_back({name, path, f.check});
        continue;
      }
      // Per track with chunk offsets: the offsets, and how many of its first chunks hold the
      // same bytes (one samples-per-chunk run of samples of one size), which may change places.
      std::vector<std::pair<AtomNode*, uint32_t>> tables;
      for (AtomNode& a : atoms)
        if (a.type == T("moov"))
          for (int i = 0; AtomNode* stbl = a.Path("trak/mdia/minf/stbl", i); ++i) {
            AtomNode *stco = stbl->Find("stco"), *stsc = stbl->Find("stsc"), *stsz = stbl->Find("stsz");
            if (!stco || !stsc || !stsz || stco->payload.size() < 12 || stsc->payload.size() < 8 || stsz->payload.size() < 8)
              continue;
            const qxbytes::BeReader o(stco->payload.data(), stco->payload.size()),
                c(stsc->payload.data(), stsc->payload.size()), z(stsz->payload.data(), stsz->payload.size());
            const uint32_t chunks = std::min<uint32_t>(o.U32(4), static_cast<uint32_t>((stco->payload.size() - 8) / 4));
            if (chunks == 0) continue;
            uint32_t alike = 0;
            if (z.U32(4) != 0 && c.U32(4) >= 1)
              alike = c.U32(4) == 1 ? chunks : c.Has(20, 4) ? std::min(chunks, c.U32(20) - 1) : 0;
            tables.emplace_back(stco, alike);
          }
      const std::string name = std::string(edit) + "_chunks_" + f.name;
      if (tables.size() < 2) {
        Verdict(name, "not made: fewer than two tracks with chunk offsets");
        continue;
      }
      if (std::string(edit) == "shared") {
        const qxbytes::BeReader r(tables[0].first->payload.data(), tables[0].first->payload.size());
        qxbytes::BeWriter(tables[1].first->payload.data(), tables[1].first->payload.size()).U32(8, r.U32(8));
      } else {
        auto alike = std::find_if(tables.begin(), tables.end(), [](const auto& t) { return t.second >= 3; });
        if (alike == tables.end()) {
          Verdict(name, "not made: no track of chunks alike");
          continue;
        }
        std::vector<uint8_t>& payload = alike->first->payload;
        const qxbytes::BeReader r(payload.data(), payload.size());
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < alike->second; ++i) offsets.push_back(r.U32(8 + 4 * i));
        std::reverse(offsets.begin(), offsets.end());
        qxbytes::BeWriter w(payload.data(), payload.size());
        for (uint32_t i = 0; i < alike->second; ++i) w.U32(8 + 4 * i, offsets[i]);
      }
      const std::string path = dir / (name + f.path.substr(f.path.rfind('.')));
      WriteFile(path, WriteAtoms(atoms));
      edited.push_back({name, path, f.check});
    }
  }
  SweepFiles(edited, [&](const SweepFile& f, FfmpegBatch& batch) { return PrepareTracks(f, f.check != "av-close", batch); });
}

// Sound entries in the fixed form (version 0) as older QuickTime writes them, made from ffmpeg's
// movies by dropping the wide form's four packet fields: IMA ADPCM (64 frames in 34 bytes a
// channel) and A-law and mu-law (whose entry says 16 bits). Their chunk tables count sample
// frames, which the reader turns into bytes as ffmpeg does.
TEST_F(Sweep, FixedFormSoundEntriesMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  static const std::set<std::string> slice = {"ima4_mono_mov"};
  TempDir dir;
  std::vector<SweepFile> edited;
  for (const SweepFile& f : SweepGroup("codecs")) {
    if (f.path == "-" || f.name.find("_mov") == std::string::npos || (!LongRun() && !slice.count(f.name))) continue;
    if (f.name.rfind("ima4", 0) != 0 && f.name.rfind("alaw", 0) != 0 && f.name.rfind("ulaw", 0) != 0) continue;
    const std::vector<uint8_t> bytes = ReadFile(f.path);
    std::vector<AtomNode> atoms = ParseAtoms(bytes.data(), bytes.size());
    auto moov = std::find_if(atoms.begin(), atoms.end(), [](const AtomNode& a) { return a.type == T("moov"); });
    auto mdat = std::find_if(atoms.begin(), atoms.end(), [](const AtomNode& a) { return a.type == T("mdat"); });
    AtomNode* stsd = moov == atoms.end() ? nullptr : moov->Path("trak/mdia/minf/stbl/stsd");
    const std::string name = "fixed_entry_" + f.name;
    // The entry shrinks: only a header after the media data leaves the chunk offsets right.
    if (!stsd || stsd->payload.size() < 8 + 36 || mdat == atoms.end() || moov < mdat) {
      Verdict(name, "not made: no sound entry after the media data");
      continue;
    }
    std::vector<uint8_t>& e = stsd->payload;
    const qxbytes::BeReader r(e.data(), e.size());
    if (r.U16(8 + 16) == 1) {
      if (e.size() < 8 + 52) continue;
      e.erase(e.begin() + 8 + 36, e.begin() + 8 + 52);
      qxbytes::BeWriter w(e.data(), e.size());
      w.U16(8 + 16, 0);
      w.U32(8, r.U32(8) - 16);
    }
    const std::string path = dir / (name + ".mov");
    WriteFile(path, WriteAtoms(atoms));
    edited.push_back({name, path, f.check});
  }
  SweepFiles(edited, [&](const SweepFile& f, FfmpegBatch& batch) { return PrepareTracks(f, true, batch); });
}

// Sound packets that do not decode (their bytes overwritten) at the start, in the middle and
// at the end of a track: the sound after them keeps its time. From two packets after the
// damage on, each block holds the sound the undamaged movie gives at its time stamp, and the
// track delivers as much sound as the undamaged one.
TEST_F(Sweep, SoundAfterDamagedPacketsKeepsItsTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  static const std::set<std::string> slice = {"aac_m4a", "mp3_mp4", "mp2_mono_mp4"};
  TempDir dir;
  struct Blocks {
    std::vector<std::pair<double, std::vector<uint8_t>>> blocks;
    size_t bytes = 0, frame = 0;
    bool gaps = false;
  };
  auto read = [&](const std::string& file) {
    Blocks b;
    ComPtr<IQuickTimeFile3> movie = Open(file);
    if (!movie) return b;
    double end = 0;
    for (int guard = 0; guard < 20000; ++guard) {
      ComPtr<IUnknown> block;
      if (movie->ReadAudio(25.0, block.put()) != S_OK || !block) break;
      const Wave w = WaveOf(block.get());
      b.frame = size_t(w.channels) * size_t(w.bits / 8);
      b.gaps |= std::fabs(TimeOf(block.get()) - end) > 0.05;
      end = TimeOf(block.get()) + DurationOf(block.get());
      b.blocks.emplace_back(TimeOf(block.get()), SoundOf(block.get()));
      b.bytes += b.blocks.back().second.size();
    }
    return b;
  };
  for (const SweepFile& f : SweepGroup("codecs")) {
    if (f.path == "-" || f.check.rfind("sound", 0) != 0 || (!LongRun() && !slice.count(f.name))) continue;
    SCOPED_TRACE(f.name);
    const std::vector<Packet> packets = ProbePackets(f.path, 0, true);
    if (packets.size() < 12) {
      Verdict("damaged_" + f.name, "not made: fewer than 12 packets");
      continue;
    }
    const Blocks clean = read(f.path);
    if (clean.blocks.empty() || clean.frame == 0) {
      Judge("damaged_" + f.name, "the undamaged movie gives no sound; ");
      continue;
    }
    // The undamaged sound by sample frame: stamp × rate.
    const Wave w = [&] {
      ComPtr<IQuickTimeFile3> movie = Open(f.path);
      ComPtr<IUnknown> block;
      if (movie) movie->ReadAudio(25.0, block.put());
      return WaveOf(block.get());
    }();
    std::vector<uint8_t> whole;
    for (const auto& [t, s] : clean.blocks) whole.insert(whole.end(), s.begin(), s.end());
    const size_t n = packets.size();
    const std::pair<size_t, size_t> damages[] = {{1, 2}, {n / 2, n / 2 + 3}, {n - 3, n}};
    std::ostringstream why;
    for (const auto& [from, to] : damages) {
      std::vector<uint8_t> bytes = ReadFile(f.path);
      for (size_t p = from; p < to; ++p)
        if (packets[p].pos + packets[p].size <= bytes.size())
          std::fill_n(bytes.begin() + static_cast<long>(packets[p].pos), packets[p].size, uint8_t{0xFF});
      const std::string path = dir / ("damaged" + f.path.substr(f.path.rfind('.')));
      WriteFile(path, bytes);
      const Blocks got = read(path);
      const double mended = to + 2 < n ? packets[to + 2].pts - packets[0].pts : 1e12;
      double error = 0, energy = 0;
      for (const auto& [t, s] : got.blocks) {
        if (t < mended || w.bits != 16) continue;
        const size_t at = static_cast<size_t>(std::llround(t * w.rate / 1000.0)) * got.frame;
        for (size_t i = 0; i + 1 < s.size() && at + i + 1 < whole.size(); i += 2) {
          const int a = static_cast<int16_t>(s[i] | s[i + 1] << 8);
          const int b = static_cast<int16_t>(whole[at + i] | whole[at + i + 1] << 8);
          error += double(a - b) * (a - b);
          energy += double(b) * b;
        }
      }
      const std::string where = "packets " + std::to_string(from) + "-" + std::to_string(to - 1) + ": ";
      if (got.gaps) why << where << "blocks leave gaps; ";
      if (got.bytes != clean.bytes) why << where << got.bytes << " bytes for " << clean.bytes << "; ";
      if (energy > 0 && error / energy > 1e-3)
        why << where << "the sound after the damage is not at its time (" << 10 * std::log10(energy / std::max(error, 1.0))
            << " dB); ";
    }
    Judge("damaged_" + f.name, why.str());
  }
}

// ---- structure ----------------------------------------------------------------------------------
std::string Text(IQXExtraData* extra, HRESULT (IQXExtraData::*get)(BSTR*)) {
  qxcom::Bstr b;
  if (!extra || (extra->*get)(b.out()) != S_OK) return {};
  return b.utf8();
}

ComPtr<IQXExtraData> ExtraOf(IQuickTimeFile3* movie) {
  ComPtr<IUnknown> object;
  if (!movie || movie->get_ExtraData(object.put()) != S_OK || !object) return {};
  return object.As<IQXExtraData>();
}

std::string CheckChapters(IQuickTimeFile3* movie, const std::string& path) {
  const auto probe = ProbeFile(path);
  size_t chapters = 0;
  while (probe.count("chapters.chapter." + std::to_string(chapters) + ".start_time")) ++chapters;
  ComPtr<IQXExtraData> extra = ExtraOf(movie);
  LONG count = 0;
  if (extra) extra->get_MarkerCount(&count);
  std::ostringstream why;
  if (size_t(count) != chapters) why << count << " markers for ffprobe's " << chapters << " chapters; ";
  for (LONG i = 0; i < std::min<LONG>(count, LONG(chapters)); ++i) {
    const std::string key = "chapters.chapter." + std::to_string(i) + ".";
    double position = 0, length = 0;
    qxcom::Bstr label, note;
    extra->GetMarker(i, &position, &length, label.out(), note.out());
    const double start = std::atof(Value(probe, key + "start_time").c_str()) * 1000.0;
    const double end = std::atof(Value(probe, key + "end_time").c_str()) * 1000.0;
    if (std::fabs(position - start) > 1.0 || std::fabs(position + length - end) > 1.0)
      why << "marker " << i << " at " << position << "+" << length << " for " << start << "-" << end << "; ";
    if (label.utf8() != Value(probe, key + "tags.title")) why << "marker " << i << " label " << label.utf8() << "; ";
  }
  return why.str();
}

std::string CheckTags(IQuickTimeFile3* movie, const std::string& path) {
  const auto probe = ProbeFile(path);
  ComPtr<IQXExtraData> extra = ExtraOf(movie);
  if (!extra) return "no tags";
  std::ostringstream why;
  const std::pair<const char*, HRESULT (IQXExtraData::*)(BSTR*)> texts[] = {
      {"title", &IQXExtraData::get_Title},         {"artist", &IQXExtraData::get_Artist},
      {"album", &IQXExtraData::get_Album},         {"comment", &IQXExtraData::get_Comments},
      {"genre", &IQXExtraData::get_Genre},         {"composer", &IQXExtraData::get_Composer},
      {"copyright", &IQXExtraData::get_Copyright}, {"encoder", &IQXExtraData::get_EncodedBy},
      {"album_artist", &IQXExtraData::get_OriginalArtist}};
  for (const auto& [tag, get] : texts) {
    const std::string want = Value(probe, std::string("format.tags.") + tag);
    const std::string got = Text(extra.get(), get);
    if (got != want) why << tag << " '" << got << "' for '" << want << "'; ";
  }
  LONG year = 0, track = 0;
  extra->get_Year(&year);
  extra->get_Track(&track);
  if (year != std::atoi(Value(probe, "format.tags.date").c_str())) why << "year " << year << "; ";
  if (track != std::atoi(Value(probe, "format.tags.track").c_str())) why << "track " << track << "; ";
  return why.str();
}

TEST_F(Sweep, StructuresMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  SweepFiles(SweepGroup("structure"), [&](const SweepFile& f, FfmpegBatch& batch) -> std::optional<Pending> {
    if (f.path == "-") {
      ADD_FAILURE() << f.name << ": ffmpeg wrote no movie";
      return std::nullopt;
    }
    if (f.check == "av-close" || f.check == "sound-close") return PrepareTracks(f, false, batch);
    if (f.check == "av-exact" || f.check == "tracks") return PrepareTracks(f, true, batch);
    ComPtr<IQuickTimeFile3> movie = Open(f.path);
    std::string why = movie ? "" : "does not open; ";
    if (movie && f.check == "chapters") why = CheckChapters(movie.get(), f.path);
    if (movie && f.check == "tags") why = CheckTags(movie.get(), f.path);
    // QuickTime movies keep their tags as text atoms in 'udta', which the reader does not read.
    if (movie && f.check == "tags-udta") why = ExtraOf(movie.get()) ? "tags read" : "note: udta text atoms not read; ";
    if (movie && f.check == "cover") {
      ComPtr<IQXExtraData> extra = ExtraOf(movie.get());
      ComPtr<IPictureDisp> picture;
      if (!extra || extra->get_Picture(picture.put()) != S_OK || !picture) why = "no picture";
      if (Text(extra.get(), &IQXExtraData::get_Title) != "Covered") why += " no title";
    }
    return Pending{f.name, [why] { return why; }, {}};
  });
}

// A damaged child after the item list of moov/udta/meta (sizes 0, 4, 7 and past its parent):
// the movie opens, its sound reads, and the tags read before the damage stay.
TEST_F(Sweep, DamagedMetadataKeepsTheMovie) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("python3");
  std::string source;
  for (const SweepFile& f : SweepGroup("structure"))
    if (f.name == "tags_m4a") source = f.path;
  ASSERT_FALSE(source.empty());
  const std::vector<uint8_t> bytes = ReadFile(source);
  std::vector<AtomNode> top = ParseAtoms(bytes.data(), bytes.size());
  AtomNode root;
  root.children = top;
  ASSERT_TRUE(root.Path("moov/udta/meta")) << "the tags stand in moov/udta/meta";
  ASSERT_LT(std::find_if(root.children.begin(), root.children.end(), [](const AtomNode& n) { return n.type == T("mdat"); }) -
                root.children.begin(),
            std::find_if(root.children.begin(), root.children.end(), [](const AtomNode& n) { return n.type == T("moov"); }) -
                root.children.begin())
      << "the media data come first, so the header can grow";
  TempDir dir;
  for (uint32_t size : {0u, 4u, 7u, 0x10000u}) {
    SCOPED_TRACE(size);
    AtomNode copy = root;
    AtomNode* meta = copy.Path("moov/udta/meta");
    for (int i = 0; i < 4; ++i) meta->payload.push_back(uint8_t(size >> (24 - 8 * i)));
    meta->payload.insert(meta->payload.end(), {'f', 'r', 'e', 'e', 0, 0, 0, 0});
    const std::string path = dir / "damaged_meta.m4a";
    WriteFile(path, WriteAtoms(copy.children));
    ASSERT_FALSE(ProbeFile(path).empty()) << "ffprobe opens it";
    HRESULT hr = S_OK;
    ComPtr<IQuickTimeFile3> movie = Open(path, &hr);
    ASSERT_TRUE(movie) << "0x" << std::hex << hr;
    const Sound sound = ReadSound(movie.get());
    EXPECT_GT(sound.bytes.size(), 100000u);
    EXPECT_EQ(Text(ExtraOf(movie.get()).get(), &IQXExtraData::get_Title), "Sweep Title");
  }
}

// ---- damage -------------------------------------------------------------------------------------
struct AtomSpan {
  size_t at = 0, size = 0, header = 8, parentEnd = 0;
};

bool IsSweepContainer(uint32_t type) {
  for (uint32_t c : {T("moov"), T("trak"), T("mdia"), T("minf"), T("stbl"), T("edts"), T("udta"), T("dinf"),
                     T("moof"), T("traf"), T("mvex"), T("meta"), T("ilst"), T("tref")})
    if (c == type) return true;
  return false;
}

void CollectAtoms(const std::vector<uint8_t>& file, size_t begin, size_t end, std::vector<AtomSpan>* out) {
  const qxbytes::BeReader r(file.data(), file.size());
  size_t at = begin;
  while (at + 8 <= end) {
    uint64_t size = r.U32(at);
    size_t header = 8;
    if (size == 1) {
      if (at + 16 > end) break;
      size = r.U64(at + 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header || size > end - at) break;
    out->push_back({at, static_cast<size_t>(size), header, end});
    const uint32_t type = r.U32(at + 4);
    if (IsSweepContainer(type)) {
      size_t inner = at + header;
      // The ISO 'meta' starts with a version and flags word.
      if (type == T("meta") && inner + 4 <= at + size && r.U32(inner) == 0) inner += 4;
      CollectAtoms(file, inner, at + static_cast<size_t>(size), out);
    }
    at += static_cast<size_t>(size);
  }
}

// The damaged copies of a movie: cut at every atom boundary and inside its media data, and each
// atom's size set to 0, 4, 7 and past its parent.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Damaged(const std::vector<uint8_t>& file) {
  std::vector<AtomSpan> atoms;
  CollectAtoms(file, 0, file.size(), &atoms);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  std::vector<size_t> cuts;
  const qxbytes::BeReader r(file.data(), file.size());
  for (const AtomSpan& a : atoms) {
    cuts.push_back(a.at);
    cuts.push_back(a.at + a.size);
    if (r.U32(a.at + 4) == T("mdat")) {
      cuts.push_back(a.at + a.header + (a.size - a.header) / 3);
      cuts.push_back(a.at + a.header + 1);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t cut : cuts)
    if (cut > 0 && cut < file.size())
      out.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(file.begin(), file.begin() + cut));
  for (const AtomSpan& a : atoms) {
    if (a.header != 8) continue;
    for (uint64_t size : {uint64_t{0}, uint64_t{4}, uint64_t{7}, uint64_t(a.parentEnd - a.at) + 9}) {
      std::vector<uint8_t> copy = file;
      for (int i = 0; i < 4; ++i) copy[a.at + i] = uint8_t(size >> (24 - 8 * i));
      out.emplace_back("size " + std::to_string(size) + " at " + std::to_string(a.at), std::move(copy));
    }
  }
  return out;
}

// Opens a damaged movie and reads all it serves, within fixed bounds.
// True when it opened.
bool ReadDamaged(const std::string& path, const std::string& what,
                 const std::function<ComPtr<IQuickTimeFile3>(const std::string&, HRESULT*)>& open) {
  HRESULT hr = S_OK;
  ComPtr<IQuickTimeFile3> movie = open(path, &hr);
  if (!movie) {
    EXPECT_TRUE(hr == QX_E_NOT_QUICKTIME || hr == QX_E_PROTECTED_CONTENT) << what << ": 0x" << std::hex << hr;
    return false;
  }
  double duration = 0;
  movie->get_audioDuration(&duration);
  EXPECT_TRUE(std::isfinite(duration)) << what;
  for (int i = 0; i < 400; ++i) {
    ComPtr<IUnknown> block;
    if (movie->ReadAudio(100.0, block.put()) != S_OK || !block) break;
  }
  movie->put_CompressedVideo(VARIANT_TRUE);
  for (int i = 0; i < 2000; ++i) {
    ComPtr<IUnknown> frame;
    if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
  }
  movie->put_CompressedVideo(VARIANT_FALSE);
  movie->Seek(0);
  for (int i = 0; i < 3; ++i) {
    ComPtr<IUnknown> frame;
    if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
  }
  ComPtr<IUnknown> extra;
  movie->get_ExtraData(extra.put());
  return true;
}

class SweepDamage : public Sweep, public ::testing::WithParamInterface<int> {};

// The slice: one movie of each structure; the whole sweep damages every structure movie.
TEST_P(SweepDamage, DamagedMoviesFailOrServeWhatIsWhole) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("python3");
  const std::set<std::string> slice[] = {{"edit_sound_late_mov", "chapters_video_mov"}, {"tags_m4a", "cover_png_m4a"}};
  const int part = GetParam();
  TempDir dir;
  size_t variants = 0, opened = 0;
  int index = 0;
  for (const SweepFile& f : SweepGroup("structure")) {
    if (f.path == "-") continue;
    if (LongRun() ? (index++ % 2 != part) : !slice[part].count(f.name)) continue;
    SCOPED_TRACE(f.name);
    const auto start = std::chrono::steady_clock::now();
    const auto copies = Damaged(ReadFile(f.path));
    // The slice reads every k-th copy, about 40 of each movie: k odd, so that the cuts and each
    // of the four sizes (which come in fours, atom by atom) all still come up.
    const size_t step = LongRun() ? 1 : (copies.size() / 40) | 1;
    for (size_t n = 0; n < copies.size(); n += step) {
      const auto& [what, bytes] = copies[n];
      const std::string path = dir / "damaged.mp4";
      WriteFile(path, bytes);
      ++variants;
      opened += ReadDamaged(path, f.name + " " + what, [this](const std::string& p, HRESULT* h) { return Open(p, h); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Verdict(f.name, "damaged copies read: " + std::to_string(seconds) + " s");
  }
  Verdict("damage part " + std::to_string(part),
          std::to_string(variants) + " damaged copies, " + std::to_string(opened) + " opened");
  EXPECT_GT(variants, 0u);
}
INSTANTIATE_TEST_SUITE_P(Parts, SweepDamage, ::testing::Values(0, 1));

// ---- the writer ---------------------------------------------------------------------------------
// Movies written by CQuickTimeFile3 in every file type: of every sound format it writes (from
// sound made here), of the compressed pictures of the sweep's movies copied, and of pictures
// made here and encoded; read back by ffprobe and ffmpeg: streams, codecs, sizes, rates,
// channels, start times, durations, counts, packet times and the decoded content.
// The writer's cases run in a suite (and so a process) of their own.
class WriterSweep : public Sweep {};

struct FileKind {
  LONG type;
  const char* ext;
};
constexpr FileKind kFileKinds[] = {{11, "mov"}, {21, "3gp"}, {22, "3gp"}, {23, "3gp"}, {24, "3g2"}, {25, "3g2"},
                                   {31, "mp4"}, {32, "mp4"}, {41, "mp4"}, {51, "m4v"}, {52, "m4a"}, {53, "f4v"}};
const FileKind& KindOf(LONG type) {
  for (const FileKind& k : kFileKinds)
    if (k.type == type) return k;
  return kFileKinds[0];
}

double Seconds(const std::string& v) { return v.empty() || v == "N/A" ? std::nan("") : std::atof(v.c_str()); }

struct SoundCase {
  LONG tag;
  LONG rate, channels, bits;
};
const char* FfmpegSoundCodec(const SoundCase& c) {
  switch (c.tag) {
    case QX_WAVE_PCM:
      return c.bits == 8 ? "pcm_u8" : c.bits == 16 ? "pcm_s16le" : c.bits == 24 ? "pcm_s24le" : "pcm_s32le";
    case QX_WAVE_ALAW: return "pcm_alaw";
    case QX_WAVE_MULAW: return "pcm_mulaw";
    case QX_WAVE_IMA_ADPCM_QT: return "adpcm_ima_qt";
    case QX_WAVE_MPEGLAYER3: return "mp3";
    case QX_WAVE_AAC: return "aac";
    default: return "?";
  }
}
// The sample frames of one coded packet (the decoded length rounds up to it).
long PacketFrames(const SoundCase& c) {
  switch (c.tag) {
    case QX_WAVE_IMA_ADPCM_QT: return 64;
    case QX_WAVE_MPEGLAYER3: return c.rate >= 32000 ? 1152 : 576;
    case QX_WAVE_AAC: return 1024;
    default: return 1;
  }
}
bool Lossy(const SoundCase& c) { return c.tag == QX_WAVE_MPEGLAYER3 || c.tag == QX_WAVE_AAC; }

ComPtr<IQXAudioFormat> NewAudioFormat(const SoundCase& c, LONG mask) {
  ComPtr<IQXAudioFormat> f;
  EXPECT_EQ(qxcom::CreateInstance(c.tag == QX_WAVE_AAC ? CLSID_CQXMPEG4AudioFormat : CLSID_CQXAudioFormat, &f), S_OK);
  if (!f) return {};
  f->put_FormatTag(c.tag);
  f->put_SampleRate(c.rate);
  f->put_Channels(c.channels);
  f->put_SampleSize(c.bits);
  f->put_Bitrate(c.channels > 2 ? 384000 : 128000);
  if (mask) f->put_ChannelsMask(mask);
  return f;
}

// Sound of `frames` sample frames: every channel its own rising tone with a little noise, so
// that a swapped, lost or shifted channel shows. 8-bit samples are unsigned, wider ones signed
// little-endian.
std::vector<uint8_t> MadeSound(size_t frames, LONG rate, LONG channels, LONG bits) {
  std::vector<uint8_t> out;
  out.reserve(frames * size_t(channels) * size_t(bits / 8));
  uint32_t seed = 12345;
  for (size_t i = 0; i < frames; ++i)
    for (LONG c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      // A rising tone: no stretch of it repeats an earlier one, so a shifted decode shows.
      const double t = double(i) / rate;
      const double v = 0.4 * std::sin(2 * M_PI * (220.0 * double(c + 1) + 400.0 * t) * t) +
                       0.02 * (double(seed >> 8) / 16777216.0 - 0.5);
      const int64_t s = std::llround(v * 2147483647.0) >> (32 - bits);
      if (bits == 8) out.push_back(uint8_t(s + 128));
      else
        for (int b = 0; b < bits / 8; ++b) out.push_back(uint8_t(uint64_t(s) >> (8 * b)));
    }
  return out;
}

// One channel of 16-bit little-endian sound, as doubles.
std::vector<double> Channel(const std::vector<uint8_t>& s16, LONG channels, LONG channel) {
  std::vector<double> out;
  const size_t frame = size_t(channels) * 2;
  for (size_t i = size_t(channel) * 2; i + 2 <= s16.size(); i += frame) out.push_back(int16_t(s16[i] | s16[i + 1] << 8));
  return out;
}

// Where the input stands in a decode: the lag (sample frames, 0 to `most`) at which the decode
// matches it best.
long LagOf(const std::vector<double>& input, const std::vector<double>& decoded, long most) {
  const size_t from = input.size() / 4, span = std::min<size_t>(input.size() / 2, 2048);
  long best = -1;
  double bestError = 1e300;
  for (long lag = 0; lag <= most && from + span + size_t(lag) <= decoded.size(); ++lag) {
    double error = 0;
    for (size_t i = from; i < from + span && error < bestError; ++i) {
      const double d = decoded[i + size_t(lag)] - input[i];
      error += d * d;
    }
    if (error < bestError) {
      bestError = error;
      best = lag;
    }
  }
  return best;
}
// The signal to noise ratio of the decode at the lag, over the middle half of the input.
double SnrAt(const std::vector<double>& input, const std::vector<double>& decoded, long lag) {
  double energy = 0, error = 0;
  for (size_t i = input.size() / 4; i < input.size() * 3 / 4 && i + size_t(lag) < decoded.size(); ++i) {
    const double d = decoded[i + size_t(lag)] - input[i];
    energy += input[i] * input[i];
    error += d * d;
  }
  return lag < 0 ? -100 : 10 * std::log10(energy / std::max(error, 1e-9));
}

// The decode of a stream of `path` asked of a batch: 16-bit or the sample format `format`.
std::string AskDecoded(FfmpegBatch& batch, const std::string& path, const std::string& format, bool alone = false) {
  return batch.Add(path, "", "a:0", "-f " + format + " -c:a pcm_" + format, alone);
}

// The sound track of a written movie against the sound written: `input` is the sound as
// handed over (16-bit for the coded formats), `dir` a scratch folder of the case.
Pending PrepareWrittenSound(const std::string& name, const std::string& path, const SoundCase& c, LONG mask,
                            std::shared_ptr<const std::vector<uint8_t>> input, const std::string& dir, FfmpegBatch& batch) {
  std::ostringstream why;
  const auto probe = ProbeFile(path);
  if (StreamsOf(probe, "audio") != 1) {
    const std::string w = "ffprobe finds " + std::to_string(StreamsOf(probe, "audio")) + " sound streams; ";
    return Pending{name, [w] { return w; }, {}};
  }
  const std::string codec = StreamValue(probe, "audio", "codec_name");
  if (codec != FfmpegSoundCodec(c)) why << "codec " << codec << "; ";
  if (StreamValue(probe, "audio", "sample_rate") != std::to_string(c.rate))
    why << "rate " << StreamValue(probe, "audio", "sample_rate") << "; ";
  if (StreamValue(probe, "audio", "channels") != std::to_string(c.channels))
    why << "channels " << StreamValue(probe, "audio", "channels") << "; ";
  // AAC carries its layout in its configuration; the writer writes no 'chan' atom, so ffprobe
  // names no layout for the other formats' wider sound.
  const std::string layout = StreamValue(probe, "audio", "channel_layout");
  if (c.channels > 2 && MaskOfLayout(layout) != mask)
    why << (c.tag != QX_WAVE_AAC && MaskOfLayout(layout) < 0 ? "note: " : "") << "layout '" << layout
        << "' for the mask 0x" << std::hex << mask << std::dec << "; ";
  const double start = Seconds(StreamValue(probe, "audio", "start_time"));
  if (!(std::fabs(start) < 0.0005)) why << "starts at " << start << " s; ";
  const size_t inBytes = size_t(c.tag == QX_WAVE_PCM ? c.bits / 8 : 2) * size_t(c.channels);
  const size_t frames = input->size() / inBytes;
  const double duration = Seconds(StreamValue(probe, "audio", "duration"));
  const FfmpegBatch* first = &batch;
  if (c.tag == QX_WAVE_PCM) {
    const std::string decodedPath = AskDecoded(batch, path, RawFormatOf(c.bits));
    return Pending{name, [=, found = why.str()] {
                     std::ostringstream why;
                     why << found;
                     const std::string errors = first->Errors(path);
                     const std::vector<uint8_t> decoded = ReadFile(decodedPath);
                     if (!errors.empty()) why << "ffmpeg: " << errors << "; ";
                     if (decoded != *input) {
                       size_t at = 0;
                       while (at < std::min(decoded.size(), input->size()) && decoded[at] == (*input)[at]) ++at;
                       why << "decoded " << decoded.size() << " bytes for " << input->size()
                           << ", the first difference at " << at << "; ";
                     }
                     if (!(std::fabs(duration - double(frames) / c.rate) < 0.001))
                       why << "duration " << duration << " s for " << double(frames) / c.rate << "; ";
                     return why.str();
                   },
                   {}};
  }
  // Coded sound: against ffmpeg's own encoding of the same input in its QuickTime muxer.
  const std::string raw = dir + "/input.s16";
  WriteFile(raw, *input);
  std::string encoder = FfmpegSoundCodec(c);
  if (encoder == "mp3") encoder = "libmp3lame";
  const std::string ref = batch.Add(raw, "-f s16le -ar " + std::to_string(c.rate) + " -ac " + std::to_string(c.channels), "",
                                    "-c:a " + encoder + (Lossy(c) ? c.channels > 2 ? " -b:a 384k" : " -b:a 128k" : "") + " -f mov");
  // ffmpeg complains about every MP3 track the writer makes (below): alone, its complaints
  // would send the whole batch into a run of each input.
  const bool mp3 = c.tag == QX_WAVE_MPEGLAYER3;
  const std::string oursPath = AskDecoded(batch, path, "s16le", mp3);
  auto theirsPath = std::make_shared<std::string>();
  return Pending{
      name,
      [=, found = why.str()] {
        std::ostringstream why;
        why << found;
        if (ReadFile(ref).empty()) return why.str() + "ffmpeg cannot make the reference; ";
        const std::string errors = first->Errors(path);
        const std::vector<uint8_t> ours = ReadFile(oursPath), theirs = ReadFile(*theirsPath);
        if (!errors.empty()) why << "ffmpeg: " << errors << "; ";
        if (mp3) {
          // Each packet of the tables is one MP3 frame: the duration and the decode are as many
          // frames.
          const long packets = std::atol(StreamValue(probe, "audio", "nb_frames").c_str());
          const double counted = double(packets) * double(PacketFrames(c)) / c.rate;
          if (!(std::fabs(duration - counted) < 0.001))
            why << "duration " << duration << " s for " << packets << " packets' " << counted << "; ";
          const long decoded = long(ours.size() / (2 * size_t(c.channels)));
          if (decoded != packets * PacketFrames(c))
            why << decoded << " frames decoded of " << packets << " packets; ";
        }
        const double refDuration = Seconds(StreamValue(ProbeFile(ref), "audio", "duration"));
        double primed = 0;  // seconds of the encoder's priming played that ffmpeg's own movie skips
        if (!Lossy(c)) {
          if (ours != theirs) why << "decoded " << ours.size() << " bytes for ffmpeg's " << theirs.size() << "; ";
        } else {
          const long most = 3 * PacketFrames(c) + 1200;
          const long lag = LagOf(Channel(*input, c.channels, 0), Channel(ours, c.channels, 0), most);
          const long theirLag = LagOf(Channel(*input, c.channels, 0), Channel(theirs, c.channels, 0), most);
          // The writer's tables hold no edit list, so the encoder's priming plays first, where
          // ffmpeg's own movie skips it.
          if (lag != theirLag)
            why << (lag > theirLag ? "note: " : "") << "the sound stands " << lag
                << " frames into the decode, in ffmpeg's own movie " << theirLag << "; ";
          primed = double(lag - theirLag) / c.rate;
          for (LONG ch = 0; ch < c.channels; ++ch) {
            // The low-frequency channel of 5.1 and 7.1 keeps nothing of a tone this high.
            if (c.channels >= 6 && ch == 3) continue;
            const std::vector<double> in = Channel(*input, c.channels, ch);
            const double snr = SnrAt(in, Channel(ours, c.channels, ch), lag);
            if (snr < 12)
              why << "channel " << ch << ": signal to noise " << snr << " dB (ffmpeg's own "
                  << SnrAt(in, Channel(theirs, c.channels, ch), theirLag) << "); ";
          }
          // The decode covers the input, and its end is no more than a packet beyond ffmpeg's.
          const long decodedFrames = long(ours.size() / (2 * size_t(c.channels)));
          const long refFrames = long(theirs.size() / (2 * size_t(c.channels)));
          const long shortBy = long(frames) - (decodedFrames - std::max(lag, 0L));
          if (shortBy > 0) why << decodedFrames - lag << " frames of the " << frames << " written decoded; ";
          if (decodedFrames - lag - (refFrames - theirLag) > PacketFrames(c))
            why << decodedFrames << " frames decoded for ffmpeg's own " << refFrames << "; ";
        }
        const double slack = double(PacketFrames(c)) / c.rate + 0.001;
        if (!(std::fabs(duration - primed - refDuration) <= slack))
          why << "duration " << duration << " s for ffmpeg's own " << refDuration << "; ";
        return why.str();
      },
      [=](FfmpegBatch& second) { *theirsPath = AskDecoded(second, ref, "s16le"); }};
}

// Writes `input` (PCM of `bits` per sample) as the sound of a new movie.
bool WriteSoundMovie(IQuickTimeFile3* w, const std::string& path, LONG fileType, const SoundCase& c, LONG mask,
                     LONG bits, const std::vector<uint8_t>& input) {
  EXPECT_EQ(w->put_FileType(fileType), S_OK);
  EXPECT_EQ(w->put_audioFormat(NewAudioFormat(c, mask).get()), S_OK);
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
  if (w->CreateVideoFile(name.get()) != S_OK) return false;
  const size_t frame = size_t(bits / 8) * size_t(c.channels), block = size_t(c.rate / 10) * frame;
  for (size_t at = 0; at < input.size(); at += block) {
    std::vector<uint8_t> bytes = QxPcmWaveHeader(uint32_t(c.rate), uint32_t(c.channels), uint32_t(bits), uint32_t(mask));
    bytes.insert(bytes.end(), input.begin() + long(at), input.begin() + long(std::min(input.size(), at + block)));
    ComPtr<IQXAudioData> sample = AudioSampleOf(bytes);
    sample->put_TimeStamp(double(at / frame) * 1000.0 / c.rate);
    if (w->WriteAudio(sample.get()) != S_OK) return false;
  }
  return w->CloseFile() == S_OK;
}

LONG DefaultMask(LONG channels) {
  switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 6: return 0x3F;
    case 8: return 0x63F;
    default: return 0;
  }
}

struct WriteCase {
  std::string name;
  LONG fileType;
  SoundCase sound;
};
// The sound cases: every PCM sample size at rates from 8 to 192 kHz in 1, 2, 6 and 8 channels,
// and each coded format the writer encodes, in every file type; the slice takes each format
// and each file type at least once.
std::vector<WriteCase> SoundWriteCases() {
  std::vector<WriteCase> out;
  auto add = [&](LONG type, const SoundCase& s, bool slice) {
    if (!slice && !LongRun()) return;
    std::string codec = FfmpegSoundCodec(s);
    if (codec.rfind("pcm_", 0) == 0) codec = codec.substr(4);
    out.push_back({"write_" + codec + "_" + std::to_string(s.rate) + "_" + std::to_string(s.channels) + "ch." +
                       std::to_string(type) + "." + KindOf(type).ext,
                   type, s});
  };
  for (LONG bits : {8, 16, 24, 32})
    for (LONG rate : {8000, 22050, 44100, 48000, 96000, 192000})
      for (LONG ch : {1, 2, 6, 8}) {
        const bool slice = (bits == 8 && rate == 8000 && ch == 1) || (bits == 24 && rate == 48000 && ch == 6) ||
                           (bits == 16 && rate == 96000 && ch == 1) || (bits == 32 && rate == 22050 && ch == 2);
        add(11, {QX_WAVE_PCM, rate, ch, bits}, slice);
        if (rate == 44100 && ch == 2)
          for (LONG type : {32, 52}) add(type, {QX_WAVE_PCM, rate, ch, bits}, bits == 16 && type == 32);
      }
  for (LONG tag : {QX_WAVE_ALAW, QX_WAVE_MULAW, QX_WAVE_IMA_ADPCM_QT})
    for (auto [rate, ch] : {std::pair<LONG, LONG>{8000, 1}, {44100, 2}}) {
      add(11, {tag, rate, ch, 16}, rate == (tag == QX_WAVE_IMA_ADPCM_QT ? 44100 : 8000) && tag != QX_WAVE_ALAW);
      add(32, {tag, rate, ch, 16}, false);
    }
  for (auto [rate, ch] : {std::pair<LONG, LONG>{44100, 2}, {48000, 1}, {22050, 2}, {16000, 1}})
    for (LONG type : {11, 32, 52}) add(type, {QX_WAVE_MPEGLAYER3, rate, ch, 16}, rate == 44100 && type == 11);
  for (auto [rate, ch] : {std::pair<LONG, LONG>{44100, 2}, {8000, 1}, {48000, 6}, {22050, 2}, {96000, 2}, {48000, 8}})
    for (const FileKind& k : kFileKinds)
      add(k.type, {QX_WAVE_AAC, rate, ch, 16},
          (rate == 44100 && (k.type == 53 || k.type == 52)) || (rate == 8000 && k.type == 21) ||
              (rate == 48000 && ch == 6 && k.type == 11) || (rate == 48000 && ch == 8 && k.type == 32));
  return out;
}

TEST_F(WriterSweep, WrittenSoundMatchesFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const char* pick = std::getenv("CLIPWAVE_SWEEP_ONLY");
  const std::regex only(pick && *pick ? pick : "");
  std::vector<WriteCase> cases;
  for (const WriteCase& wc : SoundWriteCases())
    if (std::regex_search(wc.name, only)) cases.push_back(wc);
  TempDir dir;
  RunBatched<WriteCase>(cases, [&](const WriteCase& wc, FfmpegBatch& batch) -> std::optional<Pending> {
    SCOPED_TRACE(wc.name);
    const SoundCase& c = wc.sound;
    const LONG bits = c.tag == QX_WAVE_PCM ? c.bits : 16;
    const size_t frames = size_t(c.rate) * (c.rate >= 96000 ? 3 : 5) / 10 + 77;  // not a whole number of blocks
    auto input = std::make_shared<const std::vector<uint8_t>>(MadeSound(frames, c.rate, c.channels, bits));
    const std::string folder = dir / wc.name;
    fs::create_directories(folder);
    const std::string path = folder + "/out." + KindOf(wc.fileType).ext;
    const LONG mask = DefaultMask(c.channels);
    ComPtr<IQuickTimeFile3> w = NewFile();
    if (!WriteSoundMovie(w.get(), path, wc.fileType, c, mask, bits, *input)) {
      ADD_FAILURE() << "not written";
      Verdict(wc.name, "DIFFERS: not written");
      return std::nullopt;
    }
    // The reader's view of the written movie: the rate, channels and (beyond two) speakers written.
    std::ostringstream back;
    LONG rate = 0, channels = 0, speakers = 0;
    if (ComPtr<IQuickTimeFile3> movie = Open(path)) {
      ComPtr<IUnknown> object;
      movie->get_audioFormat(object.put());
      if (ComPtr<IQXAudioFormat> format = object.As<IQXAudioFormat>()) {
        format->get_SampleRate(&rate);
        format->get_Channels(&channels);
        format->get_ChannelsMask(&speakers);
      }
    }
    if (rate != c.rate || channels != c.channels || (c.channels > 2 && speakers != mask))
      back << "read back as " << rate << " Hz, " << channels << " channels, mask 0x" << std::hex << speakers << "; ";
    Pending p = PrepareWrittenSound(wc.name, path, c, mask, input, folder, batch);
    p.finish = [finish = p.finish, found = back.str()] { return found + finish(); };
    return p;
  });
}

// ---- pictures written ---------------------------------------------------------------------------
// A written movie of copied pictures against the movie they came from: the same codec, size,
// packets (their bytes and times) and decoded pictures.
Pending PrepareCopiedPictures(const std::string& name, const std::string& source, const std::string& out, FfmpegBatch& batch) {
  const FfmpegBatch* first = &batch;
  const std::string oursPackets = batch.Add(out, "-ignore_editlist 1", "v:0", kCopiedPackets);
  const std::string theirPackets = batch.Add(source, "-ignore_editlist 1", "v:0", kCopiedPackets);
  const std::string oursDecoded = batch.Add(out, "-ignore_editlist 1", "v:0", kDecodedPictures);
  const std::string theirDecoded = batch.Add(source, "-ignore_editlist 1", "v:0", kDecodedPictures);
  // ffmpeg's complaints while decoding every stream of the movie.
  batch.Add(out, "", "", "-f null");
  return Pending{name, [=] {
    std::ostringstream why;
    const auto probe = ProbeFile(out), from = ProbeFile(source);
    if (StreamsOf(probe, "video") != 1 || StreamsOf(probe, "audio") != 0)
      return "ffprobe finds " + std::to_string(StreamsOf(probe, "video")) + " picture and " +
             std::to_string(StreamsOf(probe, "audio")) + " sound streams; ";
    for (const char* key : {"codec_name", "width", "height", "pix_fmt"})
      if (StreamValue(probe, "video", key) != StreamValue(from, "video", key))
        why << key << " " << StreamValue(probe, "video", key) << " for " << StreamValue(from, "video", key) << "; ";
    const std::string errors = first->Errors(out);
    if (!errors.empty()) why << "ffmpeg: " << errors << "; ";
    double oursTick = 1, theirsTick = 1;
    const std::vector<FramePacket> ours = FramePackets(FfmpegBatch::Text(oursPackets), &oursTick),
                                   theirs = FramePackets(FfmpegBatch::Text(theirPackets), &theirsTick);
    if (ours.size() != theirs.size()) why << ours.size() << " packets for " << theirs.size() << "; ";
    size_t wrong = 0, late = 0;
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
      wrong += ours[i].md5 != theirs[i].md5;
      late += std::fabs(double(ours[i].pts) * oursTick - double(theirs[i].pts) * theirsTick) > 0.5;
    }
    // The reader hands the decoder configuration of an 'esds' in front of the first packet (and
    // the writer takes its own 'esds' from there).
    const bool prefixed = wrong == 1 && !ours.empty() && !theirs.empty() && ours[0].md5 != theirs[0].md5 &&
                          ours[0].size > theirs[0].size;
    if (prefixed) why << "note: the first packet carries the decoder configuration in front; ";
    else if (wrong) why << wrong << " packets differ; ";
    if (late) {
      why << late << " packet times differ";
      if (!ours.empty() && !theirs.empty())
        why << " (the first at " << double(ours[0].pts) * oursTick << " ms for " << double(theirs[0].pts) * theirsTick
            << ")";
      why << "; ";
    }
    // Start and length as a player sees them. The copy holds no edit list: a source whose edit
    // list starts its pictures late (an empty edit) starts later than the copy.
    const double start = Seconds(StreamValue(probe, "video", "start_time"));
    const double fromStart = Seconds(StreamValue(from, "video", "start_time"));
    // (One finding: a note covers its figures.)
    if (!(std::fabs(start - fromStart) < 0.001))
      why << (start == 0 && fromStart > 0 ? "note: the source's edit list starts it late, " : "") << "starts at "
          << start << " s for " << fromStart << "; ";
    const double duration = Seconds(StreamValue(probe, "video", "duration"));
    const double fromDuration = Seconds(StreamValue(from, "video", "duration"));
    if (!(std::fabs(duration - fromDuration) < 0.001)) why << "lasts " << duration << " s for " << fromDuration << "; ";
    if (FrameSums(FfmpegBatch::Text(oursDecoded)) != FrameSums(FfmpegBatch::Text(theirDecoded)))
      why << "decoded pictures differ; ";
    return why.str();
  }, {}};
}

// Copies the stored pictures of a movie into a new movie of the file type; "" when written,
// else why not.
std::string CopyPictures(const OpenFn& open, const std::string& source, LONG fileType, const std::string& out) {
  ComPtr<IQuickTimeFile3> in = open(source);
  if (!in) return "the source does not open; ";
  SetParam(in.get(), u"EditListEnabled", false);
  if (in->put_CompressedVideo(VARIANT_TRUE) != S_OK) return "note: uncompressed pictures are not offered compressed; ";
  ComPtr<IUnknown> format;
  if (in->get_videoFormat(format.put()) != S_OK || !format) return "no picture format; ";
  ComPtr<IQuickTimeFile3> w;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQuickTimeFile3, &w), S_OK);
  if (!w) return "no writer; ";
  w->put_FileType(fileType);
  w->put_videoFormat(format.get());
  w->put_CompressedVideo(VARIANT_TRUE);
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(out);
  if (w->CreateVideoFile(name.get()) != S_OK) return "CreateVideoFile refuses it; ";
  for (int guard = 0; guard < 5000; ++guard) {
    ComPtr<IUnknown> frame;
    if (in->ReadVideo(frame.put()) != S_OK || !frame) break;
    if (w->WriteVideo(frame.get()) != S_OK) return "WriteVideo refuses a picture; ";
  }
  return w->CloseFile() == S_OK ? "" : "CloseFile fails; ";
}

TEST_F(WriterSweep, CopiedPicturesMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  // Each picture format into the file types that carry it in practice; the slice puts each
  // source into its own file type and H.264 into every kind.
  struct Copy {
    std::string name, source;
    LONG type;
  };
  std::vector<Copy> copies;
  // The pictures of other depths than 24 bits, each into a QuickTime movie.
  for (const SweepFile& f : SweepGroup("pixels"))
    if (f.check == "pixels" && f.path != "-" && f.name.rfind("raw_", 0) != 0)
      copies.push_back({"write_copy_" + f.name + ".11.mov", f.path, 11});
  for (const SweepFile& f : SweepGroup("codecs")) {
    if (f.check != "video" || f.path == "-") continue;
    const std::string ext = f.path.substr(f.path.rfind('.') + 1);
    std::vector<LONG> types;
    if (LongRun()) {
      for (const FileKind& k : kFileKinds) types.push_back(k.type);
    } else {
      // The slice: each format once, in the file type of its source, and H.264 in the kinds
      // no other case of the slice writes.
      static const std::set<std::string> slice = {"h264_mp4", "h264_bframes3_mp4", "mpeg4_3g2", "mpeg2_mov",
                                                  "mpeg1_mp4", "mjpeg_mov", "h263_3gp", "raw_uyvy_mov", "prores_mov"};
      if (!slice.count(f.name)) continue;
      types.push_back(ext == "mov" ? 11 : ext == "3gp" ? 21 : ext == "3g2" ? 25 : ext == "f4v" ? 53 : 32);
      if (f.name == "h264_mp4") types = {41, 22, 23, 31};
    }
    for (LONG type : types)
      copies.push_back({"write_copy_" + f.name + "." + std::to_string(type) + "." + KindOf(type).ext, f.path, type});
  }
  TempDir dir;
  RunBatched<Copy>(copies, [&](const Copy& c, FfmpegBatch& batch) -> std::optional<Pending> {
    SCOPED_TRACE(c.name);
    const std::string out = dir / c.name;
    const std::string refused = CopyPictures(Opener(), c.source, c.type, out);
    if (!refused.empty()) return Pending{c.name, [refused] { return refused; }, {}};
    return PrepareCopiedPictures(c.name, c.source, out, batch);
  });
}

// The writer's members in orders no other case uses, on copies of stored pictures: every put
// before CreateVideoFile (the usual order), again after the first sample, between samples, and
// after CloseFile with a second file from the same object. A format put once samples are
// stored is refused and a CompressedVideo put of the same value changes nothing; each file is
// then held to the source by ffmpeg (a clean decode of the same pictures, the same packet
// count) and read back by our reader.
TEST_F(WriterSweep, MemberOrdersKeepEachFileWhole) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  static const std::set<std::string> slice = {"mpeg2_mov"};
  TempDir dir;
  for (const SweepFile& f : SweepGroup("codecs")) {
    if (f.check != "video" || f.path == "-" || (!LongRun() && !slice.count(f.name))) continue;
    SCOPED_TRACE(f.name);
    const std::string ext = f.path.substr(f.path.rfind('.') + 1);
    const LONG type = ext == "mov" ? 11 : ext == "3gp" ? 21 : ext == "3g2" ? 25 : ext == "f4v" ? 53 : 32;
    // The source's stored pictures and their format.
    std::vector<ComPtr<IUnknown>> frames;
    ComPtr<IUnknown> format;
    {
      ComPtr<IQuickTimeFile3> in = Open(f.path);
      ASSERT_TRUE(in);
      SetParam(in.get(), u"EditListEnabled", false);
      if (in->put_CompressedVideo(VARIANT_TRUE) != S_OK) continue;
      ASSERT_EQ(in->get_videoFormat(format.put()), S_OK);
      for (int guard = 0; guard < 5000; ++guard) {
        ComPtr<IUnknown> frame;
        if (in->ReadVideo(frame.put()) != S_OK || !frame) break;
        frames.push_back(frame);
      }
    }
    ASSERT_GT(frames.size(), 2u);
    ComPtr<IQuickTimeFile3> w;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQuickTimeFile3, &w), S_OK);
    std::ostringstream why;
    auto puts = [&](const char* when) {
      // A format put on a track holding samples is refused; the same CompressedVideo again and
      // the track number it has are taken.
      if (w->put_videoFormat(format.get()) != S_FALSE) why << "a format put " << when << " is taken; ";
      if (w->put_CompressedVideo(VARIANT_TRUE) != S_OK) why << "CompressedVideo " << when << " refused; ";
      if (w->put_videoTrackNumber(0) != S_OK) why << "videoTrackNumber " << when << " refused; ";
      VARIANT_BOOL compressed = VARIANT_FALSE;
      w->get_CompressedVideo(&compressed);
      if (compressed == VARIANT_FALSE) why << "CompressedVideo reads false " << when << "; ";
    };
    std::vector<std::string> outs;
    for (int round = 0; round < 2; ++round) {
      // The second round: a new file from the same object after CloseFile.
      const std::string out = dir / ("orders_" + std::to_string(round) + "_" + f.name + "." + KindOf(type).ext);
      w->put_FileType(type);
      if (w->put_videoFormat(format.get()) != S_OK) why << "round " << round << ": the format put is refused; ";
      w->put_CompressedVideo(VARIANT_TRUE);
      qxcom::Bstr name = qxcom::Bstr::FromUtf8(out);
      if (w->CreateVideoFile(name.get()) != S_OK) {
        why << "round " << round << ": CreateVideoFile refuses it; ";
        break;
      }
      for (size_t i = 0; i < frames.size(); ++i) {
        if (w->WriteVideo(frames[i].get()) != S_OK) why << "round " << round << ": sample " << i << " refused; ";
        if (i == 0) puts("after the first sample");
        if (i == frames.size() / 2) puts("between samples");
      }
      if (w->CloseFile() != S_OK) why << "round " << round << ": CloseFile fails; ";
      // After closing, a put goes to the next file's track.
      if (w->put_CompressedVideo(VARIANT_TRUE) != S_OK) why << "CompressedVideo after CloseFile refused; ";
      outs.push_back(out);
    }
    const std::string source = Output("ffmpeg -v error -nostdin -i " + Quote(f.path) +
                                      " -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null");
    for (const std::string& out : outs) {
      const std::string errors = Output("ffmpeg -v error -nostdin -i " + Quote(out) + " -f null - 2>&1");
      if (!errors.empty()) why << out.substr(out.rfind('/') + 1) << ": ffmpeg: " << errors.substr(0, errors.find('\n')) << "; ";
      const std::string decoded = Output("ffmpeg -v error -nostdin -i " + Quote(out) +
                                         " -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null");
      if (FrameSums(decoded) != FrameSums(source))
        why << out.substr(out.rfind('/') + 1) << ": " << FrameSums(decoded).size() << " pictures decoded for "
            << FrameSums(source).size() << ", or others; ";
      ComPtr<IQuickTimeFile3> back = Open(out);
      size_t read = 0;
      if (back && back->put_CompressedVideo(VARIANT_TRUE) == S_OK)
        for (int guard = 0; guard < 5000; ++guard) {
          ComPtr<IUnknown> frame;
          if (back->ReadVideo(frame.put()) != S_OK || !frame) break;
          ++read;
        }
      if (read != frames.size())
        why << out.substr(out.rfind('/') + 1) << ": our reader reads " << read << " of " << frames.size() << "; ";
    }
    Judge("write_orders_" + f.name, why.str());
  }
}

// Pictures made here (a moving gradient, planar 4:2:0), `index` of a run at 25 a second.
std::vector<uint8_t> MadePicture(int index, LONG width, LONG height) {
  std::vector<uint8_t> yuv;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) yuv.push_back(uint8_t(32 + (x * 3 + y * 2 + index * 4) % 192));
  for (int p = 0; p < 2; ++p)
    for (LONG y = 0; y < (height + 1) / 2; ++y)
      for (LONG x = 0; x < (width + 1) / 2; ++x) yuv.push_back(uint8_t(p ? 128 + (y - x) % 40 : 100 + x % 50));
  return yuv;
}

ComPtr<IUnknown> PictureFrame(const std::vector<uint8_t>& yuv, LONG width, LONG height, double time) {
  ComPtr<IQXUncompressedVideoFrame> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
  if (!f) return {};
  f->put_Width(width);
  f->put_Height(height);
  f->put_ColorSpace(QX_CS_PLANAR420);
  f->SetDefaultStrides();
  EXPECT_EQ(f->AllocateBuffer(0), S_OK);
  size_t at = 0;
  for (LONG p = 0; p < 3; ++p) {
    BYTE* plane = nullptr;
    LONG stride = 0;
    f->get_Plane(p, &plane);
    f->get_Stride(p, &stride);
    const LONG rows = p ? (height + 1) / 2 : height, cols = p ? (width + 1) / 2 : width;
    for (LONG y = 0; y < rows; ++y)
      for (LONG x = 0; x < cols; ++x, ++at)
        if (plane) plane[y * stride + x] = yuv[at];
  }
  f->put_TimeStamp(time);
  f->put_Duration(40.0);
  return f.As<IUnknown>();
}

struct PictureCase {
  const char* fcc;
  const char* codec;  // ffprobe's name
  LONG width, height;
};

// Encoded pictures against what was given: the codec, size, count, times and length, and every
// decoded picture close to its input (its luma's peak signal to noise ratio).
Pending PrepareEncodedPictures(const std::string& name, const std::string& out, const PictureCase& c,
                               std::shared_ptr<const std::vector<std::vector<uint8_t>>> in, FfmpegBatch& batch) {
  const FfmpegBatch* first = &batch;
  batch.Add(out, "", "", "-f null");
  // JPEG pictures are compared in their own full-range form, as the encoder stores the frame's
  // levels.
  const std::string decodedPath =
      batch.Add(out, "", "v:0", std::string("-fps_mode passthrough -f rawvideo -pix_fmt ") +
                                    (std::string(c.codec) == "mjpeg" ? "yuvj420p" : "yuv420p"));
  return Pending{name, [=] {
    std::ostringstream why;
    const auto probe = ProbeFile(out);
    if (StreamsOf(probe, "video") != 1) return "ffprobe finds " + std::to_string(StreamsOf(probe, "video")) + " picture streams; ";
    if (StreamValue(probe, "video", "codec_name") != c.codec) why << "codec " << StreamValue(probe, "video", "codec_name") << "; ";
    if (StreamValue(probe, "video", "width") != std::to_string(c.width) ||
        StreamValue(probe, "video", "height") != std::to_string(c.height))
      why << "size " << StreamValue(probe, "video", "width") << "x" << StreamValue(probe, "video", "height") << "; ";
    if (StreamValue(probe, "video", "nb_frames") != std::to_string(in->size()))
      why << StreamValue(probe, "video", "nb_frames") << " frames for " << in->size() << "; ";
    const double start = Seconds(StreamValue(probe, "video", "start_time"));
    if (!(std::fabs(start) < 0.001)) why << "starts at " << start << " s; ";
    const double duration = Seconds(StreamValue(probe, "video", "duration"));
    if (!(std::fabs(duration - 0.04 * double(in->size())) < 0.001)) why << "lasts " << duration << " s; ";
    std::vector<double> times = PacketTimes(out, 0);
    std::sort(times.begin(), times.end());
    size_t late = 0;
    for (size_t i = 0; i < times.size(); ++i) late += std::fabs(times[i] - 40.0 * double(i)) > 0.05;
    if (late) why << late << " picture times differ; ";
    const std::string errors = first->Errors(out);
    if (!errors.empty()) why << "ffmpeg: " << errors << "; ";
    const std::string decoded = FfmpegBatch::Text(decodedPath);
    const size_t size = in->empty() ? 0 : (*in)[0].size(), luma = size_t(c.width) * size_t(c.height);
    if (decoded.size() != size * in->size()) {
      why << decoded.size() / std::max<size_t>(size, 1) << " pictures decoded; ";
    } else {
      double worst = 1e9;
      for (size_t i = 0; i < in->size(); ++i) {
        double error = 0;
        for (size_t j = 0; j < luma; ++j) {
          const double d = double(uint8_t(decoded[i * size + j])) - (*in)[i][j];
          error += d * d;
        }
        worst = std::min(worst, 10 * std::log10(255.0 * 255.0 * double(luma) / std::max(error, 1e-9)));
      }
      if (worst < 25) why << "a picture at " << worst << " dB; ";
    }
    return why.str();
  }, {}};
}

TEST_F(WriterSweep, EncodedPicturesMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const PictureCase pictures[] = {{"avc1", "h264", 64, 48}, {"mp4v", "mpeg4", 64, 48}, {"H263", "h263", 128, 96},
                                  {"MJPG", "mjpeg", 64, 48}, {"avc1", "h264", 66, 50}, {"MJPG", "mjpeg", 33, 17}};
  const char* pick = std::getenv("CLIPWAVE_SWEEP_ONLY");
  const std::regex only(pick && *pick ? pick : "");
  struct Encode {
    std::string name;
    PictureCase picture;
    FileKind kind;
  };
  std::vector<Encode> cases;
  for (const PictureCase& c : pictures)
    for (const FileKind& k : kFileKinds) {
      const std::string fcc = c.fcc;
      const bool slice = (c.width == 64 || c.width == 128) &&
                         ((fcc == "avc1" && k.type == 32) || (fcc == "mp4v" && k.type == 51) ||
                          (fcc == "H263" && k.type == 21) || (fcc == "MJPG" && k.type == 11));
      if (!slice && !LongRun()) continue;
      const std::string name = "write_encode_" + std::string(c.codec) + "_" + std::to_string(c.width) + "x" +
                               std::to_string(c.height) + "." + std::to_string(k.type) + "." + k.ext;
      if (std::regex_search(name, only)) cases.push_back({name, c, k});
    }
  TempDir dir;
  RunBatched<Encode>(cases, [&](const Encode& e, FfmpegBatch& batch) -> std::optional<Pending> {
    SCOPED_TRACE(e.name);
    const PictureCase& c = e.picture;
    const std::string out = dir / e.name;
    ComPtr<IQuickTimeFile3> w = NewFile();
    EXPECT_EQ(w->put_FileType(e.kind.type), S_OK);
    ComPtr<IQXVideoFormat> video;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFormat, &video), S_OK);
    if (!w || !video) return std::nullopt;
    video->put_fccHandler(QTReader::FourCC(*reinterpret_cast<const char(*)[5]>(c.fcc)));
    video->put_Width(c.width);
    video->put_Height(c.height);
    video->put_FrameRate(25);
    video->put_Bitrate(1000000);
    EXPECT_EQ(w->put_videoFormat(video.get()), S_OK);
    qxcom::Bstr path = qxcom::Bstr::FromUtf8(out);
    auto in = std::make_shared<std::vector<std::vector<uint8_t>>>();
    std::string why;
    if (w->CreateVideoFile(path.get()) != S_OK) {
      // The encoders take 4:2:0 pictures of even sizes alone, and say so where the movie starts.
      if ((c.width | c.height) & 1) {
        Verdict(e.name, "not offered: the encoders take pictures of even sizes");
        return std::nullopt;
      }
      why = "CreateVideoFile refuses it; ";
    }
    for (int i = 0; i < 25 && why.empty(); ++i) {
      in->push_back(MadePicture(i, c.width, c.height));
      if (w->WriteVideo(PictureFrame(in->back(), c.width, c.height, 40.0 * i).get()) != S_OK)
        why = "WriteVideo refuses a picture; ";
    }
    if (w->CloseFile() != S_OK) why += "CloseFile fails; ";
    if (!why.empty()) return Pending{e.name, [why] { return why; }, {}};
    return PrepareEncodedPictures(e.name, out, c, in, batch);
  });
}

// ---- past 4 GiB ---------------------------------------------------------------------------------
// Movies whose media pass 4 GiB, so that their 'mdat' needs a 64-bit size and chunks starting
// past 4 GiB need 'co64': one the writer writes (24-bit PCM, 8 channels at 48 kHz, each sample
// telling its own place; its header first and the sound in one chunk) and ffmpeg's copy of it
// (its 'moov' after the media, many chunks in 'co64'). Each is read back by the reader and by
// ffprobe: the duration, the chunk offsets inside the media data, and the last packets (ffprobe's
// places and times past 4 GiB hold the samples of those times, and the reader serves the same
// samples there). It writes about 13 GiB: long runs only; SparseMoviePastFourGiB is its cheap form.
int32_t Stamp(uint64_t frame, int channel) {
  return int32_t(((frame * 8 + uint64_t(channel)) * 2654435761u) & 0xFFFFFF) - 0x800000;
}
void StampFrames(uint64_t first, size_t frames, std::vector<uint8_t>* out) {
  out->resize(frames * 8 * 3);
  uint8_t* p = out->data();
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < 8; ++c) {
      const int32_t v = Stamp(first + i, c);
      *p++ = uint8_t(v);
      *p++ = uint8_t(v >> 8);
      *p++ = uint8_t(v >> 16);
    }
}
// The top-level atoms of a large file, read by their headers: type, start and size.
std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> TopAtoms(const std::string& path) {
  std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> out;
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const uint64_t end = uint64_t(in.tellg());
  uint64_t at = 0;
  while (at + 8 <= end) {
    uint8_t h[16] = {};
    in.seekg(std::streamoff(at));
    in.read(reinterpret_cast<char*>(h), 16);
    uint64_t size = qxbytes::BeReader(h, 16).U32(0);
    if (size == 1) size = qxbytes::BeReader(h, 16).U64(8);
    if (size == 0) size = end - at;
    if (size < 8 || size > end - at) break;
    out.emplace_back(qxbytes::BeReader(h, 16).U32(4), at, size);
    at += size;
  }
  return out;
}
std::vector<uint8_t> BytesAt(const std::string& path, uint64_t at, size_t size) {
  std::vector<uint8_t> b(size);
  std::ifstream in(path, std::ios::binary);
  in.seekg(std::streamoff(at));
  in.read(reinterpret_cast<char*>(b.data()), std::streamsize(size));
  b.resize(size_t(in.gcount()));
  return b;
}

// One large movie against ffprobe and the stamps.
std::string CheckLargeMovie(const std::string& path, uint64_t frames, IQuickTimeFile3* movie) {
  std::ostringstream why;
  const double seconds = double(frames) / 48000;
  // The media data's 64-bit size, and the chunk offsets (in 'co64', or in 'stco' where every
  // chunk starts below 4 GiB: the writer keeps a track's unbroken data in one chunk) inside it.
  uint64_t dataStart = 0, dataEnd = 0;
  std::vector<uint64_t> offsets;
  bool table = false;
  for (const auto& [type, at, size] : TopAtoms(path)) {
    if (type == T("mdat")) {
      if (qxbytes::BeReader(BytesAt(path, at, 8).data(), 8).U32(0) != 1) why << "'mdat' without a 64-bit size; ";
      dataStart = at + 16;
      dataEnd = at + size;
    }
    if (type != T("moov")) continue;
    const std::vector<uint8_t> moov = BytesAt(path, at, size_t(size));
    AtomNode root;
    root.children = ParseAtoms(moov.data(), moov.size());
    AtomNode* stbl = root.Path("moov/trak/mdia/minf/stbl");
    for (const bool wide : {false, true})
      if (AtomNode* t = stbl ? (wide ? stbl->Find("co64") : stbl->Find("stco")) : nullptr) {
        table = true;
        const qxbytes::BeReader r(t->payload.data(), t->payload.size());
        for (size_t i = 0; r.Has(8 + i * (wide ? 8 : 4), wide ? 8 : 4); ++i)
          offsets.push_back(wide ? r.U64(8 + i * 8) : r.U32(8 + i * 4));
      }
  }
  if (!table || offsets.empty()) why << "no chunk offsets; ";
  for (uint64_t o : offsets)
    if (o < dataStart || o >= dataEnd) {
      why << "a chunk at " << o << " outside the media data; ";
      break;
    }
  const auto probe = ProbeFile(path);
  const double probed = Seconds(StreamValue(probe, "audio", "duration"));
  if (!(std::fabs(probed - seconds) < 0.001)) why << "ffprobe's duration " << probed << " s for " << seconds << "; ";
  // ffprobe's last packets: their places past 4 GiB hold the stamps of their times.
  std::istringstream lines(Output("ffprobe -v error -select_streams a:0 -read_intervals " + Fixed(seconds - 3) +
                                  "%+#4 -show_entries packet=pts,pos,size -of csv=p=0 " + Quote(path)));
  std::string line;
  int packets = 0;
  while (std::getline(lines, line)) {
    uint64_t pts = 0, pos = 0;
    size_t size = 0;
    if (std::sscanf(line.c_str(), "%" SCNu64 ",%zu,%" SCNu64, &pts, &size, &pos) != 3) continue;
    ++packets;
    if (pos <= 0xFFFFFFFFull) why << "ffprobe's packet at " << pos << " below 4 GiB; ";
    std::vector<uint8_t> want;
    StampFrames(pts, size / 24, &want);  // the time base of PCM is the sample rate
    if (BytesAt(path, pos, size) != want) why << "ffprobe's packet at " << pos << " (frame " << pts << ") holds other samples; ";
  }
  if (packets == 0) why << "ffprobe lists no packet near the end; ";
  // The reader: the duration, and the sound of the last seconds.
  double duration = 0;
  movie->get_audioDuration(&duration);
  if (std::fabs(duration - seconds * 1000) > 1) why << "duration " << duration << " ms; ";
  movie->Seek((seconds - 2.5) * 1000);
  size_t blocks = 0, wrong = 0;
  double last = 0;
  for (int i = 0; i < 400; ++i) {
    ComPtr<IUnknown> block;
    if (movie->ReadAudio(250.0, block.put()) != S_OK || !block) break;
    const uint64_t first = uint64_t(std::llround(TimeOf(block.get()) * 48.0));
    std::vector<uint8_t> got = SoundOf(block.get()), want;
    StampFrames(first, got.size() / 24, &want);
    wrong += got != want;
    last = TimeOf(block.get()) + DurationOf(block.get());
    ++blocks;
  }
  if (blocks == 0) why << "the reader serves nothing after a seek near the end; ";
  if (wrong) why << wrong << " of the reader's " << blocks << " blocks near the end hold other samples; ";
  if (blocks && std::fabs(last - seconds * 1000) > 1) why << "the reader's sound ends at " << last << " ms; ";
  return why.str();
}

// The writer's movie of stamped 8-channel 24-bit sound of `frames` sample frames, written a
// second a sample.
bool WriteStampedMovie(IQuickTimeFile3* w, const std::string& path, uint64_t frames) {
  const SoundCase c{QX_WAVE_PCM, 48000, 8, 24};
  if (w->put_FileType(11) != S_OK || w->put_audioFormat(NewAudioFormat(c, 0x63F).get()) != S_OK) return false;
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
  if (w->CreateVideoFile(name.get()) != S_OK) return false;
  std::vector<uint8_t> bytes;
  for (uint64_t at = 0; at < frames; at += 48000) {
    const size_t n = size_t(std::min<uint64_t>(48000, frames - at));
    std::vector<uint8_t> sample = QxPcmWaveHeader(48000, 8, 24, 0x63F);
    StampFrames(at, n, &bytes);
    sample.insert(sample.end(), bytes.begin(), bytes.end());
    ComPtr<IQXAudioData> block = AudioSampleOf(sample);
    block->put_TimeStamp(double(at) / 48.0);
    if (w->WriteAudio(block.get()) != S_OK) return false;
  }
  return w->CloseFile() == S_OK;
}

// The writer's movie of a second, its tables and the media data's size stretched to `frames`
// (past 4 GiB) without writing them: a sparse file whose last seconds alone hold their stamps.
// The header comes first and the data stays one chunk, as the writer makes it.
bool StretchedMovie(const std::string& small, const std::string& path, uint64_t frames) {
  const std::vector<uint8_t> file = ReadFile(small);
  std::vector<AtomNode> top = ParseAtoms(file.data(), file.size());
  if (top.size() != 2 || top[0].type != T("moov") || top[1].type != T("mdat")) return false;
  AtomNode root;
  root.children = {top[0]};
  AtomNode* stbl = root.Path("moov/trak/mdia/minf/stbl");
  AtomNode* mdhd = root.Path("moov/trak/mdia/mdhd");
  AtomNode* tkhd = root.Path("moov/trak/tkhd");
  AtomNode* mvhd = root.Path("moov/mvhd");
  if (!stbl || !mdhd || !tkhd || !mvhd || !stbl->Find("stts") || !stbl->Find("stsc") || !stbl->Find("stsz") ||
      !stbl->Find("stco"))
    return false;
  auto put = [](std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  const uint32_t n = uint32_t(frames);
  stbl->Find("stts")->payload = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
  put(stbl->Find("stts")->payload, 8, n);
  stbl->Find("stsc")->payload = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
  put(stbl->Find("stsc")->payload, 12, n);
  put(stbl->Find("stsz")->payload, 8, n);
  put(mdhd->payload, 16, n);  // the media time scale is the sample rate
  put(tkhd->payload, 20, uint32_t((frames * 600 + 47999) / 48000));
  put(mvhd->payload, 16, uint32_t((frames * 600 + 47999) / 48000));
  const size_t moovSize = WriteAtoms(root.children).size();
  stbl->Find("stco")->payload = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  put(stbl->Find("stco")->payload, 8, uint32_t(moovSize + 16));
  std::vector<uint8_t> head = WriteAtoms(root.children);
  const uint64_t mdat = 16 + frames * 24;
  qxbytes::BeAppender a(head);
  a.U32(1);
  a.U32(T("mdat"));
  a.U64(mdat);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  const uint64_t from = frames - 5 * 48000;
  std::vector<uint8_t> tail;
  StampFrames(from, size_t(frames - from), &tail);
  out.seekp(std::streamoff(head.size() + from * 24));
  out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
  return bool(out);
}

// The cheap form of the case below: a sparse file of the writer's layout past 4 GiB.
TEST_F(WriterSweep, SparseMoviePastFourGiB) {
  QXTEST_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  const std::string small = dir / "small.mov", large = dir / "large.mov";
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_TRUE(WriteStampedMovie(w.get(), small, 48000));
  w = {};
  const uint64_t frames = 48000ull * 4000 + 77;
  ASSERT_TRUE(StretchedMovie(small, large, frames));
  HRESULT hr = S_OK;
  ComPtr<IQuickTimeFile3> movie = Open(large, &hr);
  ASSERT_TRUE(movie) << std::hex << hr;
  Judge("sparse_pcm_s24le_48000_8ch_one_chunk.11.mov", CheckLargeMovie(large, frames, movie.get()));
}

TEST_F(WriterSweep, MoviesPastFourGiB) {
  if (!LongRun()) GTEST_SKIP() << "writes 13 GiB: long runs only (CLIPWAVE_LONG=1)";
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const std::string folder = std::string(std::getenv("CLIPWAVE_BUILD_DIR") ? std::getenv("CLIPWAVE_BUILD_DIR") : "/tmp");
  std::error_code ec;
  const auto space = fs::space(folder, ec);
  QXTEST_REQUIRE(!ec && space.available > (16ull << 30), "16 GiB free beside the build");
  TempDir dir;
  const std::string ours = folder + "/sweep-large-writer.mov", theirs = folder + "/sweep-large-ffmpeg.mov";
  struct Remove {
    std::string a, b;
    ~Remove() {
      std::remove(a.c_str());
      std::remove(b.c_str());
    }
  } remove{ours, theirs};
  // 4.6 GB: past 4 GiB by some 300 MB.
  const uint64_t frames = 48000ull * 4000 + 77;
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_TRUE(WriteStampedMovie(w.get(), ours, frames));
  w = {};
  ASSERT_TRUE(movietest::Run(std::string(kFfmpeg) + "-i " + Quote(ours) + " -map 0:a -c copy -f mov " + Quote(theirs)));
  for (const std::string& path : {ours, theirs}) {
    SCOPED_TRACE(path);
    HRESULT hr = S_OK;
    ComPtr<IQuickTimeFile3> movie = Open(path, &hr);
    ASSERT_TRUE(movie) << std::hex << hr;
    Judge(path == ours ? "write_large_pcm_s24le_48000_8ch.11.mov" : "large_pcm_ffmpeg_copy_mov",
          CheckLargeMovie(path, frames, movie.get()));
  }
}

}  // namespace
}  // namespace movietest
