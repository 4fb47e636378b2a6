// Demultiplexing a 60 s -target pal-dvd program stream (made by Debian's ffmpeg at start) from
// memory: CQXPSDemuxer, every unit of every stream taken after each chunk, against libavformat's
// MPEG-PS demuxer reading the same bytes through a memory reader with the same chunk size, every
// packet taken. Throughput in bytes of program stream per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "qx/framekit.h"
#include "qx/packetyard.h"
#include "qxtest/temp_registry.h"

namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> bytes = [] {
    const fs::path path = fs::temp_directory_path() / "packetyard-bench-pal-dvd.vob";
    if (!fs::exists(path)) {
      const std::string command =
          "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=60 "
          "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -target pal-dvd -ac 2 '" +
          path.string() + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        std::exit(1);
      }
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

struct Registered {
  qxtest::TempRegistry registry;
  Registered() {
    for (const char* lib : {FRAMEKIT_PATH, FORMATDESK_PATH, PACKETYARD_PATH
#ifdef AUDIO_CODEC_PATH
                            , AUDIO_CODEC_PATH
#endif
         }) {
      if (qxcom::RegisterLibrary(lib) != S_OK) {
        std::fprintf(stderr, "cannot register %s\n", lib);
        std::exit(1);
      }
    }
  }
};

// One pass over the source in chunks of `chunk` bytes, every unit of every stream taken after
// each chunk; the units taken are counted. Kept out of line so that a profiler can count one pass
// (valgrind --tool=callgrind --toggle-collect='*DemuxPass*').
[[gnu::noinline]] size_t DemuxPass(IQXPSDemuxer* d, IQXMediaData* sample, BYTE* buffer, size_t chunk) {
  const std::vector<uint8_t>& src = Source();
  size_t units = 0;
  auto drain = [&] {
    LONG count = 0;
    d->get_StreamsCount(&count);
    for (LONG i = 0; i < count; ++i) {
      USHORT id = 0;
      d->StreamIDGetAt(i, &id);
      for (;;) {
        IUnknown* u = nullptr;
        d->ReceiveData(id, &u);
        if (!u) break;
        u->Release();
        ++units;
      }
    }
  };
  d->Restart();
  for (size_t at = 0; at < src.size(); at += chunk) {
    const size_t n = std::min(chunk, src.size() - at);
    std::memcpy(buffer, src.data() + at, n);
    sample->put_DataSize(static_cast<LONG>(n));
    LONG fresh = 0;
    d->SendData(sample, &fresh);
    drain();
  }
  LONG fresh = 0;
  d->SendData(nullptr, &fresh);
  drain();
  return units;
}

void Ours(benchmark::State& state) {
  static Registered registered;
  const std::vector<uint8_t>& src = Source();
  const size_t chunk = static_cast<size_t>(state.range(0));
  qxcom::ComPtr<IQXPSDemuxer> d;
  qxcom::ComPtr<IQXMediaData> sample;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXPSDemuxer, &d)) || FAILED(qxcom::CreateInstance(CLSID_CQXMediaData, &sample))) {
    state.SkipWithError("no demultiplexer");
    return;
  }
  sample->AllocateBuffer(static_cast<LONG>(chunk));
  BYTE* buffer = nullptr;
  sample->get_Buffer(&buffer);
  size_t units = 0;
  for (auto _ : state) units += DemuxPass(d.get(), sample.get(), buffer, chunk);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(state.iterations());
}

struct Memory {
  const uint8_t* data;
  size_t size, at;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<Memory*>(opaque);
  const size_t n = std::min(static_cast<size_t>(size), m->size - m->at);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buf, m->data + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

// One pass of libavformat over the same bytes, every packet taken; out of line as DemuxPass
// (callgrind: --toggle-collect='*LibavPass*'). -1 when libavformat cannot open the bytes.
[[gnu::noinline]] long LibavPass(const AVInputFormat* mpeg, AVPacket* packet, int chunk) {
  const std::vector<uint8_t>& src = Source();
  long units = 0;
  Memory memory{src.data(), src.size(), 0};
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(chunk)));
  AVIOContext* io = avio_alloc_context(ioBuffer, chunk, 0, &memory, ReadMemory, nullptr, nullptr);
  AVFormatContext* fmt = avformat_alloc_context();
  fmt->pb = io;
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&fmt, nullptr, mpeg, nullptr) < 0) {
    units = -1;
  } else {
    while (av_read_frame(fmt, packet) >= 0) {
      ++units;
      av_packet_unref(packet);
    }
    avformat_close_input(&fmt);
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  return units;
}

void Libavformat(benchmark::State& state) {
  const std::vector<uint8_t>& src = Source();
  const int chunk = static_cast<int>(state.range(0));
  const AVInputFormat* mpeg = av_find_input_format("mpeg");
  size_t units = 0;
  AVPacket* packet = av_packet_alloc();
  for (auto _ : state) {
    const long got = LibavPass(mpeg, packet, chunk);
    if (got < 0) {
      state.SkipWithError("libavformat cannot open the bytes");
      break;
    }
    units += static_cast<size_t>(got);
  }
  av_packet_free(&packet);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(Ours)->Name("CQXPSDemuxer")->Arg(2048)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(Libavformat)->Name("libavformat_mpegps")->Arg(2048)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
