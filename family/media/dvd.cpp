#include "media/dvd.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qxbytes/bytes.h"

namespace family {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The first bytes of a file (at most `limit`).
std::vector<uint8_t> ReadHead(const fs::path& path, size_t limit) {
  std::vector<uint8_t> data(limit);
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(limit));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

// The entry of `folder` whose name equals `name` in any case (DVD file systems are upper
// case, copies often lower case).
bool FindNoCase(const fs::path& folder, const std::string& name, fs::path* found) {
  std::error_code ec;
  fs::path exact = folder / name;
  if (fs::exists(exact, ec)) {
    *found = exact;
    return true;
  }
  const std::string want = Lower(name);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (Lower(it->path().filename().string()) == want) {
      *found = it->path();
      return true;
    }
  }
  return false;
}

std::string TwoDigits(int n) {
  char text[3] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), 0};
  return text;
}

// Reads title set `n` of `folder`: its VTS IFO must carry the VTS header and at least the
// first VOB must exist.
bool ReadTitleSet(const fs::path& folder, int n, DvdTitleSet* out) {
  fs::path ifo;
  if (!FindNoCase(folder, "VTS_" + TwoDigits(n) + "_0.IFO", &ifo)) return false;
  const std::vector<uint8_t> head = ReadHead(ifo, 0x400);
  if (!IsVtsIfo(head.data(), head.size())) return false;
  DvdTitleSet set;
  set.number = n;
  set.languages = ParseVtsAudioLanguages(head.data(), head.size());
  for (int part = 1; part <= 9; ++part) {
    fs::path vob;
    if (!FindNoCase(folder, "VTS_" + TwoDigits(n) + "_" + std::to_string(part) + ".VOB", &vob)) break;
    std::error_code ec;
    const auto size = fs::file_size(vob, ec);
    if (ec || size == 0) break;
    set.vobs.push_back(vob.string());
    set.sizes.push_back(static_cast<int64_t>(size));
    set.totalSize += static_cast<int64_t>(size);
  }
  if (set.vobs.empty()) return false;
  *out = std::move(set);
  return true;
}

}  // namespace

namespace {

// IFO layouts (big-endian): the identifier at the start of both kinds; in VIDEO_TS.IFO the
// region byte of the VMG category; in VTS_nn_0.IFO the audio stream count and the 8-byte
// attribute records of the titles' audio streams.
constexpr size_t kIdentifierSize = 12;
constexpr qxbytes::Field<uint8_t> kVmgRegionMask{0x23};
constexpr qxbytes::Field<uint16_t> kVtsAudioStreamCount{0x202};
constexpr size_t kVtsAudioAttributes = 0x204;
constexpr size_t kAudioAttributeSize = 8;
constexpr size_t kMaxAudioStreams = 8;
// Within one audio attribute record.
constexpr qxbytes::Field<uint8_t> kAudioCoding{0};  // bits 3-2: the language type
constexpr qxbytes::Field<uint16_t> kAudioLanguage{2};
constexpr uint8_t kLanguageTypeSpecified = 1;

bool HasIdentifier(const qxbytes::BeReader& r, const char* identifier) {
  const auto bytes = r.Bytes(0, kIdentifierSize);
  return !bytes.empty() && std::memcmp(bytes.data(), identifier, kIdentifierSize) == 0;
}

}  // namespace

bool IsVtsIfo(const uint8_t* data, size_t size) { return HasIdentifier(qxbytes::BeReader(data, size), "DVDVIDEO-VTS"); }

bool ParseVmgRegionMask(const uint8_t* data, size_t size, uint8_t* mask) {
  const qxbytes::BeReader r(data, size);
  if (!HasIdentifier(r, "DVDVIDEO-VMG") || !r.Has(kVmgRegionMask)) return false;
  *mask = r.Get(kVmgRegionMask);
  return true;
}

std::vector<uint16_t> ParseVtsAudioLanguages(const uint8_t* data, size_t size) {
  const qxbytes::BeReader r(data, size);
  if (!HasIdentifier(r, "DVDVIDEO-VTS") || !r.Has(kVtsAudioStreamCount)) return {};
  const size_t count = std::min<size_t>(r.Get(kVtsAudioStreamCount), kMaxAudioStreams);
  std::vector<uint16_t> languages;
  for (size_t i = 0; i < count; ++i) {
    const qxbytes::BeReader record = r.Sub(kVtsAudioAttributes + kAudioAttributeSize * i, kAudioAttributeSize);
    if (record.size() == 0) break;
    // Language type 1: the record carries the ISO 639 code.
    const bool specified = ((record.Get(kAudioCoding) >> 2) & 3) == kLanguageTypeSpecified;
    languages.push_back(specified ? record.Get(kAudioLanguage) : 0);
  }
  return languages;
}

bool IsDvdPath(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  if (fs::is_directory(p, ec)) {
    fs::path ifo;
    fs::path sub;
    return FindNoCase(p, "VIDEO_TS.IFO", &ifo) || (FindNoCase(p, "VIDEO_TS", &sub) && FindNoCase(sub, "VIDEO_TS.IFO", &ifo));
  }
  return Lower(p.extension().string()) == ".ifo";
}

bool FindDvdTitleSet(const std::string& path, DvdTitleSet* out) {
  std::error_code ec;
  fs::path folder(path);
  std::string name;
  if (fs::is_directory(folder, ec)) {
    fs::path sub;
    fs::path ifo;
    if (!FindNoCase(folder, "VIDEO_TS.IFO", &ifo) && FindNoCase(folder, "VIDEO_TS", &sub)) folder = sub;
  } else {
    name = Lower(folder.filename().string());
    folder = folder.parent_path();
    if (folder.empty()) folder = ".";
  }

  uint8_t region = 0;
  fs::path vmg;
  if (FindNoCase(folder, "VIDEO_TS.IFO", &vmg)) {
    const std::vector<uint8_t> head = ReadHead(vmg, 0x100);
    if (!ParseVmgRegionMask(head.data(), head.size(), &region)) region = 0;
  }

  DvdTitleSet best;
  bool found = false;
  // "vts_nn_0.ifo" names its own title set.
  if (name.size() == 12 && name.rfind("vts_", 0) == 0 && name.substr(6) == "_0.ifo" && std::isdigit(name[4]) &&
      std::isdigit(name[5])) {
    found = ReadTitleSet(folder, (name[4] - '0') * 10 + (name[5] - '0'), &best);
  } else {
    for (int n = 1; n <= 99; ++n) {
      DvdTitleSet set;
      if (ReadTitleSet(folder, n, &set) && (!found || set.totalSize > best.totalSize)) {
        best = std::move(set);
        found = true;
      }
    }
  }
  if (!found) return false;
  best.regionMask = region;
  *out = std::move(best);
  return true;
}

int DvdAudioStreamNumber(int streamId) {
  if (streamId >= 0x80 && streamId <= 0xAF) return streamId & 7;  // AC-3, DTS, LPCM sub-streams
  if (streamId >= 0x1C0 && streamId <= 0x1C7) return streamId - 0x1C0;  // MPEG audio
  if (streamId >= 0xC0 && streamId <= 0xC7) return streamId - 0xC0;
  return -1;
}

}  // namespace family
