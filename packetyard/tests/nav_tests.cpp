// The DVD navigation packet classes through the registry, and the navigation parsers against
// libdvdread's own on the same packs.
#include <random>

#include "nav/nav_parsers.h"
#include "packetyard_test_support.h"

#ifdef PY_HAVE_DVDREAD
extern "C" {
#include <dvdread/nav_read.h>
}
#endif

namespace {

using namespace pytest;

// Reports a failed creation with EXPECT, because gtest's ASSERT macros need a function that
// returns void. The test carries on with whatever p holds, so a caller that must stop on a null
// pointer has to assert it itself.
template <class I>
qxcom::ComPtr<I> Make(REFCLSID clsid) {
  qxcom::ComPtr<I> p;
  EXPECT_EQ(qxcom::CreateInstance(clsid, &p), S_OK);
  return p;
}

class NavClasses : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests below create objects
  // only once Ready() has held.
  void SetUp() override { ASSERT_TRUE(Libraries::Ready()); }
};

TEST_F(NavClasses, HighlightOwnsThirtySixButtons) {
  auto h = Make<IQXDVDHighlightPacket>(CLSID_CQXDVDHighlightPacket);
  ASSERT_TRUE(h);
  // Bare addresses without references, used for comparison alone. b drops its reference at the end
  // of each pass, while h stays alive throughout.
  std::vector<IQXDVDButtonInfo*> seen;
  for (LONG i = 0; i < 36; ++i) {
    qxcom::ComPtr<IQXDVDButtonInfo> b;
    ASSERT_EQ(h->ButtonInfoGetAt(i, b.put()), S_OK);
    ASSERT_TRUE(b);
    // Starts at -1 so that a getter which wrote nothing would fail the comparison with 0.
    LONG x = -1;
    b->get_StartX(&x);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), b.get()), 0);
    seen.push_back(b.get());
  }
  // One past each end of 0..35. The call still succeeds and the pointer comes back null, so
  // callers have to test the pointer and not the HRESULT.
  for (LONG i : {36, -1}) {
    qxcom::ComPtr<IQXDVDButtonInfo> b;
    EXPECT_EQ(h->ButtonInfoGetAt(i, b.put()), S_OK);
    EXPECT_FALSE(b);
  }
  // The button handed out is the highlight's own.
  qxcom::ComPtr<IQXDVDButtonInfo> b, again;
  h->ButtonInfoGetAt(3, b.put());
  // Written through one pointer and read through a second one fetched afterwards; a copy handed
  // out per call would lose the 99.
  b->put_EndY(99);
  h->ButtonInfoGetAt(3, again.put());
  LONG y = 0;
  again->get_EndY(&y);
  EXPECT_EQ(y, 99);
  // VARIANT_TRUE is -1, so a plain 1 is true without being equal to it. The value read back must
  // have been normalised to -1.
  b->put_AutoAction(static_cast<VARIANT_BOOL>(1));
  VARIANT_BOOL on = VARIANT_FALSE;
  b->get_AutoAction(&on);
  EXPECT_EQ(on, VARIANT_TRUE);
  // A null out pointer is an error even though index 0 is valid, unlike a bad index, which returns
  // S_OK.
  EXPECT_EQ(h->ButtonInfoGetAt(0, nullptr), E_POINTER);
}

