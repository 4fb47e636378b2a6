// Multiplexing a 60 s MPEG-2 video and AC-3 pair (made by Debian's ffmpeg at start) into DVD VOB
// data from memory: CQXDVDMuxer against libavformat's "dvd" muxer (what ffmpeg -f dvd -c copy
// runs) on the same packets in the same order, each writing to memory. Reports each side's time
// and padding overhead (output bytes beyond the elementary-stream bytes), and at the end the two
// ratios ours / libavformat (times as medians over --benchmark_repetitions). On a shared
// machine add --benchmark_enable_random_interleaving=true and pin it to one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "qx/framekit.h"
#include "qx/packetyard.h"
#include "qxtest/temp_registry.h"

namespace {

namespace fs = std::filesystem;

// One elementary-stream packet with its own copy of the bytes, so it outlives the AVPacket it came
// from. Both benchmarks read the same packets and never change them.
struct Packet {
  int stream;  // 0 video, 1 audio
  std::vector<uint8_t> data;
  int64_t pts90;  // 90 kHz; -1 none
  int64_t dts90;
  bool key;
};

// The input shared by both benchmarks. The index into params is Packet::stream, and Libavformat
// creates its output streams in that order too. esBytes sums the packet payloads and is the base
// for both overhead figures.
struct Source {
  std::vector<Packet> packets;  // in sending order
  AVCodecParameters* params[2] = {};
  size_t esBytes = 0;
};

// Runs ffmpeg only when the file is not in the temporary directory yet. After a change to args,
// delete the old file or rename it, otherwise the earlier encoding is used again.
fs::path Make(const char* name, const std::string& args) {
  const fs::path path = fs::temp_directory_path() / name;
  if (!fs::exists(path)) {
    const std::string command = "ffmpeg -v error -nostdin -y " + args + " '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg could not make %s\n", name);
      std::exit(1);
    }
  }
  return path;
}

// Appends the packets of a single-stream file to out, with times in 90 kHz ticks, and adds their
// sizes to src->esBytes. Only streams[0] is looked at; `stream` is just the label and the params
// slot. A file that cannot be read ends the process.
void ReadPackets(const fs::path& path, int stream, Source* src, std::vector<Packet>* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  src->params[stream] = avcodec_parameters_alloc();
  avcodec_parameters_copy(src->params[stream], fmt->streams[0]->codecpar);
  const AVRational tb = fmt->streams[0]->time_base;
  AVPacket* p = av_packet_alloc();
  int64_t decoded = 0, group = 0;
  while (av_read_frame(fmt, p) >= 0) {
    Packet k;
    k.stream = stream;
    k.data.assign(p->data, p->data + p->size);
    k.pts90 = p->pts == AV_NOPTS_VALUE ? -1 : av_rescale_q(p->pts, tb, AVRational{1, 90000});
    // A packet without a decoding time takes its presentation time, so the merge in Input() has
    // something to compare.
    k.dts90 = p->dts == AV_NOPTS_VALUE ? k.pts90 : av_rescale_q(p->dts, tb, AVRational{1, 90000});
    if (stream == 0) {
      // Presentation times of the pictures from their groups and temporal references (25 fps).
      for (size_t i = 0; i + 5 < k.data.size(); ++i) {
        // Looks for the start code prefix 00 00 01. The loop bound of i + 5 keeps the two bytes
        // read after a picture start code inside the packet.
        if (k.data[i] || k.data[i + 1] || k.data[i + 2] != 1) continue;
        // A group header comes before its first picture, so `group` becomes the number of pictures
        // decoded before this group. Temporal references restart at each group and are added to
        // it.
        if (k.data[i + 3] == 0xB8) group = decoded;
        if (k.data[i + 3] == 0x00) {
          // The temporal reference is 10 bits: eight from one byte and two from the next. One
          // picture at 25 fps lasts 3600 ticks. With reference 3 in the first group, the time is 3
          // * 3600 + 7200 = 18000.
          k.pts90 = (group + ((k.data[i + 4] << 2) | (k.data[i + 5] >> 6))) * 3600 + 7200;
          break;
        }
      }
      // Decoding times start one picture earlier than presentation times, which leaves room for
      // reordering. In the order I P B B with references 0 3 1 2, the first B is decoded third:
      // dts 2 * 3600 + 3600 = 10800, pts 1 * 3600 + 7200 = 10800, so pts does not fall below dts.
      k.dts90 = decoded * 3600 + 3600;
      ++decoded;
    }
    k.key = p->flags & AV_PKT_FLAG_KEY;
    src->esBytes += k.data.size();
    out->push_back(std::move(k));
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fmt);
}

