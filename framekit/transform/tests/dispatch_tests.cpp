// The name tables the three processing objects answer GetIDsOfNames from: the published lists,
// entry for entry and in lookup order, derived from their interfaces' member tables.
#include <utility>
#include <vector>

#include "frame_helpers.h"

namespace fktest {
namespace {

using NameList = std::vector<std::pair<std::u16string, DISPID>>;

// Pins the names and ids that scripts use to reach the three objects, first in the interface
// tables and then through live objects, and checks how Invoke reports bad arguments. Lists are
// compared as ordered vectors, so moving an entry fails just as a changed id does. A property
// shares one id with its get_ and put_ forms, while a parameter name carries its zero-based
// position in the call.
const NameList kTransformNames = {
    {u"pVideoFormat", 0},
    {u"SetVideoFormat", 204001},
    {u"ResizeMode", 204002},
    {u"pVal", 0},
    {u"get_ResizeMode", 204002},
    {u"put_ResizeMode", 204002},
    {u"DeinterlaceEnabled", 204003},
    {u"get_DeinterlaceEnabled", 204003},
    {u"put_DeinterlaceEnabled", 204003},
    {u"DeinterlaceMethod", 204004},
    {u"get_DeinterlaceMethod", 204004},
    {u"put_DeinterlaceMethod", 204004},
    {u"CropScale", 204005},
    {u"get_CropScale", 204005},
    {u"put_CropScale", 204005},
    {u"DstBorderGrayScale", 204006},
    {u"get_DstBorderGrayScale", 204006},
    {u"put_DstBorderGrayScale", 204006},
    {u"ParamName", 0},
    {u"ParamValue", 1},
    {u"SetAddParam", 204007},
    {u"GetAddParam", 204008},
    {u"pInpFrame", 0},
    {u"pOutFrame", 1},
    {u"TransformFrame", 204009},
    {u"ReleaseBuffers", 204010},
};

// Ids may repeat: pMask and ColorKey are both 4, since each is a fifth argument. Spelling is
// compared exactly, so ConvetColorKey has to match the interface table letter for letter.
const NameList kPainterNames = {
    {u"pFrame", 0},         {u"Left", 1},          {u"Top", 2},
    {u"pPicture", 3},       {u"pMask", 4},         {u"DrawMasked", 209010},
    {u"DrawMaskedUnknown", 209020}, {u"ColorKey", 4}, {u"DrawColorKey", 209030},
    {u"DrawColorKeyUnknown", 209040}, {u"SrcColorSpace", 0}, {u"DstColorSpace", 1},
    {u"SrcColorKey", 2},    {u"pDstColorKey", 3},  {u"ConvetColorKey", 209100},
};

const NameList kColorNames = {
    {u"pFrame", 0}, {u"Level", 1}, {u"AdjustBrightness", 205001}, {u"AdjustContrast", 205002}, {u"AdjustGamma", 205003},
};

// Keeps the table's own order, which lets the comparison with the expected lists check lookup
// order too.
NameList Derived(const qxcom::InterfaceDesc& desc) {
  NameList out;
  for (const auto& e : desc.names) out.emplace_back(e.name, e.id);
  return out;
}

// Folds ASCII letters only, which is enough for the names listed above.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

class ProcessingDispatch : public ProcessingTest {
 protected:
  // Every published name, as written and in lower case, through the object's GetIDsOfNames.
  void ExpectNames(const CLSID& clsid, const NameList& names) {
    ComPtr<IDispatch> d;
    ASSERT_EQ(qxcom::CreateInstance(clsid, &d), S_OK);
    for (const auto& [name, id] : names)
      for (std::u16string text : {name, Lower(name)}) {
        // GetIDsOfNames takes non-const string pointers, hence the loop's own copy of each name.
        LPOLESTR one[] = {text.data()};
        // No listed name has the id -5, so a call that succeeds without storing an id still fails
        // the comparison. Zero would not do, as it is a valid parameter id.
        DISPID got = -5;
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, one, 1, 0, &got), S_OK) << qxcom::Utf16ToUtf8(text);
        EXPECT_EQ(got, id) << qxcom::Utf16ToUtf8(text);
      }
  }
};

TEST_F(ProcessingDispatch, NameTablesAreThePublishedOnes) {
  EXPECT_EQ(Derived(qxcom::InterfaceTraits<IQXVideoFrameTransform>::Table()), kTransformNames);
  EXPECT_EQ(Derived(qxcom::InterfaceTraits<IQXVideoFramePainter>::Table()), kPainterNames);
  EXPECT_EQ(Derived(qxcom::InterfaceTraits<IQXVideoFrameColorTransform>::Table()), kColorNames);
  ExpectNames(CLSID_CQXVideoFrameTransform, kTransformNames);
  ExpectNames(CLSID_CQXVideoFramePainter, kPainterNames);
  ExpectNames(CLSID_CQXVideoFrameColorTransform, kColorNames);
}

TEST_F(ProcessingDispatch, LargestArgumentCounts) {
  EXPECT_EQ(qxcom::InterfaceTraits<IQXVideoFrameTransform>::Table().largestArgumentCount, 2u);
  // Five matches the parameter ids 0 to 4 in the painter's list.
  EXPECT_EQ(qxcom::InterfaceTraits<IQXVideoFramePainter>::Table().largestArgumentCount, 5u);
  EXPECT_EQ(qxcom::InterfaceTraits<IQXVideoFrameColorTransform>::Table().largestArgumentCount, 2u);
  // The colour transform refuses a third argument before it looks for the member.
  ComPtr<IDispatch> d;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFrameColorTransform, &d), S_OK);
  VARIANT three[3];
  for (VARIANT& v : three) VariantInit(&v);
  DISPPARAMS params{three, nullptr, 3, 0};
  EXPECT_EQ(d->Invoke(999, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  // A level that is no number names its argument; a frame that is none is refused the same way.
  qxcom::Variant args[2];
  // Automation passes arguments last to first, so args[0] is Level and args[1] is pFrame. The
  // reported argErr values index this reversed array.
  args[0] = qxcom::Variant(u"bright");
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(64, 2, 2);
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = frame.get();
  // The variant holds a raw pointer and needs its own reference, separate from the one the ComPtr
  // releases.
  frame->AddRef();
  // Points at args rather than copying it, so the second Invoke sees the values changed below.
  DISPPARAMS adjust{args, nullptr, 2, 0};
  UINT argErr = 99;
  EXPECT_EQ(d->Invoke(205001, GUID_NULL, 0, DISPATCH_METHOD, &adjust, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  // With a valid level in place, only the frame argument can cause the next refusal.
  args[0] = qxcom::Variant(int32_t{10});
  ComPtr<IQXVideoFormat> format = MakeFormat(64, 2, 2);
  // Gives back the frame reference before the pointer is overwritten, which would otherwise leak
  // it.
  args[1].Clear();
  args[1].vt = VT_DISPATCH;
  // A format is a valid dispatch object but not a frame, so the refusal depends on the interface
  // and not on the variant type.
  args[1].pdispVal = format.get();
  format->AddRef();
  // Reset because the first call left 0 here; 99 is not a valid index, so the check proves that
  // Invoke stored 1.
  argErr = 99;
  EXPECT_EQ(d->Invoke(205001, GUID_NULL, 0, DISPATCH_METHOD, &adjust, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
}

}  // namespace
}  // namespace fktest
