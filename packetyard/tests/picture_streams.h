#pragma once
// Video streams of the kinds beyond progressive frames, shared by the multiplexer's picture
// sweep and the demultiplexer's: MPEG-2 interlaced frame pictures (ffmpeg's -flags +ilme+ildct,
// top or bottom field first), field pictures (each frame two field pictures, written here from
// ISO/IEC 13818-2 since ffmpeg's encoder makes none: intra fields of flat macroblocks), 3:2
// pull-down (ffmpeg's 23.976 Hz progressive stream made 29.97 Hz with repeat_first_field set on
// every other frame, as film is put on NTSC discs: the picture coding extensions rewritten
// here), and MPEG-4 Part 2 video with and without B-VOPs. Each is cut into one sample per
// picture (a field pair as one) with the time the picture is shown.
#include <algorithm>
#include <cstdlib>

#include "mux_test_support.h"

namespace pytest {
namespace pictures {

enum class Make { kInterlacedTop, kInterlacedBottom, kFieldPairs, kFieldPairsBottom, kFieldPairsIpb, kPullDown, kMpeg4, kMpeg4B };

struct Kind {
  const char* name;
  Make make;
};

inline const Kind kKinds[] = {
    {"m2v_interlaced_tff", Make::kInterlacedTop},        {"m2v_interlaced_bff", Make::kInterlacedBottom},
    {"m2v_field_pictures", Make::kFieldPairs},           {"m2v_field_pictures_bff", Make::kFieldPairsBottom},
    {"m2v_field_pictures_ipb", Make::kFieldPairsIpb},    {"m2v_pulldown", Make::kPullDown},
    {"m4v", Make::kMpeg4},                               {"m4v_bframes", Make::kMpeg4B},
};

inline bool Mpeg4(const Kind& k) { return k.make == Make::kMpeg4 || k.make == Make::kMpeg4B; }
inline bool FieldPictures(const Kind& k) { return k.make == Make::kFieldPairs || k.make == Make::kFieldPairsBottom || k.make == Make::kFieldPairsIpb; }

inline bool StartCodeAt(const Bytes& b, size_t i, uint8_t code) { return i + 3 < b.size() && !b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == code; }

// ---- field pictures from ISO/IEC 13818-2 ----------------------------------------------------
// 176x144 at 25 Hz, interlaced; every frame two field pictures, top first or bottom first.
// Intra fields have flat macroblocks (each block a DC difference of size 0 and an end of block);
// P and B fields predict every macroblock forward with a zero field vector from the field
// `select` (0 top, 1 bottom) and code no difference.
inline Bytes FieldPicture(int temporalReference, int structure, int type = 1, int select = 0) {
  BitWriter w;
  w.Put(0x00000100, 32);
  w.Put(static_cast<uint64_t>(temporalReference), 10), w.Put(static_cast<uint64_t>(type), 3), w.Put(0xFFFF, 16);
  if (type >= 2) w.Put(0, 1), w.Put(7, 3);  // full_pel_forward_vector, forward_f_code
  if (type == 3) w.Put(0, 1), w.Put(7, 3);  // the backward ones
  w.Put(0, 1);
  while (w.bits % 8) w.Put(0, 1);
  // Picture coding extension: f_codes (1 where a direction is used, else 15), intra_dc_precision
  // 8 bits, the structure, then all 0.
  w.Put(0x000001B5, 32), w.Put(8, 4), w.Put(type == 1 ? 0xFFFF : type == 2 ? 0x11FF : 0x1111, 16), w.Put(0, 2);
  w.Put(static_cast<uint64_t>(structure), 2), w.Put(0, 10);
  while (w.bits % 8) w.Put(0, 1);
  // A field of 176x72: 5 rows of 11 macroblocks (the coded height is a multiple of 32).
  for (int row = 0; row < 5; ++row) {
    w.Put(0x00000100 + static_cast<uint64_t>(row + 1), 32);
    w.Put(8, 5), w.Put(0, 1);  // quantiser_scale_code, extra_bit_slice
    for (int mb = 0; mb < 11; ++mb) {
      w.Put(1, 1);  // macroblock_address_increment 1
      if (type == 1) {
        w.Put(1, 1);  // macroblock_type: intra
        for (int block = 0; block < 4; ++block) w.Put(0b100, 3), w.Put(0b10, 2);  // luminance DC size 0, EOB
        for (int block = 0; block < 2; ++block) w.Put(0b00, 2), w.Put(0b10, 2);   // chrominance DC size 0, EOB
      } else {
        if (type == 2) w.Put(0b001, 3);  // motion forward, not coded
        else w.Put(0b0010, 4);           // the same in a B picture
        // field_motion_type: field prediction; motion_vertical_field_select; motion codes 0, 0.
        w.Put(0b01, 2), w.Put(static_cast<uint64_t>(select), 1), w.Put(1, 1), w.Put(1, 1);
      }
    }
    while (w.bits % 8) w.Put(0, 1);
  }
  return w.out;
}

// Field pairs in groups of 12 frames. Intra only: every field intra. Otherwise the groups are
// coded I P B B P B B ..., each group's first frame an intra field and a P field predicted from
// it, P and B frames two P or B fields.
inline EsInput FieldPairs(bool bottomFirst, bool predicted = false) {
  EsInput in;
  in.id = 0xE000;
  // Display indices in stream order, with each frame's type.
  std::vector<std::pair<int, int>> order;
  for (int g = 0; g < 50; g += 12) {
    const int n = std::min(12, 50 - g);
    if (!predicted) {
      for (int i = 0; i < n; ++i) order.push_back({g + i, 1});
      continue;
    }
    order.push_back({g, 1});
    for (int previous = 0; previous < n - 1;) {
      const int next = std::min(previous + 3, n - 1);
      order.push_back({g + next, 2});
      for (int b = previous + 1; b < next; ++b) order.push_back({g + b, 3});
      previous = next;
    }
  }
  const int firstStructure = bottomFirst ? 2 : 1, secondStructure = bottomFirst ? 1 : 2;
  for (const auto& [frame, type] : order) {
    EsSample s;
    if (frame % 12 == 0) {
      BitWriter w;
      w.Put(0x000001B3, 32), w.Put(176, 12), w.Put(144, 12), w.Put(2, 4), w.Put(3, 4);
      w.Put(2500, 18), w.Put(1, 1), w.Put(112, 10), w.Put(0, 1), w.Put(0, 1), w.Put(0, 1);
      // Sequence extension: main profile at main level, interlaced, 4:2:0.
      w.Put(0x000001B5, 32), w.Put(1, 4), w.Put(0x48, 8), w.Put(0, 1), w.Put(1, 2), w.Put(0, 2), w.Put(0, 2);
      w.Put(0, 12), w.Put(1, 1), w.Put(0, 8), w.Put(0, 1), w.Put(0, 2), w.Put(0, 5);
      // Closed group of pictures at the frame's time code.
      w.Put(0x000001B8, 32), w.Put(0, 1), w.Put(0, 5), w.Put(0, 6), w.Put(1, 1), w.Put(static_cast<uint64_t>(frame / 25), 6);
      w.Put(static_cast<uint64_t>(frame % 25), 6), w.Put(1, 1), w.Put(0, 1), w.Put(0, 5);
      s.data = w.out;
    }
    const int tr = frame % 12;
    // The P field of an intra frame is predicted from the frame's first field.
    const Bytes first = FieldPicture(tr, firstStructure, type, 0),
                second = FieldPicture(tr, secondStructure, predicted && type == 1 ? 2 : type, firstStructure - 1);
    s.data.insert(s.data.end(), first.begin(), first.end());
    s.data.insert(s.data.end(), second.begin(), second.end());
    s.time = frame * 40.0;
    s.frameType = type;
    in.samples.push_back(std::move(s));
  }
  for (const EsSample& s : in.samples) in.all.insert(in.all.end(), s.data.begin(), s.data.end());
  return in;
}

// ---- 3:2 pull-down ---------------------------------------------------------------------------
// Display frame d of a 23.976 Hz film shown at 29.97 Hz: frames 0 and 2 of every four last three
// fields (top first, then bottom first), 1 and 3 two; a field is 1501.5 ticks.
inline double PullDownTicks(int64_t d) {
  static const double kIn[4] = {0, 4504.5, 7507.5, 12012};
  return static_cast<double>(d / 4) * 15015.0 + kIn[d % 4];
}

inline bool MakePullDown(EsInput* in) {
  int64_t decoded = 0, groupStart = 0;
  for (EsSample& s : in->samples) {
    Bytes& b = s.data;
    int64_t display = -1;
    for (size_t i = 0; i + 8 < b.size(); ++i) {
      if (StartCodeAt(b, i, 0xB3)) b[i + 7] = static_cast<uint8_t>((b[i + 7] & 0xF0) | 4);  // 30000/1001
      if (StartCodeAt(b, i, 0xB8)) groupStart = decoded;
      if (StartCodeAt(b, i, 0x00)) display = groupStart + ((b[i + 4] << 2) | (b[i + 5] >> 6));
      if (StartCodeAt(b, i, 0xB5) && (b[i + 4] >> 4) == 1) b[i + 5] &= static_cast<uint8_t>(~0x08);  // progressive_sequence 0
      if (StartCodeAt(b, i, 0xB5) && (b[i + 4] >> 4) == 8) {
        if (display < 0) return false;
        const int phase = static_cast<int>(display % 4);
        // top_field_first, repeat_first_field; progressive_frame stays 1.
        uint8_t& flags = b[i + 7];
        flags = static_cast<uint8_t>((flags & ~0x82) | (phase == 0 || phase == 3 ? 0x80 : 0) | (phase % 2 == 0 ? 0x02 : 0));
        if (!(b[i + 8] & 0x80)) return false;
        s.time = PullDownTicks(display) / 90.0;
        break;
      }
    }
    if (display < 0) return false;
    ++decoded;
  }
  in->all.clear();
  for (const EsSample& s : in->samples) in->all.insert(in->all.end(), s.data.begin(), s.data.end());
  return true;
}

// ---- MPEG-4 ------------------------------------------------------------------------------------
inline bool CutMpeg4(const fs::path& path, EsInput* in) {
  in->all = ReadFile(path);
  std::istringstream lines(qxtest::OutputAboutFile(
      path.string(), "ffprobe -v error -show_entries packet=pts_time,size,flags -of csv=p=0 " + qxtest::ShellQuote(path.string())));
  std::string line;
  size_t at = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string pts, size, flags;
    std::getline(f, pts, ',');
    std::getline(f, size, ',');
    std::getline(f, flags, ',');
    const size_t n = static_cast<size_t>(std::atol(size.c_str()));
    if (n == 0 || at + n > in->all.size() || pts == "N/A") return false;
    EsSample s;
    s.data.assign(in->all.begin() + static_cast<ptrdiff_t>(at), in->all.begin() + static_cast<ptrdiff_t>(at + n));
    s.time = std::atof(pts.c_str()) * 1000.0;
    s.frameType = flags.find('K') != std::string::npos ? 1 : 2;
    at += n;
    in->samples.push_back(std::move(s));
  }
  return at == in->all.size() && !in->samples.empty();
}

inline const EsInput& Pictures(size_t k) {
  static std::map<size_t, EsInput> made;
  auto it = made.find(k);
  if (it != made.end()) return it->second;
  const Kind& kind = kKinds[k];
  EsInput in;
  in.id = 0xE000;
  const std::string file = std::string("psweep_") + kind.name + (Mpeg4(kind) ? ".m4v" : ".m2v");
  const std::string source = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=";
  bool ok = true;
  switch (kind.make) {
    case Make::kInterlacedTop:
    case Make::kInterlacedBottom: {
      const fs::path path = Media(file, source + "25:duration=2 -c:v mpeg2video -flags +ilme+ildct -top " +
                                            (kind.make == Make::kInterlacedTop ? "1" : "0") + " -b:v 1M -g 12 -bf 2 -f mpeg2video " + file);
      ok = !path.empty() && CutByFfprobe(path, &in, true, true);
      break;
    }
    case Make::kFieldPairs:
    case Make::kFieldPairsBottom:
    case Make::kFieldPairsIpb: {
      // ffmpeg decodes the fields into 50 frames without a complaint.
      in = FieldPairs(kind.make == Make::kFieldPairsBottom, kind.make == Make::kFieldPairsIpb);
      const fs::path path = Media(file, "true");
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(in.all.data()), static_cast<std::streamsize>(in.all.size()));
      const std::string q = qxtest::ShellQuote(path.string());
      ok = qxtest::OutputOf("ffmpeg -v error -nostdin -i " + q + " -f null - 2>&1 | cat").empty() &&
           std::atoi(qxtest::OutputOf("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + q).c_str()) == 50;
      break;
    }
    case Make::kPullDown: {
      const fs::path path = Media(file, source + "24000/1001:duration=2 -c:v mpeg2video -b:v 1M -g 12 -bf 2 -f mpeg2video " + file);
      ok = !path.empty() && CutByFfprobe(path, &in, true, true) && MakePullDown(&in);
      break;
    }
    case Make::kMpeg4:
    case Make::kMpeg4B: {
      const fs::path path = Media(file, source + "25:duration=2 -c:v mpeg4 -b:v 1M -g 12 " +
                                            (kind.make == Make::kMpeg4B ? "-bf 2 " : "-bf 0 ") + "-f m4v " + file);
      ok = !path.empty() && CutMpeg4(path, &in);
      in.extType = 1;
      break;
    }
  }
  if (!ok) in.samples.clear();
  return made.emplace(k, std::move(in)).first->second;
}

}  // namespace pictures
}  // namespace pytest