// Built on the first call and kept for the whole process. Both benchmarks call it before their
// loops, so encoding and reading the files stays out of the measured times.
const Source& Input() {
  static const Source src = [] {
    av_log_set_level(AV_LOG_WARNING);
    Source s;
    const fs::path video = Make("packetyard-mux-bench.m2v",
                                "-f lavfi -i testsrc=size=720x576:rate=25:duration=60 -c:v mpeg2video -b:v 6M "
                                "-maxrate 8M -bufsize 1835k -g 15 -bf 2 -aspect 4:3 -f mpeg2video");
    const fs::path audio = Make("packetyard-mux-bench.ac3",
                                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 -c:a ac3 "
                                "-b:a 448k -f ac3");
    std::vector<Packet> v, a;
    ReadPackets(video, 0, &s, &v);
    ReadPackets(audio, 1, &s, &a);
    // Interleaved by decoding time.
    size_t i = 0, j = 0;
    while (i < v.size() || j < a.size()) {
      // The size checks come first so that neither vector is read past its end. On equal times
      // video goes first: a picture at 3600 follows audio at 2880 but precedes audio at 5760.
      const bool takeVideo = j >= a.size() || (i < v.size() && v[i].dts90 <= a[j].dts90);
      s.packets.push_back(std::move(takeVideo ? v[i++] : a[j++]));
    }
    return s;
  }();
  return src;
}

// The registry member is constructed before the constructor body registers the libraries. Ours()
// keeps one static instance, so this happens once and stays in place for later runs.
struct Registered {
  qxtest::TempRegistry registry;
  Registered() {
    for (const char* lib : {FRAMEKIT_PATH, PACKETYARD_PATH}) {
      if (qxcom::RegisterLibrary(lib) != S_OK) {
        std::fprintf(stderr, "cannot register %s\n", lib);
        std::exit(1);
      }
    }
  }
};

