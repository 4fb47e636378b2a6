#pragma once
// The system target decoder of ISO/IEC 13818-1 (the P-STD of 2.5.2, with 11172-1's STD for
// MPEG-1 packs) over a walked program stream: each pack's bytes arrive one after another at its
// mux rate from the time its SCR gives to the byte that ends the SCR field, each stream's payload
// bytes enter that stream's buffer as they arrive, and each access unit leaves it whole at its
// decoding time (the DTS, the PTS when there is none). A stream is sound when its buffer never
// holds more than its size and every byte of every unit has arrived by the unit's decoding time.
// The clock too: the SCR never runs backwards and a pack has wholly arrived, at its own mux rate,
// by the time the next one begins.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pack_walker.h"

namespace pytest {

// One stream's access units: where each ends in the stream's reassembled payload, in order.
// Their decoding times come from the time stamps of the packets in which they begin; a unit
// that begins in no stamped packet is decoded `period` ticks (90 kHz) after the one before it,
// as a decoder counts on from the last stamp (0 for a stream whose units are each stamped, such
// as sub-pictures: an unstamped one is then decoded with the one before it).
struct StdStream {
  uint16_t key = 0;
  std::vector<size_t> ends;
  double period = 0;
  int64_t buffer = 0;  // bytes; 0: the size the stream's PES headers give, else its default
};

// The bytes a stream's packets carry beyond the payload the walk reassembles, which enter the
// buffer too: the sub-stream number of private stream 1 and the headers after it.
inline size_t PrivateHeaderBytes(uint16_t key) {
  if ((key >> 8) != 0xBD) return 0;
  const uint8_t sub = static_cast<uint8_t>(key);
  return sub >= 0x80 && sub <= 0x8F ? 4 : sub >= 0xA0 && sub <= 0xA7 ? 7 : 1;
}

// The vbv_buffer_size of the first MPEG-1/2 sequence header in a video payload (with the
// MPEG-2 sequence extension's high bits), in bytes; 0 when there is none, or when an MPEG-4
// visual object sequence or video object layer comes first (MPEG-4's group-of-VOPs header
// shares the sequence header's start code).
inline int64_t VbvBytes(const std::vector<uint8_t>& v) {
  for (size_t i = 0; i + 12 <= v.size(); ++i) {
    if (v[i] || v[i + 1] || v[i + 2] != 1) continue;
    if (v[i + 3] == 0xB0 || (v[i + 3] >= 0x20 && v[i + 3] <= 0x2F)) return 0;
    if (v[i + 3] != 0xB3) continue;
    int64_t size = (int64_t{v[i + 10]} & 0x1F) << 5 | v[i + 11] >> 3;
    // The sequence extension follows the header (and its matrices) at the next start code; its
    // vbv_buffer_size_extension is the fifth byte after the start code.
    for (size_t j = i + 12; j + 10 <= v.size(); ++j)
      if (!v[j] && !v[j + 1] && v[j + 2] == 1) {
        if (v[j + 3] == 0xB5 && (v[j + 4] >> 4) == 1) size |= int64_t{v[j + 8]} << 10;
        break;
      }
    return size * 2048;
  }
  return 0;
}

// The buffer sizes a decoder assumes when the stream says none: the video's own VBV size, else
// the MPEG-2 main-level VBV of 224 KiB; 4 KiB for MPEG audio, AC-3, DTS and LPCM, 58 KiB for
// sub-pictures.
inline int64_t DefaultBuffer(const StrictWalk& w, uint16_t key) {
  const uint8_t id = static_cast<uint8_t>(key >> 8);
  if (id >= 0xE0 && id <= 0xEF) {
    const auto p = w.payload.find(key);
    const int64_t vbv = p == w.payload.end() ? 0 : VbvBytes(p->second);
    return vbv > 0 ? vbv : 224 * 1024;
  }
  if (id == 0xBD && (key & 0xE0) == 0x20) return 58 * 1024;
  return 4 * 1024;
}

// The decoding time of each unit, 90 kHz (-1 where no stamp comes before it or after it).
inline std::vector<int64_t> UnitDecodeTimes(const StrictWalk& w, const StdStream& s) {
  std::vector<int64_t> decode(s.ends.size(), -1);
  const auto it = w.packets.find(s.key);
  if (it == w.packets.end()) return decode;
  size_t u = 0;
  for (const StrictWalk::Packet& k : it->second) {
    if (k.pts < 0) continue;
    // The first unit that begins in this packet.
    while (u < s.ends.size() && (u ? s.ends[u - 1] : 0) < k.at) ++u;
    if (u < s.ends.size() && (u ? s.ends[u - 1] : 0) < k.at + k.size) decode[u] = k.Decode();
  }
  int64_t last = -1;
  size_t lastAt = 0;
  for (size_t v = 0; v < decode.size(); ++v) {
    if (decode[v] >= 0) last = decode[v], lastAt = v;
    else if (last >= 0) decode[v] = last + static_cast<int64_t>(s.period * static_cast<double>(v - lastAt) + 0.5);
  }
  // Units before the first stamp: counted back from it.
  const auto first = std::find_if(decode.begin(), decode.end(), [](int64_t t) { return t >= 0; });
  if (first != decode.end())
    for (size_t v = static_cast<size_t>(first - decode.begin()); v-- > 0;)
      decode[v] = *first - static_cast<int64_t>(s.period * static_cast<double>(static_cast<size_t>(first - decode.begin()) - v) + 0.5);
  return decode;
}

// Checks the clock and every stream's buffer; the first fault found, empty when all is sound.
inline std::string CheckDecoderBuffers(const StrictWalk& w, const std::vector<StdStream>& streams) {
  const size_t sector = w.packs ? 2048 : 0;
  for (size_t p = 0; p < w.scr.size(); ++p) {
    if (w.muxRate[p] <= 0) return "pack " + std::to_string(p) + " has no mux rate";
    if (p + 1 < w.scr.size()) {
      if (w.scr[p + 1] < w.scr[p]) return "SCR runs backwards at pack " + std::to_string(p + 1);
      // The pack's last byte, at its own rate, arrives before the next pack's SCR byte.
      const int64_t done = w.scr[p] + (static_cast<int64_t>(sector) - 8) * 27000000 / w.muxRate[p];
      const int64_t next = w.scr[p + 1] - 8 * 27000000 / w.muxRate[p + 1];
      if (done > next)
        return "pack " + std::to_string(p) + " still arrives at " + std::to_string(done) + " when pack " + std::to_string(p + 1) +
               " begins at " + std::to_string(next) + " (27 MHz)";
    }
  }
  // Byte i of pack p arrives at scr + (i - 8) / rate (the SCR names the byte that ends its base).
  auto arrival = [&](size_t pack, size_t inPack) {
    return w.scr[pack] + (static_cast<int64_t>(inPack) - 8) * 27000000 / w.muxRate[pack];
  };
  for (const StdStream& s : streams) {
    const std::string name = "stream " + [&] {
      char b[8];
      std::snprintf(b, sizeof b, "%04X", s.key);
      return std::string(b);
    }();
    const auto it = w.packets.find(s.key);
    if (it == w.packets.end() || s.ends.empty()) continue;
    const std::vector<StrictWalk::Packet>& list = it->second;
    int64_t size = s.buffer;
    if (size <= 0) {
      const auto b = w.bufferSize.find(s.key);
      size = b != w.bufferSize.end() ? b->second : DefaultBuffer(w, s.key);
    }
    const std::vector<int64_t> decode = UnitDecodeTimes(w, s);
    const size_t header = PrivateHeaderBytes(s.key);
    // Each packet's bytes (header bytes first) arrive from `from` to `to`; `before` in the
    // buffer from the packets before it, counting their header bytes.
    struct Span {
      int64_t from, to;
      size_t at, size, before;
    };
    std::vector<Span> spans;
    size_t counted = 0;
    for (const StrictWalk::Packet& k : list) {
      const size_t start = k.inPack - header;
      spans.push_back({arrival(k.pack, start), arrival(k.pack, k.inPack + k.size - 1), k.at, k.size + header, counted});
      counted += k.size + header;
    }
    // Bytes arrived by time t (27 MHz), and the header bytes of the units removed.
    auto arrivedBy = [&](int64_t t) -> size_t {
      const auto after = std::upper_bound(spans.begin(), spans.end(), t, [](int64_t v, const Span& x) { return v < x.from; });
      if (after == spans.begin()) return 0;
      const Span& x = *(after - 1);
      if (t >= x.to) return x.before + x.size;
      const int64_t rate = x.to > x.from ? (x.to - x.from) : 1;
      return x.before + static_cast<size_t>(static_cast<int64_t>(x.size - 1) * (t - x.from) / rate) + 1;
    };
    // A removed unit takes its payload bytes and the header bytes of the packets it began in.
    auto removedBytes = [&](size_t units) -> size_t {
      if (units == 0) return 0;
      const size_t end = s.ends[units - 1];
      // The headers of the packets that begin before its end.
      const size_t packets = static_cast<size_t>(
          std::lower_bound(spans.begin(), spans.end(), end, [](const Span& x, size_t v) { return x.at < v; }) - spans.begin());
      return end + packets * header;
    };
    size_t removed = 0;  // units gone
    for (size_t u = 0; u < s.ends.size(); ++u) {
      if (decode[u] < 0) continue;
      const int64_t t = decode[u] * 300;
      // Underflow: the unit's last byte is in the buffer by its decoding time.
      const size_t last = s.ends[u] - 1;
      const auto k = std::upper_bound(spans.begin(), spans.end(), last, [](size_t v, const Span& x) { return v < x.at; }) - 1;
      if (k < spans.begin() || last >= k->at + k->size - header) break;  // the rest never came
      const size_t packet = static_cast<size_t>(k - spans.begin());
      const int64_t in = arrival(list[packet].pack, list[packet].inPack + (last - k->at));
      if (in > t)
        return name + " unit " + std::to_string(u) + " of " + std::to_string(s.ends.size()) + " underflows: its last byte arrives at " +
               std::to_string(in) + ", decoded at " + std::to_string(t) + " (27 MHz; pack " + std::to_string(list[packet].pack) +
               " at " + std::to_string(list[packet].scr) + ", " + std::to_string(w.muxRate[list[packet].pack]) + " bytes/s)";
      // Overflow: just before the unit leaves, what arrived less what left already.
      while (removed < u && decode[removed] * 300 < t) ++removed;
      const int64_t held = static_cast<int64_t>(arrivedBy(t)) - static_cast<int64_t>(removedBytes(removed));
      if (held > size)
        return name + " overflows before unit " + std::to_string(u) + " leaves: " + std::to_string(held) + " bytes held in " +
               std::to_string(size);
    }
    // And when each packet's last byte has come in.
    removed = 0;
    for (const Span& x : spans) {
      while (removed < s.ends.size() && decode[removed] >= 0 && decode[removed] * 300 <= x.to) ++removed;
      const int64_t held = static_cast<int64_t>(x.before + x.size) - static_cast<int64_t>(removedBytes(removed));
      if (held > size)
        return name + " overflows as the packet at " + std::to_string(x.at) + " arrives: " + std::to_string(held) + " bytes held in " +
               std::to_string(size);
    }
  }
  return "";
}

}  // namespace pytest
