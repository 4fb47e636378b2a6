#pragma once
// Shared pieces of the Packetyard tests: Framekit, Formatdesk, Packetyard and the family's audio
// codec (or a stand-in) registered into a temporary hive; small program streams made by Debian's
// ffmpeg (and spumux), and pack headers of both syntaxes; and a demultiplexing run that collects
// every unit of every stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qx/packetyard.h"
#include "qxtest/made_files.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"

namespace pytest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The libraries registered into a registry of the test program's own, once.
class Libraries {
 public:
  static bool Ready() {
    static Libraries libs;
    return libs.ok_;
  }

 private:
  Libraries() {
    ok_ = qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH, PACKETYARD_PATH,
#ifdef FAMILY_PATH
                                     FAMILY_PATH,
#endif
#ifdef FAKE_AUDIO_CODEC_PATH
                                     FAKE_AUDIO_CODEC_PATH,
#endif
                                   }) == S_OK;
  }
  qxtest::TempRegistry registry_;
  bool ok_ = false;
};

// Media made by a shell command run in an empty folder and writing `name` there: made once per
// build tree and shared by the test processes. The command "true" names a file in a folder of
// the process's own, for a test to write.
inline fs::path Media(const std::string& name, const std::string& command) {
  if (command == "true") {
    static const qxtest::TempDir dir("packetyard-media");
    return fs::path(dir.path()) / name;
  }
  const std::string path = qxtest::MadeFile(name, command);
  return path.empty() ? fs::path() : fs::path(path);
}

// One unit handed out by ReceiveData.
struct Unit {
  Bytes data;
  bool hasTime = false;
  double time = 0, duration = 0;
  bool discontinuity = false;
  LONG frameType = 0;
  bool operator==(const Unit&) const = default;
};
using Streams = std::map<USHORT, std::vector<Unit>>;

inline Unit ToUnit(IUnknown* object) {
  Unit u;
  qxcom::ComPtr<IQXMediaData> s;
  if (FAILED(object->QueryInterface(IID_IQXMediaData, s.put_void()))) return u;
  BYTE* buffer = nullptr;
  LONG size = 0;
  s->get_Buffer(&buffer);
  s->get_DataSize(&size);
  if (buffer && size > 0) u.data.assign(buffer, buffer + size);
  VARIANT_BOOL b = VARIANT_FALSE;
  s->get_IsTimeStampExist(&b);
  u.hasTime = b != VARIANT_FALSE;
  if (u.hasTime) s->get_TimeStamp(&u.time);
  s->get_Duration(&u.duration);
  s->get_IsDiscontinuity(&b);
  u.discontinuity = b != VARIANT_FALSE;
  qxcom::ComPtr<IQXCompressedVideoFrame> v;
  if (SUCCEEDED(object->QueryInterface(IID_IQXCompressedVideoFrame, v.put_void()))) v->get_FrameType(&u.frameType);
  return u;
}

// A new sample for the bytes, or `reused` refilled (the demultiplexer keeps no hold on a sample's
// buffer once SendData returns).
inline HRESULT Send(IQXPSDemuxer* d, const uint8_t* data, size_t size, LONG* fresh, IQXMediaData* reused = nullptr) {
  qxcom::ComPtr<IQXMediaData> made;
  IQXMediaData* sample = reused;
  if (!sample) {
    if (FAILED(qxcom::CreateInstance(CLSID_CQXMediaData, &made))) return E_FAIL;
    sample = made.get();
  }
  sample->AllocateBuffer(static_cast<LONG>(size));
  BYTE* buffer = nullptr;
  sample->get_Buffer(&buffer);
  if (size) std::memcpy(buffer, data, size);
  return d->SendData(sample, fresh);
}

inline qxcom::ComPtr<IQXPSDemuxer> NewDemuxer() {
  qxcom::ComPtr<IQXPSDemuxer> d;
  qxcom::CreateInstance(CLSID_CQXPSDemuxer, &d);
  return d;
}

// Takes every ready unit of every known stream.
inline void Drain(IQXPSDemuxer* d, Streams* out) {
  LONG count = 0;
  d->get_StreamsCount(&count);
  for (LONG i = 0; i < count; ++i) {
    USHORT id = 0;
    d->StreamIDGetAt(i, &id);
    for (;;) {
      qxcom::ComPtr<IUnknown> unit;
      if (FAILED(d->ReceiveData(id, unit.put())) || !unit) break;
      (*out)[id].push_back(ToUnit(unit.get()));
    }
  }
}

