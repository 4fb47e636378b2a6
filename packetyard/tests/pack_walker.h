#pragma once
// A strict walk over the packs of a program stream, written from ISO/IEC 13818-1 (MPEG-2
// program streams, 2.5.3) and ISO/IEC 11172-1 (MPEG-1 system streams, 2.4.3), independent of the
// multiplexer's writers. Every pack must be exactly one sector of: a pack header (with its
// stuffing), an optional system header, then whole packets one after another, and nothing
// else, save the program end code as the last four bytes and the zero bytes some presets end
// their audio and system packs with. Between packets no byte may stand that starts no packet.
// The walk also reassembles every stream's payload, so that what it read can be compared with
// what went in, and notes every packet's time stamps with its pack's SCR, so that the arrival
// of each packet can be held against its decoding time (13818-1, 2.5.2: every byte of an access
// unit is in the buffer by its decoding time, which is the DTS, or the PTS when there is none).
#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pytest {

struct StrictWalk {
  std::string error;  // the first fault found, with its pack; empty when every pack is sound
  size_t packs = 0;
  // Per pack: the bytes that carry nothing (pack stuffing, PES header stuffing beyond what the
  // header itself needs, padding packets whole) and the stream of its first PES packet (0 none).
  std::vector<size_t> slack;
  std::vector<uint16_t> firstStream;
  std::vector<int64_t> scr;  // per pack, 27 MHz
  std::vector<int64_t> muxRate;  // per pack, bytes per second
  // PES payloads per stream: stream_id << 8, or for private stream 1 0xBD00 | sub-stream id,
  // with the sub-stream header of AC-3, DTS and LPCM taken off.
  std::map<uint16_t, std::vector<uint8_t>> payload;
  // Every PES packet of each stream, keyed as `payload`: where its payload lies in the stream's
  // reassembled bytes, its PTS and DTS (-1 none), and the pack it travels in with that pack's SCR.
  struct Packet {
    size_t at = 0, size = 0;
    int64_t pts = -1, dts = -1;
    uint16_t stream = 0;
    size_t pack = 0;
    int64_t scr = 0;  // 27 MHz
    size_t inPack = 0;  // where its payload begins in its pack
    // The decoding time of its first access unit (the DTS, else the PTS), 90 kHz.
    int64_t Decode() const { return dts >= 0 ? dts : pts; }
    // How far its pack arrives after that time, 27 MHz (0 or below: in time).
    int64_t Lateness() const { return scr - Decode() * 300; }
  };
  std::map<uint16_t, std::vector<Packet>> packets;
  // The P-STD buffer size in bytes each stream's PES headers give (the first one found).
  std::map<uint16_t, int64_t> bufferSize;
  bool endCode = false;
  // The packets that carry a time stamp, in the order of the output.
  std::vector<Packet> Stamped() const {
    std::vector<Packet> stamped;
    for (const auto& [key, list] : packets)
      for (const Packet& k : list)
        if (k.pts >= 0) stamped.push_back(k);
    std::stable_sort(stamped.begin(), stamped.end(), [](const Packet& a, const Packet& b) { return a.pack < b.pack; });
    return stamped;
  }
  // Those that arrive after their decoding time.
  std::vector<Packet> Late() const {
    std::vector<Packet> late = Stamped();
    late.erase(std::remove_if(late.begin(), late.end(), [](const Packet& k) { return k.Lateness() <= 0; }), late.end());
    return late;
  }
};

// One access unit of a stream (bytes [start, end) of its reassembled payload, decoding time
// `decode` at 90 kHz) and the pack its last byte travels in.
struct UnitArrival {
  size_t unit = 0;
  size_t pack = 0;
  int64_t scr = 0;     // 27 MHz
  int64_t decode = 0;  // 90 kHz
  // How far the pack with its last byte arrives after the unit's decoding time, 27 MHz.
  int64_t Lateness() const { return scr - decode * 300; }
};