struct Result {
  double seconds = 0;  // the median of the repetitions' mean times
  double overhead = 0;
  std::vector<double> runs;
  // Sorts a copy and recomputes the median after each new value. Means 4, 1, 3 give 3; adding 2
  // gives (2 + 3) / 2 = 2.5.
  void Add(double mean) {
    runs.push_back(mean);
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    seconds = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};
// Filled by the two benchmarks and read by main() after they have run. A side that never finished
// a run keeps seconds at 0.
Result ours, theirs;

// Each iteration builds a new multiplexer, sends every packet, and asks for output after each one
// and once more at the end. The span timed by hand includes creating the objects and copying the
// packets into samples.
void Ours(benchmark::State& state) {
  static Registered registered;
  const Source& src = Input();
  static const uint8_t kWave[18] = {0x00, 0x20, 2, 0, 0x80, 0xBB, 0, 0, 0x60, 0xDA, 0, 0, 1, 0, 0, 0, 0, 0};
  size_t written = 0;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    qxcom::ComPtr<IQXDVDMuxer> m;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXDVDMuxer, &m))) {
      state.SkipWithError("no DVD multiplexer");
      return;
    }
    m->CellAdd(1, 1);
    // These two ids are the ones SendData is given below: 0xE000 for video packets and 0xBD80 for
    // audio packets.
    m->AddStream(0xE000, 0);
    m->AddStream(0xBD80, 0);
    // Reset for every pass, so after the loop it holds the output of one pass, while `total` adds
    // up the time of all passes.
    written = 0;
    // PACKETYARD_MUX_BENCH_DUMP names a file that gets our output, for a look at it.
    static FILE* dump = std::getenv("PACKETYARD_MUX_BENCH_DUMP") ? std::fopen(std::getenv("PACKETYARD_MUX_BENCH_DUMP"), "wb") : nullptr;
    auto take = [&](IUnknown* out) {
      // No output object after a packet is a normal case and counts as zero bytes.
      if (!out) return;
      qxcom::ComPtr<IQXMediaData> s;
      out->QueryInterface(IID_IQXMediaData, s.put_void());
      LONG n = 0;
      BYTE* bytes = nullptr;
      s->get_DataSize(&n);
      s->get_Buffer(&bytes);
      if (dump && bytes) std::fwrite(bytes, 1, static_cast<size_t>(n), dump);
      written += static_cast<size_t>(n);
    };
    // One sample object per stream, filled again for every packet (the multiplexer copies).
    qxcom::ComPtr<IQXCompressedVideoFrame> frame;
    qxcom::ComPtr<IQXMediaData> audio;
    qxcom::CreateInstance(CLSID_CQXCompressedVideoFrame, &frame);
    qxcom::CreateInstance(CLSID_CQXMediaData, &audio);
    // A second interface on the same frame object: the frame type is set through `frame`, the
    // bytes and the time through this one.
    const qxcom::ComPtr<IQXMediaData> videoSample = frame.As<IQXMediaData>();
    for (const Packet& p : src.packets) {
      const bool video = p.stream == 0;
      IQXMediaData* sample = video ? videoSample.get() : audio.get();
      if (video) frame->put_FrameType(p.key ? 1 : 2);
      // Audio samples carry the 18 bytes of kWave before the payload, so a 1792-byte packet fills
      // 1810 bytes. Those 18 are not part of esBytes.
      const size_t head = video ? 0 : sizeof kWave;
      sample->AllocateBuffer(static_cast<LONG>(head + p.data.size()));
      BYTE* buffer = nullptr;
      sample->get_Buffer(&buffer);
      if (head) std::memcpy(buffer, kWave, head);
      std::memcpy(buffer + head, p.data.data(), p.data.size());
      // 90 ticks make one millisecond, so 7200 becomes 80.0.
      if (p.pts90 >= 0) sample->put_TimeStamp(static_cast<double>(p.pts90) / 90.0);
      m->SendData(video ? 0xE000 : 0xBD80, sample);
      qxcom::ComPtr<IUnknown> out;
      m->ReceiveData(0, out.put());
      take(out.get());
    }
    qxcom::ComPtr<IUnknown> out;
    m->ReceiveData(1, out.put());
    take(out.get());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Only the first pass is dumped: the static is initialised once, and the null pointer stops
    // later passes from writing. The writes themselves fall inside the timed span.
    if (dump) {
      std::fclose(dump);
      dump = nullptr;
    }
  }
  ours.Add(total / static_cast<double>(state.iterations()));
  // Extra bytes as a fraction of the payload: 103 MB from 100 MB gives 0.03, shown as 3 in the
  // counter. The subtraction is unsigned and relies on the output being at least as large as the
  // payload.
  ours.overhead = static_cast<double>(written - src.esBytes) / static_cast<double>(src.esBytes);
  state.counters["output_MB"] = static_cast<double>(written) / 1e6;
  state.counters["overhead_%"] = 100 * ours.overhead;
}

// PACKETYARD_MUX_BENCH_PEER_DUMP names a file that gets libavformat's output of the first run.
FILE* PeerDump() {
  static FILE* f = std::getenv("PACKETYARD_MUX_BENCH_PEER_DUMP") ? std::fopen(std::getenv("PACKETYARD_MUX_BENCH_PEER_DUMP"), "wb") : nullptr;
  return f;
}
// Set after the first complete pass, whether or not a dump was asked for; CountBytes then stops
// writing to the file.
bool peerDumped = false;

// `opaque` points to the `written` counter of Libavformat(). Returning the full size tells
// libavformat that all bytes were taken.
int CountBytes(void* opaque, const uint8_t* bytes, int size) {
  *static_cast<size_t*>(opaque) += static_cast<size_t>(size);
  if (!peerDumped && PeerDump()) std::fwrite(bytes, 1, static_cast<size_t>(size), PeerDump());
  return size;
}
int CountBytesMutable(void* opaque, uint8_t* buf, int size) { return CountBytes(opaque, buf, size); }

// The write callback's type differs between libavformat versions.
template <class W>
W PickWriter() {
  // A callback type that takes a plain uint8_t* cannot be called with a const pointer, which
  // selects the second branch. The test must be `if constexpr`, because the function not chosen
  // would not convert to W.
  if constexpr (std::is_invocable_v<W, void*, const uint8_t*, int>) return &CountBytes;
  else return &CountBytesMutable;
}