// Pushes the bytes in chunks whose sizes `next` gives, taking units after every chunk, then the
// end of the data.
inline Streams Demux(const Bytes& bytes, const std::function<size_t()>& next, LONG* streamsCreated = nullptr) {
  Streams out;
  auto d = NewDemuxer();
  qxcom::ComPtr<IQXMediaData> sample;
  if (!d || FAILED(qxcom::CreateInstance(CLSID_CQXMediaData, &sample))) return out;
  LONG total = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(bytes.size() - at, std::max<size_t>(1, next()));
    LONG fresh = 0;
    Send(d.get(), bytes.data() + at, n, &fresh, sample.get());
    total += fresh;
    at += n;
    Drain(d.get(), &out);
  }
  LONG fresh = 0;
  d->SendData(nullptr, &fresh);
  total += fresh;
  Drain(d.get(), &out);
  if (streamsCreated) *streamsCreated = total;
  return out;
}
inline Streams Demux(const Bytes& bytes, size_t chunk) {
  return Demux(bytes, [chunk] { return chunk; });
}

// The concatenated bytes of a stream's units; audio units lose their 18-byte wave header.
inline Bytes Concatenate(const std::vector<Unit>& units, size_t skip = 0) {
  Bytes all;
  for (const Unit& u : units)
    if (u.data.size() >= skip) all.insert(all.end(), u.data.begin() + static_cast<ptrdiff_t>(skip), u.data.end());
  return all;
}

// ffprobe's values for one stream ("codec_name", "width", ...).
inline std::map<std::string, std::string> ProbeStream(const fs::path& path, const std::string& select) {
  std::map<std::string, std::string> values;
  std::istringstream lines(qxtest::OutputOf("ffprobe -v error -select_streams " + select +
                                  " -show_streams -of default=noprint_wrappers=1 " + qxtest::ShellQuote(path.string())));
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && !values.count(line.substr(0, eq))) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// One column of ffprobe's packet or frame listing as numbers (e.g. "packet", "pts_time").
inline std::vector<double> ProbeColumn(const fs::path& path, const std::string& select, const std::string& section,
                                       const std::string& key) {
  std::vector<double> values;
  std::istringstream lines(qxtest::OutputOf("ffprobe -v error -select_streams " + select + " -show_entries " + section + "=" +
                                  key + " -of csv=p=0 " + qxtest::ShellQuote(path.string())));
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == ',' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    values.push_back(line == "N/A" ? std::nan("") : std::atof(line.c_str()));
  }
  return values;
}

// Sorted ffprobe times (milliseconds) against ours, sorted: ffprobe may know no time for some
// frames (N/A), which must be the latest ones.
inline void ExpectSameTimes(std::vector<double> ours, std::vector<double> theirs) {
  const size_t unknown = static_cast<size_t>(std::count_if(theirs.begin(), theirs.end(), [](double t) { return std::isnan(t); }));
  theirs.erase(std::remove_if(theirs.begin(), theirs.end(), [](double t) { return std::isnan(t); }), theirs.end());
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  ASSERT_EQ(ours.size(), theirs.size() + unknown);
  for (size_t i = 0; i < theirs.size(); ++i) EXPECT_NEAR(ours[i], theirs[i] * 1000.0, 1.0) << "frame " << i;
}

// Bits written most significant first.
struct BitWriter {
  Bytes out;
  int bits = 0;
  void Put(uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) out.push_back(0);
      if ((value >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
      ++bits;
    }
  }
};

inline Bytes PackHeader(int version, uint64_t scr) {
  BitWriter w;
  w.Put(0x000001BA, 32);
  if (version == 2) {
    w.Put(1, 2), w.Put(scr >> 30, 3), w.Put(1, 1), w.Put(scr >> 15, 15), w.Put(1, 1), w.Put(scr, 15), w.Put(1, 1);
    w.Put(0, 9), w.Put(1, 1), w.Put(25200, 22), w.Put(3, 2), w.Put(31, 5), w.Put(0, 3);
  } else {
    w.Put(2, 4), w.Put(scr >> 30, 3), w.Put(1, 1), w.Put(scr >> 15, 15), w.Put(1, 1), w.Put(scr, 15), w.Put(1, 1);
    w.Put(1, 1), w.Put(25200, 22), w.Put(1, 1);
  }
  return w.out;
}

}  // namespace pytest