// Where each unit of a stream ends up: `ends` are the units' end offsets in the stream's payload
// (in order), `decode` their decoding times. Units whose bytes the walk did not find are left out.
inline std::vector<UnitArrival> Arrivals(const StrictWalk& w, uint16_t key, const std::vector<size_t>& ends,
                                         const std::vector<int64_t>& decode) {
  std::vector<UnitArrival> out;
  const auto it = w.packets.find(key);
  if (it == w.packets.end()) return out;
  const auto& list = it->second;
  size_t k = 0;
  for (size_t u = 0; u < ends.size() && u < decode.size(); ++u) {
    if (ends[u] == 0) continue;
    const size_t last = ends[u] - 1;
    while (k < list.size() && list[k].at + list[k].size <= last) ++k;
    if (k == list.size()) break;
    if (list[k].at > last) continue;
    out.push_back({u, list[k].pack, list[k].scr, decode[u]});
  }
  return out;
}

// The most a stream's decoder buffer holds, in bytes, when each packet's payload enters it at its
// pack's SCR and each unit leaves it whole at its decoding time (the P-STD of 13818-1, 2.5.2, with
// the bytes of a pack taken in at once: the real buffer fills more slowly and holds no more).
inline int64_t MostHeld(const StrictWalk& w, uint16_t key, const std::vector<size_t>& ends,
                        const std::vector<int64_t>& decode) {
  const auto it = w.packets.find(key);
  if (it == w.packets.end()) return 0;
  int64_t most = 0;
  size_t arrived = 0, decoded = 0, u = 0;
  for (const StrictWalk::Packet& k : it->second) {
    arrived = k.at + k.size;
    while (u < ends.size() && u < decode.size() && decode[u] * 300 <= k.scr) decoded = ends[u++];
    most = std::max<int64_t>(most, static_cast<int64_t>(arrived > decoded ? arrived - decoded : 0));
  }
  return most;
}

// ---- the least lateness any order of the packs allows --------------------------------------------
// In the P-STD each stream's buffer gives up a unit's bytes at its decoding time whatever the order
// of the packs, so once a stream is cut into packets each packet has a first pack slot in which it
// fits the buffer (its release: the bytes before it leave at their units' decoding times) and a
// time by which it must arrive (the decoding time of the first unit whose last byte it carries, or
// the one its time stamp gives). The packs go one per slot at the mux rate. For jobs of one slot
// with release slots, taking in each slot the released job with the earliest deadline gives the
// least largest lateness any order gives (1|r_j,p_j=1|Lmax), and so meets every deadline whenever
// some order does: with each stream's deadlines moved by how late it may be, the run decides
// whether any schedule of these packets keeps every stream within its allowance.

// One stream for the bound: its units, its buffer and the packets it is cut into.
struct BoundStream {
  int64_t buffer = 0;           // P-STD buffer size, bytes
  std::vector<size_t> ends;     // the units' end offsets in the stream's bytes, in decoding order
  std::vector<int64_t> decode;  // their decoding times, 90 kHz
  // Each packet's payload bytes (0: a pack with none of the stream's bytes that goes in its
  // order, as a navigation pack before its group) and the decoding time its time stamp gives
  // (90 kHz; -1 none).
  std::vector<size_t> packets;
  std::vector<int64_t> stamps;
  int64_t allowance = 0;  // 27 MHz: how late its units and stamped packets may arrive
  // The start gate of a program stream: a packet marked in `gated` (one that opens a group or an
  // audio frame) goes no further than `gate` (27 MHz) ahead of the decoding time of the unit its
  // first byte belongs to; 0: no gate.
  int64_t gate = 0;
  std::vector<bool> gated;
};

// How late a stream's units (and stamped packets) arrive in a schedule, 27 MHz.
struct BoundLateness {
  size_t late = 0;
  int64_t worst = 0;  // 0 when none is late
  size_t stampedLate = 0;
  int64_t stampedWorst = 0;
  bool Within(int64_t allowance) const { return worst <= allowance && stampedWorst <= allowance; }
};

namespace bound {

inline int64_t CeilSlots(int64_t ticks, int64_t slot) { return ticks <= 0 ? 0 : (ticks + slot - 1) / slot; }

// The decoding time by which the first m units have all left the buffer, 27 MHz.
inline std::vector<int64_t> RemovedBy(const BoundStream& s) {
  std::vector<int64_t> by(s.decode.size(), INT64_MIN);
  int64_t latest = INT64_MIN;
  for (size_t u = 0; u < s.decode.size(); ++u) by[u] = latest = std::max(latest, s.decode[u] * 300);
  return by;
}

inline void Count(BoundLateness* r, int64_t lateness, bool stamped) {
  if (lateness <= 0) return;
  if (stamped) ++r->stampedLate, r->stampedWorst = std::max(r->stampedWorst, lateness);
  else ++r->late, r->worst = std::max(r->worst, lateness);
}

}  // namespace bound