TEST_F(NavClasses, IndexesOutOfRangeStoreNothing) {
  auto h = Make<IQXDVDHighlightPacket>(CLSID_CQXDVDHighlightPacket);
  // Groups run 0..2 and colours 0..3, so the first two calls each miss by one and the third hits
  // the last valid cell. They miss on different axes because both indexes need their own bound.
  h->SetSelectionColor(3, 0, 5);
  h->SetSelectionColor(0, 4, 5);
  h->SetSelectionColor(2, 3, 9);
  // The -1 shows that the getter writes 0 for a bad index instead of leaving the variable alone.
  LONG v = -1;
  h->GetSelectionColor(0, 4, &v);
  EXPECT_EQ(v, 0);
  h->GetSelectionColor(2, 3, &v);
  EXPECT_EQ(v, 9);
  auto pci = Make<IQXDVDPCIPacket>(CLSID_CQXDVDPCIPacket);
  // Index 8 is the last of nine angles. Reading index 9 must then replace the 1234 still in u with
  // 0.
  pci->SetNonSeamlessAngleRelativeOffset(8, 1234);
  ULONG u = 0;
  pci->GetNonSeamlessAngleRelativeOffset(8, &u);
  EXPECT_EQ(u, 1234u);
  pci->GetNonSeamlessAngleRelativeOffset(9, &u);
  EXPECT_EQ(u, 0u);
  qxcom::ComPtr<IQXDVDHighlightPacket> own, again;
  pci->GetDVDHighlightPacket(own.put());
  pci->GetDVDHighlightPacket(again.put());
  // Parsed as own && (own == again); without the first operand two null pointers would pass as the
  // same object.
  EXPECT_TRUE(own && own == again);

  auto dsi = Make<IQXDVDDSIPacket>(CLSID_CQXDVDDSIPacket);
  // The setters take a LONG but keep only the field's width: 16 bits turn 0x12345 into 0x2345, and
  // 8 bits turn 300 into 300 - 256 = 44.
  dsi->put_VOBNumber(0x12345);
  dsi->put_CELLNumber(300);
  LONG n = 0;
  dsi->get_VOBNumber(&n);
  EXPECT_EQ(n, 0x2345);
  dsi->get_CELLNumber(&n);
  EXPECT_EQ(n, 44);
  // The top bit is set on purpose: passed through a signed 16-bit type, 0xABCD would come back as
  // -21555.
  dsi->put_AngleILVUSize(0, 0xABCD);
  USHORT s = 7;
  dsi->get_AngleILVUSize(0, &s);
  EXPECT_EQ(s, 0xABCD);
  // Reset because the previous read left 0xABCD here. This getter does not touch its output for a
  // bad index, whereas GetNonSeamlessAngleRelativeOffset above writes 0.
  s = 7;
  dsi->get_AngleILVUSize(9, &s);
  EXPECT_EQ(s, 7) << "left as the caller set it";
}

TEST_F(NavClasses, RdiAspectAndByteArrays) {
  auto rdi = Make<IQXDVDRDIPacket>(CLSID_CQXDVDRDIPacket);
  // X and Y are derived from the mode alone. Modes 0, 2 and 4 have a ratio; the other values
  // tried, a negative one included, must give 0 for both.
  const struct {
    LONG mode, x, y;
  } cases[] = {{0, 4, 3}, {2, 16, 9}, {4, 14, 9}, {3, 0, 0}, {14, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    rdi->put_AspectRatioMode(c.mode);
    LONG x = -1, y = -1;
    rdi->get_AspectRatioX(&x);
    rdi->get_AspectRatioY(&y);
    EXPECT_EQ(x, c.x) << c.mode;
    EXPECT_EQ(y, c.y) << c.mode;
  }
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 3);
  static_cast<uint8_t*>(a->pvData)[1] = 42;
  EXPECT_EQ(rdi->put_ManufactureID(a), S_OK);
  // The source is destroyed before the read back, so the 42 can only come from a copy the setter
  // made. The array returned is likewise the caller's to destroy.
  SafeArrayDestroy(a);
  SAFEARRAY* back = nullptr;
  rdi->get_ManufactureID(&back);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgsabound[0].cElements, 3u);
  EXPECT_EQ(static_cast<uint8_t*>(back->pvData)[1], 42);
  SafeArrayDestroy(back);
  // Null clears the stored array. back still holds the address of the destroyed array, so the
  // check also shows that the getter overwrites it with null.
  rdi->put_ManufactureID(nullptr);
  rdi->get_ManufactureID(&back);
  EXPECT_EQ(back, nullptr);
}

