// The external-compressor format with compressors installed through the compressor manager's
// provider (a fake one, made here): fetching the state on a handler put, the configuration
// dialog accepted and cancelled, its owner window, and the duplicate's own fetch.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "formats/external_video_format.h"

namespace {

using formatdesk::CQXExternalVideoFormat;
using formatdesk::VideoCompressor;
using qxcom::ComPtr;

constexpr ULONG kHandler = 0x64697678;  // "xvid"

// What the fake manager has installed and what happened to it.
struct Installed {
  std::map<uint32_t, std::vector<uint8_t>> states;  // handler -> current state
  bool accept = true;                               // the dialog's outcome
  std::vector<uint8_t> afterDialog{42, 43};
  int opens = 0;
  formatdesk::CompressorWindow lastOwner = 0;
  uint32_t lastType = 0, lastMode = 0;
};

class FakeCompressor : public VideoCompressor {
 public:
  FakeCompressor(Installed& installed, uint32_t handler) : installed_(installed), handler_(handler) {}
  uint32_t StateSize() override { return static_cast<uint32_t>(State().size()); }
  uint32_t GetState(uint8_t* data, uint32_t size) override {
    const std::vector<uint8_t>& s = State();
    const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(s.size()));
    std::copy(s.begin(), s.begin() + n, data);
    return n;
  }
  bool SetState(const uint8_t* data, uint32_t size) override {
    State().assign(data, data + size);
    return true;
  }
  bool Configure(formatdesk::CompressorWindow owner) override {
    installed_.lastOwner = owner;
    if (installed_.accept) State() = installed_.afterDialog;
    return installed_.accept;
  }

 private:
  std::vector<uint8_t>& State() { return installed_.states[handler_]; }
  Installed& installed_;
  uint32_t handler_;
};

class ExternalCompressor : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = formatdesk::SetVideoCompressorProvider(
        [this](uint32_t type, uint32_t handler, uint32_t mode) -> std::unique_ptr<VideoCompressor> {
          ++installed_.opens;
          installed_.lastType = type;
          installed_.lastMode = mode;
          if (!installed_.states.count(handler)) return nullptr;
          return std::make_unique<FakeCompressor>(installed_, handler);
        });
    installed_.states[kHandler] = {1, 2, 3, 4};
    installed_.states[0x12345678] = {};  // a compressor that keeps no state
  }
  void TearDown() override { formatdesk::SetVideoCompressorProvider(std::move(previous_)); }

  static std::vector<uint8_t> State(IQXExternalVideoFormat* f, bool* present = nullptr) {
    SAFEARRAY* a = nullptr;
    f->get_ExtraData(&a);
    if (present) *present = a != nullptr;
    if (!a) return {};
    const auto* data = static_cast<const uint8_t*>(a->pvData);
    std::vector<uint8_t> out(data, data + a->rgsabound[0].cElements);
    SafeArrayDestroy(a);
    return out;
  }

  Installed installed_;
  formatdesk::VideoCompressorProvider previous_;
};