// Earliest deadline first over each stream's packets, from pack slot 0 at `t0` (27 MHz), one slot
// every `slot` ticks; how late each stream's units and stamped packets arrive.
inline std::vector<BoundLateness> EdfOverPackets(const std::vector<BoundStream>& streams, int64_t t0, int64_t slot) {
  const size_t n = streams.size();
  std::vector<std::vector<int64_t>> release(n), key(n), at(n);
  for (size_t k = 0; k < n; ++k) {
    const BoundStream& s = streams[k];
    const std::vector<int64_t> removedBy = bound::RemovedBy(s);
    const size_t count = s.packets.size();
    release[k].resize(count);
    key[k].assign(count, INT64_MAX);
    at[k].assign(count, 0);
    size_t end = 0, m = 0, u = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t start = end;
      end += s.packets[i];
      // The first m units gone, the packet's bytes fit (a packet larger than the buffer: alone).
      const int64_t room = std::max<int64_t>(s.buffer, static_cast<int64_t>(s.packets[i]));
      while (m < s.ends.size() && static_cast<int64_t>(end) - (m ? static_cast<int64_t>(s.ends[m - 1]) : 0) > room) ++m;
      const int64_t free = m ? removedBy[m - 1] : INT64_MIN;
      int64_t r = free == INT64_MIN ? 0 : bound::CeilSlots(free - t0, slot);
      if (i) r = std::max(r, release[k][i - 1] + 1);
      while (u < s.ends.size() && s.ends[u] <= start) ++u;
      if (s.gate > 0 && i < s.gated.size() && s.gated[i] && u < s.ends.size())
        r = std::max(r, bound::CeilSlots(s.decode[u] * 300 - s.gate - t0, slot));
      release[k][i] = r;
      int64_t due = i < s.stamps.size() && s.stamps[i] >= 0 ? s.stamps[i] * 300 : INT64_MAX;
      for (size_t v = u; v < s.ends.size() && s.ends[v] <= end; ++v)
        if (s.ends[v] > start) due = std::min(due, s.decode[v] * 300);
      key[k][i] = due == INT64_MAX ? INT64_MAX : due + s.allowance;
    }
    // A packet goes a slot before the next one of its stream at the latest.
    for (size_t i = count; i-- > 1;)
      if (key[k][i] != INT64_MAX) key[k][i - 1] = std::min(key[k][i - 1], key[k][i] - slot);
  }
  std::vector<size_t> head(n, 0);
  for (int64_t k = 0;;) {
    size_t best = n;
    int64_t next = INT64_MAX;
    for (size_t s = 0; s < n; ++s) {
      if (head[s] == release[s].size()) continue;
      const size_t i = head[s];
      if (release[s][i] > k) next = std::min(next, release[s][i]);
      else if (best == n || key[s][i] < key[best][head[best]]) best = s;
    }
    if (best == n) {
      if (next == INT64_MAX) break;
      k = next;
      continue;
    }
    at[best][head[best]++] = t0 + k++ * slot;
  }
  std::vector<BoundLateness> out(n);
  for (size_t k = 0; k < n; ++k) {
    const BoundStream& s = streams[k];
    size_t end = 0, u = 0;
    for (size_t i = 0; i < s.packets.size(); ++i) {
      end += s.packets[i];
      if (i < s.stamps.size() && s.stamps[i] >= 0) bound::Count(&out[k], at[k][i] - s.stamps[i] * 300, true);
      for (; u < s.ends.size() && s.ends[u] <= end; ++u) bound::Count(&out[k], at[k][i] - s.decode[u] * 300, false);
    }
  }
  return out;
}