TEST_F(NavClasses, LateBoundCallsUseTheGivenDispatchIdentifiers) {
  auto dsi = Make<IQXDVDDSIPacket>(CLSID_CQXDVDDSIPacket);
  // NextVOBUOffset is DISPID 24, indexed by IndexTime.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_I4;  // index (arguments go in reverse)
  args[1].lVal = 5;
  args[0].vt = VT_UI4;
  args[0].ulVal = 0xBEEF;
  // A property put names its new value DISPID_PROPERTYPUT. Named arguments come first in the
  // array, so the name belongs to args[0] and the index in args[1] stays positional: two
  // arguments, one of them named.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{args, &named, 2, 1};
  ASSERT_EQ(dsi->Invoke(24, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  // Read back through the vtable method to show that Invoke reaches the same element as a direct
  // call.
  ULONG v = 0;
  dsi->get_NextVOBUOffset(5, &v);
  EXPECT_EQ(v, 0xBEEFu);
}

// ---- the parsers -------------------------------------------------------------------------------------
Bytes NavPacket(uint8_t sub, size_t size, std::mt19937* rng) {
  Bytes p(size);
  // Random filling comes first so that the header written below survives it. The generator is
  // passed by pointer so that successive packets differ.
  for (auto& b : p) b = static_cast<uint8_t>((*rng)());
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 0xBF;
  // The big-endian length counts what follows the six header bytes: for 1024 bytes it is 1018,
  // stored as 03 FA. size must therefore be at least 7 for the header and the sub byte to fit.
  p[4] = static_cast<uint8_t>((size - 6) >> 8), p[5] = static_cast<uint8_t>(size - 6);
  p[6] = sub;
  return p;
}

template <class I>
qxcom::ComPtr<I> Parse(packetyard::NavKind kind, const Bytes& p) {
  IUnknown* out = nullptr;
  EXPECT_EQ(packetyard::ParseNavPacket(kind, p.data(), p.size(), &out), S_OK);
  // The parser hands its reference to the caller, so it is attached without adding another; u
  // releases it on return and the result keeps its own.
  qxcom::ComPtr<IUnknown> u = qxcom::ComPtr<IUnknown>::Attach(out);
  return u.As<I>();
}

TEST(NavParsers, FieldsLandWhereTheLayoutSays) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(1);
  Bytes dsiBytes = NavPacket(1, 1024, &rng);
  // Marks two big-endian words in the forward table, which is stored farthest entry first: index i
  // sits at 317 - 4 * i, so index 18 is at 245 and index 0 at 317.
  for (int i = 0; i < 4; ++i) dsiBytes[245 + i] = static_cast<uint8_t>(0x10 + i), dsiBytes[317 + i] = static_cast<uint8_t>(0x20 + i);
  auto dsi = Parse<IQXDVDDSIPacket>(packetyard::NavKind::Dsi, dsiBytes);
  ASSERT_TRUE(dsi);
  ULONG v = 0;
  dsi->get_NextVOBUOffset(18, &v);
  EXPECT_EQ(v, 0x10111213u);
  dsi->get_NextVOBUOffset(0, &v);
  EXPECT_EQ(v, 0x20212223u);

  Bytes pciBytes = NavPacket(0, 986, &rng);
  // The mode is the top two bits of byte 152; the other six are kept. Mode 2 rather than 1 catches
  // a parser that tests only the lower bit, since a nonzero mode has to read as true.
  pciBytes[149 + 3] = static_cast<uint8_t>((pciBytes[149 + 3] & 0x3F) | 0x80);  // button 0: auto action 2
  auto pci = Parse<IQXDVDPCIPacket>(packetyard::NavKind::Pci, pciBytes);
  ASSERT_TRUE(pci);
  qxcom::ComPtr<IQXDVDHighlightPacket> h;
  pci->GetDVDHighlightPacket(h.put());
  qxcom::ComPtr<IQXDVDButtonInfo> b;
  h->ButtonInfoGetAt(0, b.put());
  VARIANT_BOOL on = VARIANT_FALSE;
  b->get_AutoAction(&on);
  EXPECT_EQ(on, VARIANT_TRUE);

  // The top two bits of byte 28 become 10 or 11, and only 11 counts as present. The flags start
  // out true so that a false result must have been written.
  for (uint8_t presence : {2, 3}) {
    Bytes rdiBytes = NavPacket(0x50, 2002, &rng);
    rdiBytes[28] = static_cast<uint8_t>(presence << 6);
    auto rdi = Parse<IQXDVDRDIPacket>(packetyard::NavKind::Rdi, rdiBytes);
    ASSERT_TRUE(rdi);
    VARIANT_BOOL aspect = VARIANT_TRUE, film = VARIANT_TRUE, sub = VARIANT_TRUE;
    rdi->get_AspectRatioInfoExist(&aspect);
    rdi->get_FilmCameraInfoExist(&film);
    rdi->get_SubTitleInfoExist(&sub);
    EXPECT_EQ(aspect, presence == 3 ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(film, presence == 3 ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(sub, VARIANT_FALSE);
  }
}

TEST(NavParsers, ShortPacketsGiveNothing) {
  std::mt19937 rng(2);
  // The smallest size each parser accepts. For PCI it is the end of the button table: 149 + 36 *
  // 18 = 797.
  const struct {
    packetyard::NavKind kind;
    size_t need;
  } cases[] = {{packetyard::NavKind::Pci, 797}, {packetyard::NavKind::Dsi, 553}, {packetyard::NavKind::Rdi, 2002}};
  for (const auto& c : cases) {
    // The sub byte is 0 for all three kinds, so it is the kind argument that picks the parser
    // here. The header still announces the full length when one byte is withheld below.
    const Bytes whole = NavPacket(0, c.need, &rng);
    IUnknown* out = nullptr;
    EXPECT_EQ(packetyard::ParseNavPacket(c.kind, whole.data(), whole.size() - 1, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(packetyard::ParseNavPacket(c.kind, whole.data(), whole.size(), &out), S_OK);
    // Fatal, because the Release that follows dereferences out. That Release drops the reference
    // the parser gave away.
    ASSERT_NE(out, nullptr);
    out->Release();
  }
}

#ifdef PY_HAVE_DVDREAD
// Packs the four bytes in stream order, so 01 02 03 44 becomes 0x01020344, with the frame byte
// whole. The casts matter with random input: an hour of 0x80 or more would not fit a signed int
// after the shift by 24.
uint32_t Time(const dvd_time_t& t) {
  return static_cast<uint32_t>(t.hour) << 24 | static_cast<uint32_t>(t.minute) << 16 |
         static_cast<uint32_t>(t.second) << 8 | t.frame_u;
}
#endif

// Navigation packs of a -target pal-dvd stream, their contents replaced by random bytes, read by
// the demultiplexer and by libdvdread.
TEST(NavParsers, AgreeWithLibdvdreadOnTheSamePacks) {
#ifndef PY_HAVE_DVDREAD
  QXTEST_REQUIRE(false, "libdvdread-dev is not installed");
#else
  QXTEST_REQUIRE_TOOL("ffmpeg");
  ASSERT_TRUE(Libraries::Ready());
  const fs::path path =
      Media("nav.vob",
            "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=2 "
            "-f lavfi -i sine=sample_rate=48000:duration=2 -target pal-dvd nav.vob");
  ASSERT_FALSE(path.empty());
  Bytes bytes = ReadFile(path);
  std::mt19937 rng(4);
  std::vector<size_t> navs;
  for (size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
    const uint8_t* s = bytes.data() + at;
    // A navigation sector has its PCI packet at 38 with sub byte 0 at 44, and its DSI packet at
    // 1024 with sub byte 1 at 1030.
    if (s[38] == 0 && s[39] == 0 && s[40] == 1 && s[41] == 0xBF && s[44] == 0 && s[1024 + 3] == 0xBF &&
        s[1030] == 1) {
      // Overwriting starts just past each sub byte. The packet headers must stay intact, or the
      // demultiplexer could not find the packets; the random contents make swapped or shifted
      // fields show up as differences.
      for (size_t i = 45; i < 1024; ++i) bytes[at + i] = static_cast<uint8_t>(rng());
      for (size_t i = 1031; i < 2048; ++i) bytes[at + i] = static_cast<uint8_t>(rng());
      navs.push_back(at);
    }
  }
  ASSERT_GE(navs.size(), 2u);
  // A separate pass over the same bytes, used only for the DSI count at the end, so draining d in
  // the loop does not affect it.
  const Streams streams = Demux(bytes, 2048);
  auto d = NewDemuxer();
  LONG fresh = 0;
  Send(d.get(), bytes.data(), bytes.size(), &fresh);
  d->SendData(nullptr, &fresh);
  for (size_t k = 0; k < navs.size(); ++k) {
    uint8_t* sector = bytes.data() + navs[k];
    pci_t pci;
    dsi_t dsi;
    // libdvdread wants the data after the sub byte, hence 44 + 1 here and 1030 + 1 for the DSI.
    // Both readings come from the same modified sector.
    navRead_PCI(&pci, sector + 45);
    navRead_DSI(&dsi, sector + 1031);
    qxcom::ComPtr<IUnknown> u;
    // Packets are expected in stream order, so the k-th PCI received is paired with the k-th
    // sector found.
    ASSERT_EQ(d->ReceiveData(QX_PS_STREAM_PCI, u.put()), S_OK);
    auto p = u.As<IQXDVDPCIPacket>();
    ASSERT_TRUE(p) << "pack " << k;
    ULONG v = 0;
    SHORT cat = 0;
    p->get_LBA(&v);
    EXPECT_EQ(v, pci.pci_gi.nv_pck_lbn);
    p->get_APSFlags(&cat);
    // The getter returns a signed SHORT; without the cast a value with its top bit set would be
    // sign-extended and differ from the unsigned field.
    EXPECT_EQ(static_cast<uint16_t>(cat), pci.pci_gi.vobu_cat);
    p->get_VOBUStartPTS(&v);
    EXPECT_EQ(v, pci.pci_gi.vobu_s_ptm);
    p->get_VOBUEndPTS(&v);
    EXPECT_EQ(v, pci.pci_gi.vobu_e_ptm);
    p->get_VOBUEndSeqPTS(&v);
    EXPECT_EQ(v, pci.pci_gi.vobu_se_e_ptm);
    p->get_CellTime(&v);
    EXPECT_EQ(v, Time(pci.pci_gi.e_eltm));
    for (LONG a = 0; a < 9; ++a) {
      p->GetNonSeamlessAngleRelativeOffset(a, &v);
      EXPECT_EQ(v, pci.nsml_agli.nsml_agl_dsta[a]);
    }
    qxcom::ComPtr<IQXDVDHighlightPacket> h;
    p->GetDVDHighlightPacket(h.put());
    const hl_gi_t& g = pci.hli.hl_gi;
    USHORT status = 0;
    LONG l = 0;
    h->get_HighlightStatus(&status);
    EXPECT_EQ(status, g.hli_ss);
    h->get_HighlightStartPTS(&v);
    EXPECT_EQ(v, g.hli_s_ptm);
    h->get_HighlightEndPTS(&v);
    EXPECT_EQ(v, g.hli_e_ptm);
    h->get_ButtonSelectionEndPTS(&v);
    EXPECT_EQ(v, g.btn_se_e_ptm);
    h->get_ButtonsGroupCount(&l);
    EXPECT_EQ(l, static_cast<LONG>(g.btngr_ns));
    h->ButtonGroupTypeGetAt(0, &l);
    EXPECT_EQ(l, static_cast<LONG>(g.btngr1_dsp_ty));
    h->ButtonGroupTypeGetAt(2, &l);
    EXPECT_EQ(l, static_cast<LONG>(g.btngr3_dsp_ty));
    h->get_StartButtonNumber(&l);
    EXPECT_EQ(l, g.btn_ofn);
    h->get_ButtonsCount(&l);
    EXPECT_EQ(l, g.btn_ns);
    h->get_ForceActionButtonNumber(&l);
    EXPECT_EQ(l, g.foac_btnn);
    for (LONG grp = 0; grp < 3; ++grp) {
      for (LONG t = 0; t < 4; ++t) {
        // Each word holds four colours in its upper half and four contrasts in its lower half,
        // highest nibble first. For t = 0 the colour is at bit 28 and the contrast at 12; for t =
        // 3 they are at 16 and 0. Word 0 is the selection, word 1 the action.
        const int shift = 28 - 4 * t;
        h->GetSelectionColor(grp, t, &l);
        EXPECT_EQ(l, (pci.hli.btn_colit.btn_coli[grp][0] >> shift) & 15);
        h->GetSelectionContr(grp, t, &l);
        EXPECT_EQ(l, (pci.hli.btn_colit.btn_coli[grp][0] >> (shift - 16)) & 15);
        h->GetActionColor(grp, t, &l);
        EXPECT_EQ(l, (pci.hli.btn_colit.btn_coli[grp][1] >> shift) & 15);
        h->GetActionContr(grp, t, &l);
        EXPECT_EQ(l, (pci.hli.btn_colit.btn_coli[grp][1] >> (shift - 16)) & 15);
      }
    }
    // All 36 buttons are compared whatever btn_ns says: the count is random here and must not
    // limit what the parser fills in.
    for (LONG i = 0; i < 36; ++i) {
      const btni_t& bt = pci.hli.btnit[i];
      qxcom::ComPtr<IQXDVDButtonInfo> b;
      h->ButtonInfoGetAt(i, b.put());
      b->get_ColorTable(&l);
      EXPECT_EQ(l, static_cast<LONG>(bt.btn_coln));
      b->get_StartX(&l);
      EXPECT_EQ(l, static_cast<LONG>(bt.x_start));
      b->get_EndX(&l);
      EXPECT_EQ(l, static_cast<LONG>(bt.x_end));
      b->get_StartY(&l);
      EXPECT_EQ(l, static_cast<LONG>(bt.y_start));
      b->get_EndY(&l);
      EXPECT_EQ(l, static_cast<LONG>(bt.y_end));
      b->get_Up(&l);
      EXPECT_EQ(l, static_cast<LONG>(bt.up));
      b->get_Right(&l);
      EXPECT_EQ(l, static_cast<LONG>(bt.right));
      VARIANT_BOOL on = VARIANT_FALSE;
      b->get_AutoAction(&on);
      // Compared as truth values, because the interface reduces the two-bit mode to a flag.
      EXPECT_EQ(on != VARIANT_FALSE, bt.auto_action_mode != 0);
      SAFEARRAY* cmd = nullptr;
      b->get_VMCommand(&cmd);
      ASSERT_TRUE(cmd);
      EXPECT_EQ(0, std::memcmp(cmd->pvData, bt.cmd.bytes, 8));
      SafeArrayDestroy(cmd);
    }

    ASSERT_EQ(d->ReceiveData(QX_PS_STREAM_DSI, u.put()), S_OK);
    auto s = u.As<IQXDVDDSIPacket>();
    ASSERT_TRUE(s) << "pack " << k;
    s->get_SCR(&v);
    EXPECT_EQ(v, dsi.dsi_gi.nv_pck_scr);
    s->get_LBA(&v);
    EXPECT_EQ(v, dsi.dsi_gi.nv_pck_lbn);
    s->get_VOBUSize(&v);
    // The size getter passes on the stored end address unchanged, with no block added.
    EXPECT_EQ(v, dsi.dsi_gi.vobu_ea);
    s->get_Ref3EndBlock(&v);
    EXPECT_EQ(v, dsi.dsi_gi.vobu_3rdref_ea);
    s->get_VOBNumber(&l);
    EXPECT_EQ(l, dsi.dsi_gi.vobu_vob_idn);
    s->get_CELLNumber(&l);
    EXPECT_EQ(l, dsi.dsi_gi.vobu_c_idn);
    s->get_CellTime(&v);
    EXPECT_EQ(v, Time(dsi.dsi_gi.c_eltm));
    USHORT w = 0;
    s->get_InterleavedUnitFlag(&w);
    EXPECT_EQ(w, dsi.sml_pbi.category);
    s->get_ILVUNextOffset(&v);
    EXPECT_EQ(v, dsi.sml_pbi.ilvu_sa);
    s->get_ILVUNextSize(&w);
    EXPECT_EQ(w, dsi.sml_pbi.size);
    s->get_VOBEndPTS(&v);
    EXPECT_EQ(v, dsi.sml_pbi.vob_v_e_e_ptm);
    for (LONG a = 0; a < 8; ++a) {
      s->get_AudioGap2PTS(a, &v);
      EXPECT_EQ(v, dsi.sml_pbi.vob_a[a].stp_ptm2);
      s->get_AudioGap1Duration(a, &v);
      EXPECT_EQ(v, dsi.sml_pbi.vob_a[a].gap_len1);
      s->get_VOBUAudioOffset(a, &w);
      EXPECT_EQ(w, dsi.synci.a_synca[a]);
    }
    for (LONG a = 0; a < 9; ++a) {
      s->get_AngleILVUOffset(a, &v);
      EXPECT_EQ(v, dsi.sml_agli.data[a].address);
      s->get_AngleILVUSize(a, &w);
      EXPECT_EQ(w, dsi.sml_agli.data[a].size);
    }
    s->get_NextVOBUVideoOffset(&v);
    EXPECT_EQ(v, dsi.vobu_sri.next_video);
    s->get_NextVOBUPossibleVideo(&v);
    EXPECT_EQ(v, dsi.vobu_sri.next_vobu);
    s->get_PrevVOBUPossibleVideo(&v);
    EXPECT_EQ(v, dsi.vobu_sri.prev_vobu);
    s->get_PrevVOBUVideoOffset(&v);
    EXPECT_EQ(v, dsi.vobu_sri.prev_video);
    // Forward offsets are numbered nearest first by the interface but stored farthest first, so
    // fwda[0] is index 18 and fwda[18] is index 0. Backward offsets keep the stored order.
    for (LONG i = 0; i < 19; ++i) {
      s->get_NextVOBUOffset(18 - i, &v);
      EXPECT_EQ(v, dsi.vobu_sri.fwda[i]);
      s->get_PrevVOBUOffset(i, &v);
      EXPECT_EQ(v, dsi.vobu_sri.bwda[i]);
    }
    for (LONG i = 0; i < 32; ++i) {
      s->get_VOBUSPOffset(i, &v);
      EXPECT_EQ(v, dsi.synci.sp_synca[i]);
    }
  }
  // One receive beyond the last pack must come back empty, which rules out extra PCI packets that
  // the loop would not have noticed.
  qxcom::ComPtr<IUnknown> none;
  d->ReceiveData(QX_PS_STREAM_PCI, none.put());
  EXPECT_FALSE(none) << "one PCI per navigation pack";
  EXPECT_EQ(streams.at(QX_PS_STREAM_DSI).size(), navs.size());
#endif
}

}  // namespace