// Builds a new "dvd" muxer in each iteration and feeds it the packets Ours() gets, in the same
// order. The timed span runs from allocating the context to freeing it.
void Libavformat(benchmark::State& state) {
  const Source& src = Input();
  size_t written = 0;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "dvd", nullptr) < 0) {
      state.SkipWithError("no dvd muxer");
      return;
    }
    for (int i = 0; i < 2; ++i) {
      AVStream* st = avformat_new_stream(oc, nullptr);
      avcodec_parameters_copy(st->codecpar, src.params[i]);
      st->time_base = AVRational{1, 90000};
    }
    written = 0;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(65536));
    oc->pb = avio_alloc_context(ioBuffer, 65536, 1, &written, nullptr,
                                PickWriter<decltype(AVIOContext::write_packet)>(), nullptr);
    if (avformat_write_header(oc, nullptr) < 0) {
      state.SkipWithError("dvd muxer refuses the streams");
      return;
    }
    AVPacket* pkt = av_packet_alloc();
    size_t failures = 0;
    for (const Packet& p : src.packets) {
      av_new_packet(pkt, static_cast<int>(p.data.size()));
      std::memcpy(pkt->data, p.data.data(), p.data.size());
      pkt->stream_index = p.stream;
      pkt->pts = p.pts90 >= 0 ? p.pts90 : AV_NOPTS_VALUE;
      pkt->dts = p.dts90 >= 0 ? p.dts90 : AV_NOPTS_VALUE;
      if (p.key) pkt->flags |= AV_PKT_FLAG_KEY;
      // avformat_write_header may replace the time base requested above, so the stream's actual
      // one is read here.
      av_packet_rescale_ts(pkt, AVRational{1, 90000}, oc->streams[p.stream]->time_base);
      // Takes over the packet's buffer and leaves pkt blank, so the next av_new_packet can reuse
      // it and no key flag carries over.
      if (av_interleaved_write_frame(oc, pkt) < 0) ++failures;
    }
    if (failures) {
      state.SkipWithError("libavformat refused packets");
      return;
    }
    // Writes out packets still queued for interleaving. It has to come before the flush, which
    // passes the last buffered bytes to CountBytes and completes `written`.
    av_write_trailer(oc);
    av_packet_free(&pkt);
    avio_flush(oc->pb);
    // libavformat may have replaced the buffer, so it is freed through the context and not through
    // ioBuffer. avio_context_free does not free it, and the format context does not own a custom
    // pb.
    av_freep(&oc->pb->buffer);
    avio_context_free(&oc->pb);
    avformat_free_context(oc);
    if (PeerDump() && !peerDumped) std::fflush(PeerDump());
    peerDumped = true;
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  theirs.Add(total / static_cast<double>(state.iterations()));
  theirs.overhead = static_cast<double>(written - src.esBytes) / static_cast<double>(src.esBytes);
  state.counters["output_MB"] = static_cast<double>(written) / 1e6;
  state.counters["overhead_%"] = 100 * theirs.overhead;
}

}  // namespace

BENCHMARK(Ours)->Name("CQXDVDMuxer_60s_mpeg2_ac3")->Unit(benchmark::kMillisecond);
BENCHMARK(Libavformat)->Name("libavformat_dvd_60s_mpeg2_ac3")->Unit(benchmark::kMillisecond);

// Written out instead of BENCHMARK_MAIN so that the ratios can be printed after both benchmarks
// are done.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratios need both sides; a benchmark filter that leaves one out suppresses them.
  if (ours.seconds > 0 && theirs.seconds > 0) {
    // Below 1 means ours took less time: 30 ms against 40 ms prints 0.75.
    std::printf("time ours/libavformat: %.2f (%.1f ms / %.1f ms)\n", ours.seconds / theirs.seconds, 1000 * ours.seconds,
                1000 * theirs.seconds);
    std::printf("padding overhead ours/libavformat: %.2f (%.2f %% / %.2f %%)\n", ours.overhead / theirs.overhead,
                100 * ours.overhead, 100 * theirs.overhead);
  }
  return 0;
}
