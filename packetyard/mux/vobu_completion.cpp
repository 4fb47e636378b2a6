// The DVD multiplexer's completion of each VOBU's navigation pack: the search links to the VOBUs
// around it, the audio and sub-picture synchronisation offsets and the highlight information;
// then the VOBU's packs are written and recorded in the current cell.
#include <algorithm>
#include <cstring>

#include "mux/ps_muxer.h"
#include "nav/nav_layout.h"

namespace packetyard {

namespace {
constexpr uint32_t kLookahead = 675000;  // 7.5 seconds
// 15 steps of 45000 make 675000, equal to kLookahead, so a VOBU released by the time test has
// later VOBUs for all its forward steps.
constexpr int kSearchSteps = 15;          // 0.5 second steps held in each direction
constexpr int64_t kStep = 45000;

// Keeps the low 32 bits, the width of the navigation fields; differences taken through it wrap as
// unsigned values.
uint32_t Low32(int64_t v) { return static_cast<uint32_t>(v); }

// The forward table is stored farthest first, so step 0 is its last entry, at 245 + 72 = 317, and
// step 14 lies at 261. The backward table runs the other way, with step 0 at 329.
size_t ForwardEntry(int k) { return dsi::kForward + 4 * static_cast<size_t>(18 - k); }
size_t BackwardEntry(int k) { return dsi::kBackward + 4 * static_cast<size_t>(k); }

// The highlight information of a PCI from the highlight source.
void WriteHighlight(uint8_t* pciBytes, IQXDVDHighlightPacket* h, int64_t vobuStart) {
  using namespace pci;
  qxbytes::BeWriter w(pciBytes, kPciPacketSize);
  // The variables are zeroed before the getters run, so a getter that stores nothing yields zero
  // in the packet.
  ULONG u = 0;
  LONG v = 0;
  w.Put(kHighlightStatus, uint16_t{1});
  h->get_HighlightStartPTS(&u);
  // A start time of zero means none was given, and the highlight then begins with this VOBU.
  w.Put(kHighlightStart, u != 0 ? u : Low32(vobuStart));
  u = 0;
  h->get_HighlightEndPTS(&u);
  w.Put(kHighlightEnd, static_cast<uint32_t>(u));
  u = 0;
  h->get_ButtonSelectionEndPTS(&u);
  w.Put(kSelectionEnd, static_cast<uint32_t>(u));
  LONG groups = 0, types[3] = {};
  h->get_ButtonsGroupCount(&groups);
  for (LONG g = 0; g < 3; ++g) h->ButtonGroupTypeGetAt(g, &types[g]);
  // The group count sits in bits 12-13 and the three types in bits 8-10, 4-6 and 0-2; masking
  // keeps an oversized value from reaching its neighbours.
  w.Put(kButtonMode, static_cast<uint16_t>((groups & 3) << 12 | (types[0] & 7) << 8 | (types[1] & 7) << 4 |
                                           (types[2] & 7)));
  auto low = [&](HRESULT (IQXDVDHighlightPacket::*get)(LONG*)) {
    LONG x = 0;
    (h->*get)(&x);
    return static_cast<uint8_t>(x);
  };
  w.Put(kButtonOffset, low(&IQXDVDHighlightPacket::get_StartButtonNumber));
  w.Put(kButtonCount, low(&IQXDVDHighlightPacket::get_ButtonsCount));
  w.Put(kNumericButtons, low(&IQXDVDHighlightPacket::get_NumSelectedButtonsCount));
  w.Put(kForceSelect, low(&IQXDVDHighlightPacket::get_ForceSelectButtonNumber));
  w.Put(kForceAction, low(&IQXDVDHighlightPacket::get_ForceActionButtonNumber));
  using Getter = HRESULT (IQXDVDHighlightPacket::*)(LONG, LONG, LONG*);
  const Getter tables[4] = {&IQXDVDHighlightPacket::GetSelectionColor, &IQXDVDHighlightPacket::GetSelectionContr,
                            &IQXDVDHighlightPacket::GetActionColor, &IQXDVDHighlightPacket::GetActionContr};
  for (LONG g = 0; g < 3; ++g) {
    for (int t = 0; t < 4; ++t) {
      LONG c[4] = {};
      for (LONG k = 0; k < 4; ++k) (h->*tables[t])(g, k, &c[k]);
      // Each group takes 8 bytes, 2 for each of the four tables, with one 4-bit code per nibble.
      // The action colours of group 1 land at 125 + 8 + 4 = 137.
      const size_t at = kColours + 8 * static_cast<size_t>(g) + 2 * static_cast<size_t>(t);
      w.U8(at, static_cast<uint8_t>((c[0] & 15) << 4 | (c[1] & 15)));
      w.U8(at + 1, static_cast<uint8_t>((c[2] & 15) << 4 | (c[3] & 15)));
    }
  }
  v = 0;
  h->get_ButtonsCount(&v);
  // The table has room for 36 buttons: 149 + 36 * 18 = 797 is the end of the area, so further
  // entries would overwrite what follows.
  const LONG count = std::clamp<LONG>(v, 0, 36);
  for (LONG b = 0; b < count; ++b) {
    qxcom::ComPtr<IQXDVDButtonInfo> button;
    h->ButtonInfoGetAt(b, button.put());
    // A slot may be empty, as ButtonInfoGetAt then succeeds with a null pointer; its 18 bytes are
    // left as they are.
    if (!button) continue;
    LONG sx = 0, ex = 0, sy = 0, ey = 0, up = 0, down = 0, left = 0, right = 0;
    button->get_StartX(&sx);
    button->get_EndX(&ex);
    button->get_StartY(&sy);
    button->get_EndY(&ey);
    button->get_Up(&up);
    button->get_Down(&down);
    button->get_Left(&left);
    button->get_Right(&right);
    const size_t at = kButtons + kButtonSize * static_cast<size_t>(b);
    // Start and end are 10-bit values packed across three bytes. StartX 100 and EndX 300 give 46
    // 41 2C. Values above 1023 would run into neighbouring bits.
    w.U8(at, static_cast<uint8_t>(0x40 | (sx >> 4)));
    w.U8(at + 1, static_cast<uint8_t>((sx << 4) | (ex >> 8)));
    w.U8(at + 2, static_cast<uint8_t>(ex));
    w.U8(at + 3, static_cast<uint8_t>(sy >> 4));
    w.U8(at + 4, static_cast<uint8_t>((sy << 4) | (ey >> 8)));
    w.U8(at + 5, static_cast<uint8_t>(ey));
    w.U8(at + 6, static_cast<uint8_t>(up));
    w.U8(at + 7, static_cast<uint8_t>(down));
    w.U8(at + 8, static_cast<uint8_t>(left));
    w.U8(at + 9, static_cast<uint8_t>(right));
    SAFEARRAY* command = nullptr;
    button->get_VMCommand(&command);
    if (command) {
      // A shorter command is padded with zeros and a longer one is cut to 8 bytes. The array is a
      // copy owned by this function, so it is destroyed after use.
      uint8_t bytes[8] = {};
      const ULONG n = std::min<ULONG>(8, command->rgsabound[0].cElements);
      if (n && command->pvData) std::memcpy(bytes, command->pvData, n);
      w.Bytes(at + kCommand, bytes);
      SafeArrayDestroy(command);
    }
  }
}
}  // namespace

void CQXDVDMuxer::CompleteVOBUs(LONG mode) {
  const bool finishingCell = (mode & kModeCellEnd) != 0;
  const bool flush = (mode & (kModeFlush | kModeCellEnd)) != 0;
  auto& queue = engine_.NavPacks;
  if (!queue.empty()) {
    // Stays valid through the loop, because the newest pack is the last to be popped and is not
    // read after that.
    const CNaviPacket* last = CMuxer::Nav(queue.back());
    while (!queue.empty()) {
      CNaviPacket* f = CMuxer::Nav(queue.front());
      if (!(Low32(last->VOBUStartPTM - f->VOBUStartPTM) > kLookahead || flush)) break;
      qxbytes::BeWriter dw(f->DSI, kDsiPacketSize);
      qxbytes::BeReader dr(f->DSI, kDsiPacketSize);

      // Forward search: entry k points to the first later VOBU starting more than k + 1 half
      // seconds after this one.
      int k = 0;
      size_t assigned = 0;
      for (size_t j = 1; j < queue.size() && k < kSearchSteps; ++j) {
        const CNaviPacket* later = CMuxer::Nav(queue[j]);
        const uint32_t d = Low32(later->VOBUStartPTM - f->VOBUStartPTM);
        // One VOBU can serve several steps if it lies far enough away. With VOBUs exactly 45000
        // apart, the first does not pass the strict test, the second fills step 0 and the third
        // step 1.
        while (k < kSearchSteps && (k + 1) * kStep < d) {
          // An entry that already holds a link is kept, and assigned does not move for it.
          if (dr.U32(ForwardEntry(k)) == kNoVobu) {
            const uint32_t distance = Low32(later->PackNumber - f->PackNumber);
            // The distance is counted in packs. Bit 30 is left clear only when this VOBU directly
            // follows the last one linked, starting from the VOBU itself.
            dw.U32(ForwardEntry(k), distance | (j == assigned + 1 ? 0x80000000u : 0xC0000000u));
            assigned = j;
          }
          ++k;
        }
      }
      // Backward search over the VOBUs of the current cell, newest first; it stops once every
      // entry the table holds is given.
      if (current_) {
        k = 0;
        // Starting at -1 makes the newest record, m = 0, count as the direct neighbour.
        int64_t used = -1;
        const auto& records = current_->Vobus;
        for (size_t m = 0; m < records.size() && k < kSearchSteps; ++m) {
          const CDVDVobuInfo& r = records[records.size() - 1 - m];
          const uint32_t d = Low32(f->VOBUStartPTM - r.StartPTM);
          while (k < kSearchSteps && (k + 1) * kStep < d) {
            if (dr.U32(BackwardEntry(k)) == kNoVobu) {
              const uint32_t distance = Low32(f->PackNumber) - r.StartSector;
              dw.U32(BackwardEntry(k), distance | (static_cast<int64_t>(m) == used + 1 ? 0x80000000u : 0xC0000000u));
              used = static_cast<int64_t>(m);
            }
            ++k;
          }
        }
      }
      // Synchronisation: the first audio packet within the VOBU's time, and the sub-picture
      // unit shown at its start. Audio streams are numbered 0-7 and sub-picture streams 0-31 in
      // the DSI's tables; streams numbered beyond a table have no entry.
      for (const auto& s : engine_.Streams) {
        if (!s->PSTD) continue;
        auto& list = s->PSTD->SyncList;
        if (s->Kind == kMuxAudio) {
          if (s->StreamNumber >= 8) continue;
          while (!list.empty()) {
            const CPacket* p = list.front().get();
            // Packets before this VOBU can no longer serve it or a later one. A packet past its
            // end stays queued for the next VOBU.
            if (p->PTS < f->VOBUStartPTM) {
              list.pop_front();
              continue;
            }
            if (p->PTS < f->VOBUEndPTM && p->PackNumber >= 0) {
              // Bit 15 marks an audio pack that does not come after the navigation pack, with the
              // distance below it. For a navigation pack at 1000, audio at 1012 gives 12 and audio
              // at 995 gives 0x8005.
              const uint16_t offset = p->PackNumber > f->PackNumber
                                          ? static_cast<uint16_t>(p->PackNumber - f->PackNumber)
                                          : static_cast<uint16_t>(((f->PackNumber - p->PackNumber) & 0x7FFF) | 0x8000);
              dw.U16(dsi::kAudioSync + 2 * size_t{s->StreamNumber}, offset);
              list.pop_front();
            }
            break;
          }
        } else if (s->Kind == kMuxOther) {
          if (s->StreamNumber >= 32) continue;
          const size_t at = dsi::kSubpictureSync + 4 * size_t{s->StreamNumber};
          dw.U32(at, 0x7FFFFFFF);
          size_t usedAt = 0;
          // Each unit starting before the VOBU replaces the one before it, and the first one
          // starting inside it ends the search. Units at 0 and 90000 with a VOBU starting at
          // 180000 leave the one at 90000 chosen.
          for (size_t i = 0; i < list.size(); ++i) {
            const CPacket* p = list[i].get();
            if (p->PTS == kNoTime) continue;
            if (p->PTS >= f->VOBUEndPTM || p->PackNumber < 0) break;
            dw.U32(at, p->PackNumber > f->PackNumber ? 0x7FFFFFFFu
                                                      : Low32(f->PackNumber - p->PackNumber) | 0x80000000u);
            usedAt = i;
            if (p->PTS >= f->VOBUStartPTM) break;
          }
          // The chosen unit itself is kept, unlike an audio packet, as it may still be on screen
          // in the next VOBU.
          list.erase(list.begin(), list.begin() + static_cast<ptrdiff_t>(usedAt));
        }
      }
      // Highlight: the full information in the first VOBU after a change, repeated later.
      if (highlight_) {
        if (highlightChanged_) {
          WriteHighlight(f->PCI, highlight_.get(), f->VOBUStartPTM);
          std::memcpy(savedPci_.data(), f->PCI, kPciPacketSize);
          // The saved copy is marked 2, so later VOBUs carry it as a repeat while this one keeps
          // status 1.
          qxbytes::BeWriter(savedPci_.data(), savedPci_.size()).Put(pci::kHighlightStatus, uint16_t{2});
          highlightChanged_ = false;
        } else {
          // Copies just the part from the highlight status on, so that this pack's own addresses
          // and times before it survive.
          std::memcpy(f->PCI + pci::kHighlightStatus.offset, savedPci_.data() + pci::kHighlightStatus.offset,
                      pci::kEnd - pci::kHighlightStatus.offset);
        }
      }
      // The VOB's end as far as it is known: the end of the newest VOBU made.
      dw.Put(dsi::kVobEnd, Low32(last->VOBUEndPTM));
      // The end address counts from the navigation pack, so one more gives the number of packs to
      // write. f is still read after the flush and must live until pop_front.
      const int32_t n = f->VOBUEndAddress + 1;
      engine_.FlushOutput(n);
      if (current_) {
        current_->Vobus.push_back(
            {f->VOBUStartPTM, Low32(f->PackNumber), static_cast<uint32_t>(n), static_cast<uint32_t>(f->VOBUFrames)});
      }
      queue.pop_front();
    }
  }
  if (!flush) return;
  engine_.FlushOutput(0x7FFFFFFF);
  for (const auto& s : engine_.Streams) {
    if (!s->PSTD) continue;
    auto& list = s->PSTD->SyncList;
    // A plain flush forgets the pending sync packets. At a cell end audio lists are kept, and
    // sub-picture lists keep what starts at the first packet still waiting, matched by pointer; if
    // it is not in the list, the list ends up empty.
    if (!finishingCell) {
      list.clear();
    } else if (s->Kind == kMuxOther) {
      if (s->PSTD->WaitQueue.empty()) {
        list.clear();
      } else {
        const CPacket* first = s->PSTD->WaitQueue.front().get();
        while (!list.empty() && list.front().get() != first) list.pop_front();
      }
    }
  }
}

}  // namespace packetyard