TEST_F(ExternalCompressor, HandlerPutFetchesTheState) {
  ComPtr<CQXExternalVideoFormat> f = qxcom::MakeObject<CQXExternalVideoFormat>();
  ASSERT_TRUE(f);
  EXPECT_EQ(installed_.opens, 0);  // construction asks nobody
  EXPECT_EQ(f->put_fccHandler(kHandler), S_OK);
  EXPECT_EQ(State(f.get()), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(installed_.lastType, formatdesk::kCompressorTypeVideo);
  EXPECT_EQ(installed_.lastMode, formatdesk::kCompressorModeQuery);
  // A compressor without state leaves an empty block; one that is not installed none.
  bool present = false;
  f->put_fccHandler(0x12345678);
  EXPECT_TRUE(State(f.get(), &present).empty());
  EXPECT_TRUE(present);
  f->put_fccHandler(0x11111111);
  State(f.get(), &present);
  EXPECT_FALSE(present);
  // With an internal codec the put asks nobody.
  f->put_InternalCodecType(7);
  const int opens = installed_.opens;
  f->put_fccHandler(kHandler);
  State(f.get(), &present);
  EXPECT_FALSE(present);
  EXPECT_EQ(installed_.opens, opens);
  // Neither do the reset and the copy of the video values.
  f->SetDefaultProperties();
  ComPtr<CQXExternalVideoFormat> g = qxcom::MakeObject<CQXExternalVideoFormat>();
  g->put_InternalCodecType(7);
  g->put_fccHandler(kHandler);
  f->SetPropertiesByFormat(g.get());
  EXPECT_EQ(installed_.opens, opens);
}

TEST_F(ExternalCompressor, ConfigureKeepsWhatTheDialogLeaves) {
  ComPtr<CQXExternalVideoFormat> f = qxcom::MakeObject<CQXExternalVideoFormat>();
  f->put_fccHandler(kHandler);
  // Accepted: the new state; the owner is the given window, or the desktop for 0 or nothing.
  EXPECT_EQ(f->Configure(qxcom::Variant(int32_t{0x5678}), qxcom::Variant()), S_OK);
  EXPECT_EQ(installed_.lastOwner, 0x5678u);
  EXPECT_EQ(State(f.get()), (std::vector<uint8_t>{42, 43}));
  f->Configure(qxcom::Variant(int32_t{0}), qxcom::Variant());
  EXPECT_EQ(installed_.lastOwner, formatdesk::DesktopWindow());
  f->Configure(qxcom::Variant(), qxcom::Variant());
  EXPECT_EQ(installed_.lastOwner, formatdesk::DesktopWindow());
  // Cancelled: the state stays.
  installed_.accept = false;
  installed_.afterDialog = {9};
  EXPECT_EQ(f->Configure(qxcom::Variant(), qxcom::Variant()), S_OK);
  EXPECT_EQ(State(f.get()), (std::vector<uint8_t>{42, 43}));
  // Configure asks the compressor of fccHandler even when an internal codec is chosen.
  f->put_InternalCodecType(3);
  installed_.accept = true;
  f->Configure(qxcom::Variant(), qxcom::Variant());
  EXPECT_EQ(State(f.get()), (std::vector<uint8_t>{9}));
}

TEST_F(ExternalCompressor, ConfigureArgumentsAreOptionalLateBound) {
  ComPtr<CQXExternalVideoFormat> f = qxcom::MakeObject<CQXExternalVideoFormat>();
  f->put_fccHandler(kHandler);
  ComPtr<IDispatch> d = f.As<IDispatch>();
  ASSERT_TRUE(d);
  // No argument: the desktop; the owner window alone; the window rectangle alone, by name.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  installed_.lastOwner = 1;
  EXPECT_EQ(d->Invoke(114005, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(installed_.lastOwner, formatdesk::DesktopWindow());
  qxcom::Variant owner(int32_t{0x5678});
  DISPPARAMS one{&owner, nullptr, 1, 0};
  EXPECT_EQ(d->Invoke(114005, GUID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(installed_.lastOwner, 0x5678u);
  DISPID rect = 1;
  DISPPARAMS rectOnly{&owner, &rect, 1, 1};
  EXPECT_EQ(d->Invoke(114005, GUID_NULL, 0, DISPATCH_METHOD, &rectOnly, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(installed_.lastOwner, formatdesk::DesktopWindow());
  qxcom::Variant three[3];
  DISPPARAMS tooMany{three, nullptr, 3, 0};
  EXPECT_EQ(d->Invoke(114005, GUID_NULL, 0, DISPATCH_METHOD, &tooMany, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);

  // The type information marks both optional.
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(d->GetTypeInfo(0, 0, info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  bool found = false;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &fd), S_OK);
    if (fd->memid == 114005) {
      found = true;
      EXPECT_EQ(fd->cParams, 2);
      EXPECT_EQ(fd->cParamsOpt, 2);
      for (SHORT p = 0; p < fd->cParams; ++p)
        EXPECT_TRUE(fd->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FOPT);
    }
    info->ReleaseFuncDesc(fd);
  }
  info->ReleaseTypeAttr(attr);
  EXPECT_TRUE(found);
}

TEST_F(ExternalCompressor, DuplicatesFetchOrCarryTheState) {
  ComPtr<CQXExternalVideoFormat> f = qxcom::MakeObject<CQXExternalVideoFormat>();
  f->put_fccHandler(kHandler);
  // The duplicate's fccHandler put fetches the compressor's current state, then this object's
  // block replaces it.
  installed_.states[kHandler] = {5, 5};
  ComPtr<IQXMediaFormat> dup;
  ASSERT_EQ(f->CreateDuplicate(dup.put()), S_OK);
  ComPtr<IQXExternalVideoFormat> d = dup.As<IQXExternalVideoFormat>();
  EXPECT_EQ(State(d.get()), (std::vector<uint8_t>{1, 2, 3, 4}));
  // Without a block of its own the duplicate keeps what the compressor reported.
  SAFEARRAY* none = nullptr;
  f->put_ExtraData(&none);
  ASSERT_EQ(f->CreateDuplicate(dup.put()), S_OK);
  EXPECT_EQ(State(dup.As<IQXExternalVideoFormat>().get()), (std::vector<uint8_t>{5, 5}));
}

}  // namespace