// The same bound with the packets cut as finely as wished: each pack slot carries up to `perPack`
// bytes of any streams, each byte going once it fits its buffer, the earliest deadlines first
// (unit jobs on perPack machines with release slots: earliest deadline first is still optimal).
// Packs of no stream bytes (navigation packs) are left out; the result bounds every packetisation
// whose packs carry at most perPack bytes.
inline std::vector<BoundLateness> EdfOverBytes(const std::vector<BoundStream>& streams, int64_t t0, int64_t slot, size_t perPack) {
  const size_t n = streams.size();
  std::vector<std::vector<int64_t>> removedBy(n);
  std::vector<size_t> sent(n, 0), unit(n, 0), gone(n, 0);
  std::vector<BoundLateness> out(n);
  for (size_t s = 0; s < n; ++s) removedBy[s] = bound::RemovedBy(streams[s]);
  for (int64_t k = 0;;) {
    const int64_t now = t0 + k * slot;
    std::vector<size_t> limit(n, 0);
    bool left = false;
    int64_t next = INT64_MAX;  // the next time a buffer gives bytes up
    for (size_t s = 0; s < n; ++s) {
      const BoundStream& b = streams[s];
      while (gone[s] < b.ends.size() && removedBy[s][gone[s]] <= now) ++gone[s];
      limit[s] = (gone[s] ? b.ends[gone[s] - 1] : 0) + static_cast<size_t>(std::max<int64_t>(b.buffer, 0));
      if (unit[s] < b.ends.size()) {
        left = true;
        if (gone[s] < b.ends.size()) next = std::min(next, removedBy[s][gone[s]]);
      }
    }
    if (!left) break;
    size_t room = perPack;
    while (room > 0) {
      size_t best = n;
      for (size_t s = 0; s < n; ++s) {
        const BoundStream& b = streams[s];
        if (unit[s] == b.ends.size() || sent[s] >= limit[s]) continue;
        if (best == n || b.decode[unit[s]] * 300 + b.allowance < streams[best].decode[unit[best]] * 300 + streams[best].allowance)
          best = s;
      }
      if (best == n) break;
      const BoundStream& b = streams[best];
      const size_t take = std::min({room, b.ends[unit[best]] - sent[best], limit[best] - sent[best]});
      sent[best] += take;
      room -= take;
      while (unit[best] < b.ends.size() && b.ends[unit[best]] <= sent[best])
        bound::Count(&out[best], now - b.decode[unit[best]++] * 300, false);
    }
    if (room == perPack && next == INT64_MAX) {
      // Nothing left can ever fit: what is left never arrives.
      for (size_t s = 0; s < n; ++s)
        for (; unit[s] < streams[s].ends.size(); ++unit[s]) bound::Count(&out[s], INT64_MAX / 4, false);
      break;
    }
    // An empty slot: on to the next one in which a buffer has given bytes up.
    k = room < perPack ? k + 1 : std::max(k + 1, bound::CeilSlots(next - t0, slot));
  }
  return out;
}

// The least lateness the stream `target` must allow, the others' allowances kept, for `run` (one
// of the two above, bound to its clock) to keep every stream within its allowance: the least
// largest lateness of that stream in any order that keeps the others within theirs. The schedule
// found for it goes to `found`. INT64_MAX when none does within 60 seconds.
template <class Run>
int64_t LeastAllowance(std::vector<BoundStream> streams, size_t target, Run run, std::vector<BoundLateness>* found = nullptr) {
  auto meets = [&](int64_t allowance, std::vector<BoundLateness>* r) {
    streams[target].allowance = allowance;
    *r = run(streams);
    for (size_t s = 0; s < streams.size(); ++s)
      if (!(*r)[s].Within(streams[s].allowance)) return false;
    return true;
  };
  std::vector<BoundLateness> r;
  int64_t lo = 0, hi = int64_t{60} * 27000000;
  if (!meets(hi, &r)) {
    if (found) *found = r;
    return INT64_MAX;
  }
  if (meets(0, &r)) lo = hi = 0;
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    (meets(mid, &r) ? hi : lo) = mid;
  }
  meets(hi, &r);
  if (found) *found = r;
  return std::max(r[target].worst, r[target].stampedWorst);
}

// The 33-bit value of a time stamp field (PTS, DTS, MPEG-1 SCR).
inline int64_t TimeStamp33(const uint8_t* p) {
  return (int64_t(p[0] >> 1 & 7) << 30) | (int64_t(p[1]) << 22) | (int64_t(p[2] >> 1) << 15) | (int64_t(p[3]) << 7) |
         (p[4] >> 1);
}

namespace strict {

inline bool StartCode(const std::vector<uint8_t>& b, size_t p, size_t end) {
  return p + 4 <= end && b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1;
}

// The 33-bit time stamp field with its 4-bit prefix and three marker bits.
inline bool TimeStampSound(const uint8_t* t, uint8_t prefix) {
  return (t[0] >> 4) == prefix && (t[0] & 1) && (t[2] & 1) && (t[4] & 1);
}

// Optional fields an MPEG-2 PES header needs for its flags; -1 for a forbidden combination.
inline int Mpeg2FieldBytes(const uint8_t* h, size_t room) {
  const uint8_t flags = h[7];
  int n = 0;
  switch (flags >> 6) {
    case 1:
      return -1;  // DTS without PTS
    case 2:
      if (room < 5 || !TimeStampSound(h + 9, 2)) return -1;
      n += 5;
      break;
    case 3:
      if (room < 10 || !TimeStampSound(h + 9, 3) || !TimeStampSound(h + 14, 1)) return -1;
      n += 10;
      break;
    default:
      break;
  }
  if (flags & 0x20) n += 6;  // ESCR
  if (flags & 0x10) n += 3;  // ES_rate
  if (flags & 0x08) n += 1;  // DSM trick mode
  if (flags & 0x04) n += 1;  // additional copy info
  if (flags & 0x02) n += 2;  // previous PES CRC
  if (flags & 0x01) {
    if (static_cast<size_t>(n) + 1 > room) return -1;
    const uint8_t ext = h[9 + n];
    if ((ext & 0x0E) != 0x0E) return -1;  // reserved bits
    ++n;
    if (ext & 0x80) n += 16;
    if (ext & 0x40) {
      if (static_cast<size_t>(n) + 1 > room) return -1;
      n += 1 + h[9 + n];
    }
    if (ext & 0x20) n += 2;
    if (ext & 0x10) {
      if (static_cast<size_t>(n) + 2 > room || (h[9 + n] & 0xC0) != 0x40) return -1;
      n += 2;
    }
    if (ext & 0x01) {
      if (static_cast<size_t>(n) + 1 > room) return -1;
      n += 1 + (h[9 + n] & 0x7F);
    }
  }
  return static_cast<size_t>(n) <= room ? n : -1;
}

// The P-STD buffer size in bytes an MPEG-2 PES header carries in its extension, -1 for none (the
// header's fields already checked by Mpeg2FieldBytes).
inline int64_t Mpeg2PstdBytes(const uint8_t* h) {
  const uint8_t flags = h[7];
  if (!(flags & 0x01)) return -1;
  size_t n = (flags >> 6) == 2 ? 5 : (flags >> 6) == 3 ? 10 : 0;
  if (flags & 0x20) n += 6;
  if (flags & 0x10) n += 3;
  if (flags & 0x08) n += 1;
  if (flags & 0x04) n += 1;
  if (flags & 0x02) n += 2;
  const uint8_t ext = h[9 + n++];
  if (ext & 0x80) n += 16;
  if (ext & 0x40) n += 1 + h[9 + n];
  if (ext & 0x20) n += 2;
  if (!(ext & 0x10)) return -1;
  const int64_t size = int64_t{h[9 + n] & 0x1F} << 8 | h[10 + n];
  return size * ((h[9 + n] & 0x20) ? 1024 : 128);
}

// Streams whose packets carry no PES header fields (13818-1 Table 2-21's exceptions).
inline bool NoHeaderFields(uint8_t id, bool mpeg2) {
  if (id == 0xBF) return true;
  if (!mpeg2) return false;
  return id == 0xBC || id == 0xBE || id == 0xF0 || id == 0xF1 || id == 0xFF || id == 0xF2 || id == 0xF8;
}

}  // namespace strict

// Walks `b` in packs of `sector` bytes. `tailZeros`: the zero bytes that may end a pack (an
// audio or system pack of some presets), 0 for none.
inline StrictWalk WalkStrictly(const std::vector<uint8_t>& b, size_t sector, size_t tailZeros = 0) {
  using strict::StartCode;
  StrictWalk w;
  std::ostringstream fault;
  auto fail = [&](size_t pack, size_t at, const std::string& what) {
    fault << "pack " << pack << " (byte " << at << " of it): " << what;
    w.error = fault.str();
    return w;
  };
  if (sector == 0 || b.size() % sector != 0) return fail(0, 0, "the output is no whole number of sectors");
  for (size_t at = 0; at < b.size(); at += sector) {
    const size_t index = at / sector, end = at + sector;
    auto failAt = [&](size_t p, const std::string& what) { return fail(index, p - at, what); };
    ++w.packs;
    size_t slack = 0;
    uint16_t first = 0;
    if (!StartCode(b, at, end) || b[at + 3] != 0xBA) return failAt(at, "no pack start code");
    size_t p = at;
    const bool mpeg2 = (b[at + 4] & 0xC0) == 0x40;
    int64_t scr = 0, rate = 0;
    if (mpeg2) {
      const uint8_t* h = &b[at + 4];
      rate = (int64_t{b[at + 10]} << 14 | int64_t{b[at + 11]} << 6 | b[at + 12] >> 2) * 50;
      const int64_t base = (int64_t{h[0] >> 3 & 7} << 30) | (int64_t{h[0] & 3} << 28) | (int64_t{h[1]} << 20) |
                           (int64_t{h[2] >> 3} << 15) | (int64_t{h[2] & 3} << 13) | (int64_t{h[3]} << 5) | (h[4] >> 3);
      scr = base * 300 + ((int64_t{h[4] & 3} << 7) | (h[5] >> 1));
      if ((b[at + 4] & 0xC4) != 0x44 || !(b[at + 6] & 4) || !(b[at + 8] & 4) || !(b[at + 9] & 1) ||
          (b[at + 12] & 3) != 3 || (b[at + 13] & 0xF8) != 0xF8)
        return failAt(at, "pack header marker bits");
      const size_t stuffing = b[at + 13] & 7;
      for (size_t i = 0; i < stuffing; ++i)
        if (b[at + 14 + i] != 0xFF) return failAt(at + 14 + i, "pack stuffing byte is not 0xFF");
      slack += stuffing;
      p += 14 + stuffing;
    } else {
      if ((b[at + 4] & 0xF1) != 0x21 || !(b[at + 6] & 1) || !(b[at + 8] & 1) || !(b[at + 9] & 0x80) || !(b[at + 11] & 1))
        return failAt(at, "MPEG-1 pack header marker bits");
      scr = TimeStamp33(&b[at + 4]) * 300;
      rate = (int64_t{b[at + 9] & 0x7F} << 15 | int64_t{b[at + 10]} << 7 | b[at + 11] >> 1) * 50;
      p += 12;
    }
    bool packets = false;
    while (p < end) {
      if (!StartCode(b, p, end)) {
        // Only zero bytes to the pack's end may follow the packets, and only where allowed.
        size_t z = p;
        while (z < end && b[z] == 0) ++z;
        if (z == end && tailZeros > 0 && end - p == tailZeros) {
          p = end;
          break;
        }
        return failAt(p, "a byte that starts no packet");
      }
      const uint8_t id = b[p + 3];
      if (id == 0xB9) {
        if (p + 4 != end) return failAt(p, "the program end code is not the pack's last four bytes");
        w.endCode = true;
        p += 4;
        break;
      }
      if (id < 0xBB) return failAt(p, "start code that is no packet");
      if (p + 6 > end) return failAt(p, "packet length field beyond the pack");
      const size_t len = size_t{b[p + 4]} << 8 | b[p + 5];
      const size_t next = p + 6 + len;
      if (next > end) return failAt(p, "packet runs beyond the pack");
      if (id == 0xBB) {
        if (packets) return failAt(p, "system header after a packet");
        if (len < 6 || (len - 6) % 3 != 0) return failAt(p, "system header length");
        for (size_t e = p + 12; e < next; e += 3)
          if (!(b[e] & 0x80) || (b[e + 1] & 0xC0) != 0xC0) return failAt(e, "system header stream entry");
        p = next;
        continue;
      }
      packets = true;
      if (id == 0xBE) {
        // Padding: MPEG-2 has only padding bytes; MPEG-1 has the packet header's fields first.
        size_t q = p + 6;
        if (!mpeg2) {
          while (q < next && b[q] == 0xFF) ++q;
          if (q == next || b[q] != 0x0F) return failAt(q, "MPEG-1 padding packet without its header byte");
          ++q;
        }
        for (; q < next; ++q)
          if (b[q] != 0xFF) return failAt(q, "padding byte is not 0xFF");
        slack += next - p;
        p = next;
        continue;
      }
      size_t data = p + 6;
      int64_t pts = -1, dts = -1, pstd = -1;
      if (!strict::NoHeaderFields(id, mpeg2)) {
        if (mpeg2) {
          if (len < 3 || (b[p + 6] & 0xC0) != 0x80) return failAt(p, "PES header does not start with '10'");
          const size_t headerData = b[p + 8];
          if (3 + headerData > len) return failAt(p, "PES header longer than its packet");
          const int fields = strict::Mpeg2FieldBytes(&b[p], headerData);
          if (fields < 0) return failAt(p, "PES header fields do not fit its flags");
          pstd = strict::Mpeg2PstdBytes(&b[p]);
          if (b[p + 7] & 0x80) pts = TimeStamp33(&b[p + 9]);
          if ((b[p + 7] & 0xC0) == 0xC0) dts = TimeStamp33(&b[p + 14]);
          const size_t stuffing = headerData - static_cast<size_t>(fields);
          if (stuffing > 32) return failAt(p, "more than 32 stuffing bytes in a PES header");
          for (size_t i = 0; i < stuffing; ++i)
            if (b[p + 9 + static_cast<size_t>(fields) + i] != 0xFF) return failAt(p, "PES stuffing byte is not 0xFF");
          // Private stream 1 headers are stuffed to 18 bytes by design; that much is no slack.
          const size_t normal = id == 0xBD && 9 + static_cast<size_t>(fields) < 18 ? 18 - 9 - static_cast<size_t>(fields) : 0;
          slack += stuffing > normal ? stuffing - normal : 0;
          data = p + 9 + headerData;
        } else {
          size_t q = p + 6, stuffing = 0;
          while (q < next && b[q] == 0xFF) ++q, ++stuffing;
          if (stuffing > 16) return failAt(p, "more than 16 stuffing bytes in an MPEG-1 packet header");
          if (q < next && (b[q] & 0xC0) == 0x40) q += 2;
          if (q >= next) return failAt(p, "MPEG-1 packet header runs beyond its packet");
          size_t normal;
          if ((b[q] & 0xF0) == 0x20) {
            if (q + 5 > next || !strict::TimeStampSound(&b[q], 2)) return failAt(q, "MPEG-1 PTS");
            pts = TimeStamp33(&b[q]);
            q += 5;
            normal = 5;  // a PTS alone: 4 stuffing bytes, 5 when it stands for DTS too
          } else if ((b[q] & 0xF0) == 0x30) {
            if (q + 10 > next || !strict::TimeStampSound(&b[q], 3) || !strict::TimeStampSound(&b[q + 5], 1))
              return failAt(q, "MPEG-1 PTS and DTS");
            pts = TimeStamp33(&b[q]);
            dts = TimeStamp33(&b[q + 5]);
            q += 10;
            normal = 0;
          } else if (b[q] == 0x0F) {
            ++q;
            normal = 9;
          } else {
            return failAt(q, "MPEG-1 packet header byte");
          }
          slack += stuffing > normal ? stuffing - normal : 0;
          data = q;
        }
      }
      uint16_t key = static_cast<uint16_t>(id << 8);
      if (id == 0xBD && data < next) {
        const uint8_t sub = b[data];
        key = static_cast<uint16_t>(0xBD00 | sub);
        if (sub >= 0x80 && sub <= 0x8F) data += 4;       // AC-3, DTS: frames, first access unit
        else if (sub >= 0xA0 && sub <= 0xA7) data += 7;  // LPCM: and the audio format bytes
        else data += 1;
        if (data > next) return failAt(p, "private stream 1 header beyond its packet");
      }
      if (!first) first = key;
      if (pstd > 0) w.bufferSize.emplace(key, pstd);
      if (id != 0xBF && id != 0xBC) {
        std::vector<uint8_t>& out = w.payload[key];
        w.packets[key].push_back({out.size(), next - data, pts, dts, key, index, scr, data - at});
        out.insert(out.end(), b.begin() + static_cast<ptrdiff_t>(data), b.begin() + static_cast<ptrdiff_t>(next));
      }
      p = next;
    }
    if (p != end) return failAt(p, "the pack's structures do not end at its end");
    w.slack.push_back(slack);
    w.firstStream.push_back(first);
    w.scr.push_back(scr);
    w.muxRate.push_back(rate);
  }
  return w;
}

}  // namespace pytest
