// Creation through the registry, defaults and duplicates of the audio, compressed-frame,
// subtitle and metadata classes.
#include <functional>
#include <optional>
#include <string>

#include "client.h"
#include "qxreg/registry.h"

namespace fktest {
namespace {

// One row of expectations for a creatable class. A single loop checks each row, so covering a new
// class means adding a row here rather than writing another test.
struct ClassCase {
  const char* name;
  CLSID clsid;
  // The two ProgIDs are compared exactly as spelled and neither is derived from the other, so both
  // must match the registered text character for character.
  const char* progId;
  const char* viProgId;
  IID defaultIid;
  // Base interfaces have to be listed too, because an interface of kAllSampleIids that is missing
  // here is expected to be refused.
  std::vector<IID> answers;  // besides IUnknown, IDispatch and IProvideClassInfo
  // No value means that the class must not answer IQXMediaData at all, which is different from a
  // media type of 0.
  std::optional<LONG> mediaType;
};

// The table is a function-local static: it is built on the first call, and later calls return a
// reference to the same rows.
const std::vector<ClassCase>& Classes() {
  static const std::vector<ClassCase> cases = {
      {"CQXAudioData", CLSID_CQXAudioData, "Framekit.QXAudioData.1", "Framekit.QXAudioData", IID_IQXAudioData,
       {IID_IQXAudioData, IID_IQXMediaData}, 100},
      {"CQXAudioDataEx", CLSID_CQXAudioDataEx, "Framekit.QXAudioDataEx.1", "Framekit.QXAudioDataEx",
       IID_IQXAudioDataEx, {IID_IQXAudioDataEx, IID_IQXMediaData}, 100},
      {"CQXPacketsAudioData", CLSID_CQXPacketsAudioData, "Framekit.QXPacketsAudioData.1",
       "Framekit.QXPacketsAudioData", IID_IQXPacketsAudioData,
       {IID_IQXPacketsAudioData, IID_IQXAudioData, IID_IQXMediaData}, 100},
      {"CQXAudioBuffer", CLSID_CQXAudioBuffer, "Framekit.QXAudioBuffer.1", "Framekit.QXAudioBuffer",
       IID_IQXAudioBuffer, {IID_IQXAudioBuffer}, std::nullopt},
      {"CQXUncompressedVideoFrame", CLSID_CQXUncompressedVideoFrame, "Framekit.QXVideoFrameUnc.1",
       "Framekit.QXVideoFrameUnc", IID_IQXUncompressedVideoFrameSerialize,
       {IID_IQXUncompressedVideoFrameSerialize, IID_IQXUncompressedVideoFrame, IID_IQXMediaData}, 201},
      {"CQXCompressedVideoFrame", CLSID_CQXCompressedVideoFrame, "Framekit.QXVideoFrameCmp.1",
       "Framekit.QXVideoFrameCmp", IID_IQXCompressedVideoFrame, {IID_IQXCompressedVideoFrame, IID_IQXMediaData},
       202},
      {"CQXSubtitleData", CLSID_CQXSubtitleData, "Framekit.QXDVDSubpictureFram.1", "Framekit.QXSubtitleData",
       IID_IQXSubtitleData, {IID_IQXSubtitleData, IID_IQXMediaData}, 350},
      {"CQXDVDSubpictureFrame", CLSID_CQXDVDSubpictureFrame, "QXDVDSubpicture.QXDVDSubpictureFram.1",
       "QXDVDSubpicture.QXDVDSubpictureFrame", IID_IQXDVDSubpictureFrame,
       {IID_IQXDVDSubpictureFrame, IID_IQXMediaData}, 300},
      {"CQXExtraData", CLSID_CQXExtraData, "Framekit.QXExtraData.1", "Framekit.QXExtraData", IID_IQXExtraData,
       {IID_IQXExtraData}, std::nullopt},
  };
  return cases;
}

// The interfaces each class is asked for. An interface left out of this list is never tested for
// refusal, so a new one belongs here as well as in the rows that answer it.
const std::vector<IID> kAllSampleIids = {
    IID_IQXMediaData,        IID_IQXAudioData,       IID_IQXAudioDataEx,
    IID_IQXPacketsAudioData, IID_IQXAudioBuffer,     IID_IQXUncompressedVideoFrame,
    IID_IQXUncompressedVideoFrameSerialize,          IID_IQXCompressedVideoFrame,
    IID_IQXSubtitleData,     IID_IQXDVDSubpictureFrame, IID_IQXExtraData,
};

// Failures come back as marker text instead of an error code, so a failed comparison prints
// whether the key or the value was absent. An empty value name reads the key's default value.
std::string ReadString(const std::string& path, const char* value = "") {
  qxreg::Key key;
  std::string text;
  if (qxreg::Key::Open(HKEY_CLASSES_ROOT, path, &key) != ERROR_SUCCESS) return "<no key " + path + ">";
  if (key.GetString(value, &text) != ERROR_SUCCESS) return "<no value>";
  return text;
}

using Classes_ = Client;

// Follows the registry links in both directions, from CLSID to ProgIDs and back, then creates the
// object and compares what it answers with its row.
TEST_F(Classes_, EveryClassIsRegisteredAndServedByItsIdentifier) {
  for (const ClassCase& c : Classes()) {
    SCOPED_TRACE(c.name);
    const std::string clsid = qxcom::GuidToString(c.clsid);
    EXPECT_EQ(ReadString("CLSID\\" + clsid), std::string(c.name) + " Object");
    EXPECT_EQ(ReadString("CLSID\\" + clsid + "\\ProgID"), c.progId);
    EXPECT_EQ(ReadString("CLSID\\" + clsid + "\\VersionIndependentProgID"), c.viProgId);
    EXPECT_EQ(ReadString(std::string(c.progId) + "\\CLSID"), clsid);
    // CurVer closes the chain: the version-independent name leads to the versioned ProgID, whose
    // CLSID subkey was checked just above.
    EXPECT_EQ(ReadString(std::string(c.viProgId) + "\\CurVer"), c.progId);

    ComPtr<IUnknown> object;
    ASSERT_EQ(qxcom::CreateInstance(c.clsid, &object), S_OK);
    // Success and refusal are both checked. CQXAudioDataEx, for example, must answer
    // IQXAudioDataEx and IQXMediaData but refuse IQXAudioData.
    for (const IID& iid : kAllSampleIids) {
      ComPtr<IUnknown> q;
      const bool expected = std::find(c.answers.begin(), c.answers.end(), iid) != c.answers.end();
      EXPECT_EQ(SUCCEEDED(object->QueryInterface(iid, q.put_void())), expected) << qxcom::GuidToString(iid);
    }
    // IDispatch speaks for the default interface.
    auto dispatch = object.As<IDispatch>();
    ASSERT_TRUE(dispatch);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // The attribute block belongs to the type info, so the GUID has to be read before
    // ReleaseTypeAttr gives the block back.
    EXPECT_EQ(attr->guid, c.defaultIid);
    info->ReleaseTypeAttr(attr);
    // The object has one type info, at index 0, so index 1 is already out of range.
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
    EXPECT_TRUE(object.As<IProvideClassInfo>());

    auto sample = object.As<IQXMediaData>();
    // The cast result is compared with the presence of a media type first. That makes the
    // dereference of the optional below valid whenever both agree, as they must for the test to
    // pass.
    EXPECT_EQ(static_cast<bool>(sample), c.mediaType.has_value());
    if (sample) {
      LONG type = -1;
      sample->get_MediaType(&type);
      EXPECT_EQ(type, *c.mediaType);
    }
  }
}

// ---- audio samples ---------------------------------------------------------------------------

struct AudioView {
  LONG tag, rate, bitrate, channels, bits, align, mask;
};
// A template because IQXAudioData and IQXAudioDataEx offer the same getters, while a
// CQXAudioDataEx object does not answer IQXAudioData.
template <class I>
AudioView ReadAudio(I* a) {
  // Starting at -1 separates a getter that wrote 0 from one that wrote nothing.
  AudioView v{-1, -1, -1, -1, -1, -1, -1};
  a->get_FormatTag(&v.tag);
  a->get_SampleRate(&v.rate);
  a->get_Bitrate(&v.bitrate);
  a->get_Channels(&v.channels);
  a->get_SampleSize(&v.bits);
  a->get_BlockAlign(&v.align);
  a->get_ChannelsMask(&v.mask);
  return v;
}

// The format fields are not stored by setters here: they are decoded from the start of the
// sample's own buffer, so they change whenever the buffer is filled again.
TEST_F(Classes_, AudioHeaderIsReadFromTheBuffer) {
  const std::vector<BYTE> header = WaveHeader(1, 2, 44100, 16);
  for (CLSID clsid : {CLSID_CQXAudioData, CLSID_CQXPacketsAudioData}) {
    auto a = Make<IQXAudioData>(clsid);
    AudioView fresh = ReadAudio(a.get());
    EXPECT_EQ(fresh.tag, 0);
    EXPECT_EQ(fresh.rate, 0);
    EXPECT_EQ(fresh.bitrate, 0);
    EXPECT_EQ(fresh.channels, 0);
    EXPECT_EQ(fresh.bits, 0);
    EXPECT_EQ(fresh.align, 0);
    // The mask is the exception among the fields: it has a nonzero default and does not come from
    // the buffer.
    EXPECT_EQ(fresh.mask, 2);

    std::vector<BYTE> bytes = header;
    // The 18 header bytes are followed by 8 zero bytes that stand for audio data.
    bytes.resize(18 + 8, 0);
    Fill(a.get(), bytes);
    AudioView v = ReadAudio(a.get());
    EXPECT_EQ(v.tag, 1);
    EXPECT_EQ(v.channels, 2);
    EXPECT_EQ(v.rate, 44100);
    // 2 channels of 16 bits make a block of 4 bytes, and 44100 blocks * 4 bytes * 8 bits give
    // 1411200 bits per second.
    EXPECT_EQ(v.bitrate, 1411200);
    EXPECT_EQ(v.align, 4);
    EXPECT_EQ(v.bits, 16);

    // A buffer too short for a field gives 0 for it, not the bytes behind the data.
    Fill(a.get(), std::vector<BYTE>(header.begin(), header.begin() + 6));
    // Six bytes hold the 2-byte tag and the 2-byte channel count, but just two of the four bytes
    // of the sample rate, so the rate and the fields after it read as 0.
    v = ReadAudio(a.get());
    EXPECT_EQ(v.tag, 1);
    EXPECT_EQ(v.channels, 2);
    EXPECT_EQ(v.rate, 0);
    EXPECT_EQ(v.bits, 0);
  }
}

// Type 1 shares the block, type 2 copies it and type 0 leaves it out. The mask and the time stamp
// live in the object itself and are carried over in each case.
TEST_F(Classes_, AudioDuplicatesCarryTheMaskAndFollowTheBlockRule) {
  auto a = Make<IQXAudioData>(CLSID_CQXAudioData);
  std::vector<BYTE> bytes = WaveHeader(1, 1, 8000, 8);
  bytes.push_back(0x42);
  Fill(a.get(), bytes);
  a->put_ChannelsMask(0x3F);
  a->put_TimeStamp(5.0);
  BYTE* source = nullptr;
  a->get_Buffer(&source);
  struct Case {
    LONG type;
    bool shared, copied;
  };
  for (Case c : {Case{1, true, false}, Case{2, false, true}, Case{0, false, false}}) {
    ComPtr<IQXMediaData> d;
    ASSERT_EQ(a->CreateDuplicate(c.type, d.put()), S_OK);
    auto audio = d.As<IQXAudioData>();
    ASSERT_TRUE(audio) << c.type;
    LONG mask = 0;
    audio->get_ChannelsMask(&mask);
    EXPECT_EQ(mask, 0x3F);
    double ts = 0;
    d->get_TimeStamp(&ts);
    EXPECT_EQ(ts, 5.0);
    BYTE* data = nullptr;
    d->get_Buffer(&data);
    // Pointer equality tells a shared block from a copied one, since the bytes are equal in both
    // cases.
    EXPECT_EQ(data == source, c.shared) << c.type;
    EXPECT_EQ(BytesOf(d.get()) == bytes, c.shared || c.copied) << c.type;
    LONG rate = -1;
    audio->get_SampleRate(&rate);
    // The rate is decoded from the block, so the duplicate without a block reads 0 even though it
    // kept the mask.
    EXPECT_EQ(rate, c.shared || c.copied ? 8000 : 0);
  }
}

TEST_F(Classes_, PacketListFollowsItsIndexRules) {
  auto p = Make<IQXPacketsAudioData>(CLSID_CQXPacketsAudioData);
  // The nonzero start shows that a read outside the list stores 0 as well as returning S_FALSE.
  LONG value = 7;
  EXPECT_EQ(p->get_PacketOffset(0, &value), S_FALSE);
  EXPECT_EQ(value, 0);
  p->AddPacket(10);
  p->AddPacket(30);
  // Inserting at 1 puts 20 before the entry that stood there, so 10, 30 becomes 10, 20, 30.
  p->InsertPacket(1, 20);
  // Reads the list back through the interface. Each index below the count must return S_OK, so the
  // count and the entries are checked against each other on each call.
  auto list = [&] {
    LONG n = 0;
    p->get_PacketsCount(&n);
    std::vector<LONG> out;
    for (LONG i = 0; i < n; ++i) {
      LONG v = -1;
      EXPECT_EQ(p->get_PacketOffset(i, &v), S_OK);
      out.push_back(v);
    }
    return out;
  };
  EXPECT_EQ(list(), (std::vector<LONG>{10, 20, 30}));
  EXPECT_EQ(p->RemovePacket(3), S_FALSE);
  EXPECT_EQ(p->RemovePacket(-1), S_FALSE);
  EXPECT_EQ(p->get_PacketOffset(3, &value), S_FALSE);
  EXPECT_EQ(value, 0);
  // An index past the end extends the list so that the entry stands at it.
  EXPECT_EQ(p->InsertPacket(5, 50), S_OK);
  // With three entries, inserting at 5 fills indexes 3 and 4 with 0 and makes the count 6.
  EXPECT_EQ(list(), (std::vector<LONG>{10, 20, 30, 0, 0, 50}));
  EXPECT_EQ(p->InsertPacket(-1, 1), E_INVALIDARG);
  // An entry at this index would need a count of 2147483648, one more than a LONG can hold. The
  // list read after the next removal shows that both refused inserts changed nothing.
  EXPECT_EQ(p->InsertPacket(0x7FFFFFFF, 1), E_INVALIDARG);
  EXPECT_EQ(p->RemovePacket(0), S_OK);
  EXPECT_EQ(list(), (std::vector<LONG>{20, 30, 0, 0, 50}));

  ComPtr<IQXMediaData> d;
  // Type 0 drops the media block, yet the packet list belongs to the object and is copied: five
  // entries, with 50 still at index 4.
  ASSERT_EQ(p->CreateDuplicate(0, d.put()), S_OK);
  auto dp = d.As<IQXPacketsAudioData>();
  ASSERT_TRUE(dp);
  LONG n = 0;
  dp->get_PacketsCount(&n);
  EXPECT_EQ(n, 5);
  dp->get_PacketOffset(4, &value);
  EXPECT_EQ(value, 50);

  p->RemovePacketAll();
  p->get_PacketsCount(&n);
  EXPECT_EQ(n, 0);
}

// This class decodes the format from a header block of its own instead of the media buffer, so the
// buffer holds audio bytes alone and refilling it leaves the format as it was.
TEST_F(Classes_, AudioDataExKeepsItsHeaderApart) {
  auto a = Make<IQXAudioDataEx>(CLSID_CQXAudioDataEx);
  LONG mask = 0, size = -1;
  // A non-null start value, never dereferenced, proves that get_Header stores null while there is
  // no header.
  BYTE* header = reinterpret_cast<BYTE*>(1);
  a->get_ChannelsMask(&mask);
  a->get_HeaderSize(&size);
  a->get_Header(&header);
  EXPECT_EQ(mask, 3);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(ReadAudio(a.get()).rate, 0);

  ASSERT_EQ(a->AllocateHeader(18), S_OK);
  a->get_HeaderSize(&size);
  a->get_Header(&header);
  EXPECT_EQ(size, 18);
  ASSERT_NE(header, nullptr);
  // The header block is sized like the media block: 18 rounds up to 64, and 64 more bytes follow,
  // for a capacity of 128. The bytes from 18 to 127 are therefore filled with 0xFF.
  for (int i = 18; i < 128; ++i) ASSERT_EQ(header[i], 0xFF) << i;
  const std::vector<BYTE> wave = WaveHeader(1, 2, 48000, 16);
  std::memcpy(header, wave.data(), 18);
  AudioView v = ReadAudio(a.get());
  EXPECT_EQ(v.rate, 48000);
  // 48000 blocks per second * 4 bytes per block * 8 bits gives 1536000.
  EXPECT_EQ(v.bitrate, 48000 * 4 * 8);
  EXPECT_EQ(v.align, 4);
  // A refused size keeps the present header: the duplicates below still report 18 bytes with the
  // same content.
  EXPECT_EQ(a->AllocateHeader(-1), E_INVALIDARG);

  Fill(a.get(), std::vector<BYTE>(100, 0x11));  // audio bytes alone
  a->put_ChannelsMask(0x33);
  for (LONG type : {0, 1, 2}) {
    ComPtr<IQXMediaData> d;
    ASSERT_EQ(a->CreateDuplicate(type, d.put()), S_OK);
    auto ex = d.As<IQXAudioDataEx>();
    ASSERT_TRUE(ex);
    BYTE* copyHeader = nullptr;
    LONG copySize = 0;
    ex->get_Header(&copyHeader);
    ex->get_HeaderSize(&copySize);
    ASSERT_EQ(copySize, 18) << type;
    // The header is copied for each duplicate type, including type 1, which shares the media
    // block. A write to one sample's header therefore does not reach the other.
    ASSERT_NE(copyHeader, header);
    EXPECT_EQ(std::memcmp(copyHeader, wave.data(), 18), 0);
    EXPECT_EQ(ReadAudio(ex.get()).mask, 0x33);
    // The type still decides about the media bytes: 0 drops them, while 1 and 2 both show the 100
    // bytes.
    EXPECT_EQ(BytesOf(d.get()).size(), type == 0 ? 0u : 100u);
  }
}

// ---- compressed frames and subtitles ---------------------------------------------------------

TEST_F(Classes_, CompressedFrameTypeAndKeyFlag) {
  auto f = Make<IQXCompressedVideoFrame>(CLSID_CQXCompressedVideoFrame);
  ULONG fcc = 0;
  LONG type = -1;
  VARIANT_BOOL key = VARIANT_TRUE;
  f->get_fccHandler(&fcc);
  f->get_FrameType(&type);
  f->get_IsKeyFrame(&key);
  EXPECT_EQ(fcc, 0xFFFFFFFFu);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(key, VARIANT_FALSE);
  // The key flag follows the frame type, true for 1 and false for 2 and 3. The list ends on 1
  // again, so the flag is seen to return to true, and 1 is the type the duplicate must carry
  // below.
  for (auto [put, expected] : {std::pair{1, VARIANT_TRUE}, std::pair{2, VARIANT_FALSE}, std::pair{3, VARIANT_FALSE},
                               std::pair{1, VARIANT_TRUE}}) {
    f->put_FrameType(put);
    f->get_IsKeyFrame(&key);
    EXPECT_EQ(key, expected) << put;
  }
  // The characters are packed with the first in the lowest byte: 0x48 is 'H' and 0x34, in the
  // highest byte, is '4'.
  f->put_fccHandler(0x34363248);  // "H264"
  ComPtr<IQXMediaData> d;
  ASSERT_EQ(f->CreateDuplicate(2, d.put()), S_OK);
  auto df = d.As<IQXCompressedVideoFrame>();
  ASSERT_TRUE(df);
  df->get_fccHandler(&fcc);
  df->get_FrameType(&type);
  EXPECT_EQ(fcc, 0x34363248u);
  EXPECT_EQ(type, 1);
}

// A duplicate takes the time stamp and the text but starts with default placement. A caller that
// wants the same text box and scroll type has to set them on the duplicate.
TEST_F(Classes_, SubtitleDefaultsAndDuplicatesKeepTheirOwnPlacement) {
  auto s = Make<IQXSubtitleData>(CLSID_CQXSubtitleData);
  // The 9s differ from each expected default, so a field the getter failed to write would show up.
  tagRECT box{9, 9, 9, 9};
  LONG scroll = -1;
  VARIANT_BOOL continuous = VARIANT_TRUE, overlay = VARIANT_TRUE, scale = VARIANT_FALSE;
  s->get_TextBox(&box);
  s->get_TypeScroll(&scroll);
  s->get_ContinuousScroll(&continuous);
  s->get_TextOverlay(&overlay);
  s->get_AutoScale(&scale);
  EXPECT_EQ(box.Left, 0);
  EXPECT_EQ(box.Top, 0);
  EXPECT_EQ(box.right, -1);
  // A fresh box has -1 for right and bottom, so it is not the same as a rectangle of four zeros.
  EXPECT_EQ(box.bottom, -1);
  EXPECT_EQ(scroll, 0);
  EXPECT_EQ(continuous, VARIANT_FALSE);
  EXPECT_EQ(overlay, VARIANT_FALSE);
  EXPECT_EQ(scale, VARIANT_TRUE);
  s->put_ContinuousScroll(static_cast<VARIANT_BOOL>(5));
  s->get_ContinuousScroll(&continuous);
  // The value is kept as written and not normalised to VARIANT_TRUE, which is -1. Callers should
  // test for nonzero rather than compare with VARIANT_TRUE.
  EXPECT_EQ(continuous, 5);

  s->put_TextBox(tagRECT{10, 20, 300, 40});
  s->put_TypeScroll(4);
  s->put_TimeStamp(120.0);
  Fill(s.get(), {'h', 'i'});
  ComPtr<IQXMediaData> d;
  ASSERT_EQ(s->CreateDuplicate(2, d.put()), S_OK);
  auto ds = d.As<IQXSubtitleData>();
  ASSERT_TRUE(ds);
  ds->get_TextBox(&box);
  ds->get_TypeScroll(&scroll);
  // The source was set to 10, 20, 300, 40 and scroll type 4 before duplication, so these defaults
  // show that the placement was not copied.
  EXPECT_EQ(box.Left, 0);
  EXPECT_EQ(box.right, -1);
  EXPECT_EQ(scroll, 0);
  double ts = 0;
  d->get_TimeStamp(&ts);
  EXPECT_EQ(ts, 120.0);
  EXPECT_EQ(BytesOf(d.get()), (std::vector<BYTE>{'h', 'i'}));
}

// ---- metadata --------------------------------------------------------------------------------

using TagGet = HRESULT (IQXExtraData::*)(BSTR*);
using TagPut = HRESULT (IQXExtraData::*)(BSTR);
// Member function pointers let one loop run the same checks on each string tag, and the name
// labels a failure in the trace.
struct Tag {
  const char* name;
  TagGet get;
  TagPut put;
};
// The string tags alone. Year and Track are LONG properties with other signatures and are checked
// separately.
const Tag kTags[] = {
    {"Album", &IQXExtraData::get_Album, &IQXExtraData::put_Album},
    {"Artist", &IQXExtraData::get_Artist, &IQXExtraData::put_Artist},
    {"Comments", &IQXExtraData::get_Comments, &IQXExtraData::put_Comments},
    {"Copyright", &IQXExtraData::get_Copyright, &IQXExtraData::put_Copyright},
    {"Title", &IQXExtraData::get_Title, &IQXExtraData::put_Title},
    {"URL", &IQXExtraData::get_URL, &IQXExtraData::put_URL},
    {"EncodedBy", &IQXExtraData::get_EncodedBy, &IQXExtraData::put_EncodedBy},
    {"Composer", &IQXExtraData::get_Composer, &IQXExtraData::put_Composer},
    {"Genre", &IQXExtraData::get_Genre, &IQXExtraData::put_Genre},
    {"OriginalArtist", &IQXExtraData::get_OriginalArtist, &IQXExtraData::put_OriginalArtist},
};

// A tag has three distinct states: never set reads as an allocated empty string, set reads as a
// copy of the text, and put with null reads as a null BSTR.
TEST_F(Classes_, MetadataTagsAreCopiedStrings) {
  auto m = Make<IQXExtraData>(CLSID_CQXExtraData);
  for (const Tag& t : kTags) {
    SCOPED_TRACE(t.name);
    qxcom::Bstr value;
    ASSERT_EQ((m.get()->*t.get)(value.out()), S_OK);
    EXPECT_NE(value.get(), nullptr);  // empty, not none
    EXPECT_TRUE(value.empty());
    qxcom::Bstr abc(u"abc");
    (m.get()->*t.put)(abc.get());
    (m.get()->*t.get)(value.out());
    EXPECT_EQ(value.view(), u"abc");
    // Different pointers show that the text went through a copy, so the string handed to put and
    // the one returned by get have separate lifetimes.
    EXPECT_NE(value.get(), abc.get());
    (m.get()->*t.put)(nullptr);
    (m.get()->*t.get)(value.out());
    EXPECT_EQ(value.get(), nullptr);
  }
  // A put keeps the text up to its first zero character.
  qxcom::Bstr cut(std::u16string_view(u"ab\0cd", 5));
  // The explicit length of 5 carries the zero and "cd" into the BSTR. Without it the view would
  // end at the zero and the cut would happen before put_Title saw the text.
  m->put_Title(cut.get());
  qxcom::Bstr title;
  m->get_Title(title.out());
  EXPECT_EQ(title.view(), u"ab");

  LONG year = -1, track = -1, count = -1;
  m->get_Year(&year);
  m->get_Track(&track);
  EXPECT_EQ(year, 0);
  EXPECT_EQ(track, 0);
  m->put_Year(1999);
  m->get_Year(&year);
  EXPECT_EQ(year, 1999);
  m->get_AdditionalCount(&count);
  EXPECT_EQ(count, 0);
  m->get_MarkerCount(&count);
  EXPECT_EQ(count, 0);

  ComPtr<IQXExtraData> copy;
  // For this class a duplicate is a new object with default tags: the source holds the title "ab"
  // and the year 1999 here, but the duplicate reads an empty title and year 0.
  ASSERT_EQ(m->CreateDuplicate(copy.put()), S_OK);
  ASSERT_TRUE(copy);
  qxcom::Bstr copyTitle;
  copy->get_Title(copyTitle.out());
  EXPECT_NE(copyTitle.get(), nullptr);
  EXPECT_TRUE(copyTitle.empty());
  copy->get_Year(&year);
  EXPECT_EQ(year, 0);
}

// Writes past the end extend a list, reads past the end succeed without touching the outputs, and
// deletes past the end are refused.
TEST_F(Classes_, MetadataListsGrowToAnIndexAndIgnoreReadsOutside) {
  auto m = Make<IQXExtraData>(CLSID_CQXExtraData);
  qxcom::Bstr name(u"lang"), value(u"en");
  ASSERT_EQ(m->SetAddParam(2, name.get(), value.get()), S_OK);
  LONG count = 0;
  m->get_AdditionalCount(&count);
  // Writing index 2 of an empty list creates entries 0 and 1 as well, both with empty strings
  // rather than null ones.
  EXPECT_EQ(count, 3);
  qxcom::Bstr n, v;
  m->GetAddParam(0, n.out(), v.out());
  EXPECT_NE(n.get(), nullptr);
  EXPECT_TRUE(n.empty());
  EXPECT_TRUE(v.empty());
  m->GetAddParam(2, n.out(), v.out());
  EXPECT_EQ(n.view(), u"lang");
  EXPECT_EQ(v.view(), u"en");
  // A marker address that is compared but never dereferenced. Since the read outside the list also
  // returns S_OK, the unchanged pointer is the sign that nothing was delivered, and a caller has
  // to check the index against the count.
  BSTR untouched = reinterpret_cast<BSTR>(0x10);
  BSTR untouched2 = untouched;
  EXPECT_EQ(m->GetAddParam(3, &untouched, &untouched2), S_OK);
  EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x10));
  EXPECT_EQ(untouched2, reinterpret_cast<BSTR>(0x10));
  EXPECT_EQ(m->DeleteAdditional(0), S_OK);
  m->get_AdditionalCount(&count);
  EXPECT_EQ(count, 2);
  // Deleting entry 0 moves the later ones down, so "lang" is now at index 1 instead of 2. Indexes
  // kept from before a delete no longer fit.
  m->GetAddParam(1, n.out(), v.out());
  EXPECT_EQ(n.view(), u"lang");
  // Two entries are left, so index 2 is the first one outside.
  EXPECT_EQ(m->DeleteAdditional(2), E_INVALIDARG);
  EXPECT_EQ(m->SetAddParam(-1, name.get(), value.get()), E_INVALIDARG);
  EXPECT_EQ(m->SetAddParam(0x7FFFFFFF, name.get(), value.get()), E_INVALIDARG);

  qxcom::Bstr label(u"Chapter 1"), note(u"intro");
  ASSERT_EQ(m->SetMarker(0, 1500.0, 250.5, label.get(), note.get()), S_OK);
  ASSERT_EQ(m->SetMarker(2, 9.0, 1.0, nullptr, nullptr), S_OK);
  m->get_MarkerCount(&count);
  EXPECT_EQ(count, 3);
  double position = 0, length = 0;
  qxcom::Bstr l, t;
  m->GetMarker(0, &position, &length, l.out(), t.out());
  EXPECT_EQ(position, 1500.0);
  EXPECT_EQ(length, 250.5);
  EXPECT_EQ(l.view(), u"Chapter 1");
  EXPECT_EQ(t.view(), u"intro");
  m->GetMarker(1, &position, &length, l.out(), t.out());
  // Marker 1 was never set. It exists because marker 2 was written, and it has position 0 and an
  // empty label, while the null label put into marker 2 reads back as null.
  EXPECT_EQ(position, 0.0);
  EXPECT_NE(l.get(), nullptr);
  m->GetMarker(2, &position, &length, l.out(), t.out());
  EXPECT_EQ(l.get(), nullptr);  // a null put stores none
  position = 77;
  EXPECT_EQ(m->GetMarker(3, &position, &length, &untouched, &untouched2), S_OK);
  EXPECT_EQ(position, 77);
  EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x10));
  EXPECT_EQ(m->DeleteMarker(0), S_OK);
  m->GetMarker(1, &position, &length, l.out(), t.out());
  // This is the former marker 2, moved down by the delete.
  EXPECT_EQ(position, 9.0);
}

// put_Picture takes a reference of its own, and both replacing the picture and destroying the
// object give it back.
TEST_F(Classes_, MetadataHoldsOneReferenceToItsPicture) {
  auto m = Make<IQXExtraData>(CLSID_CQXExtraData);
  ComPtr<IPictureDisp> none;
  m->get_Picture(none.put());
  EXPECT_FALSE(none);

  const BYTE bytes[] = {'B', 'M', 1, 2, 3};
  ComPtr<IPictureDisp> picture;
  ASSERT_EQ(qxcom::CreatePicture(bytes, sizeof bytes, 2, 3, picture.put()), S_OK);
  ASSERT_EQ(m->put_Picture(picture.get()), S_OK);
  // Reads the count without changing it: AddRef raises it by one and Release returns the value
  // after lowering it again.
  auto refs = [&] {
    picture->AddRef();
    return picture->Release();
  };
  EXPECT_EQ(refs(), 2u);  // ours and the object's
  ComPtr<IPictureDisp> back;
  m->get_Picture(back.put());
  EXPECT_EQ(back.get(), picture.get());
  // get_Picture hands out a new reference, which its caller has to release. Here back holds it, so
  // the count goes from 2 to 3.
  EXPECT_EQ(refs(), 3u);
  back.Reset();
  LONG w = 0, h = 0;
  picture->get_Width(&w);
  picture->get_Height(&h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 3);
  ArrayGuard data;
  ASSERT_EQ(picture->get_Data(&data.a), S_OK);
  EXPECT_EQ(ArrayBytes(data.a), std::vector<BYTE>(bytes, bytes + sizeof bytes));

  m->put_Picture(nullptr);
  EXPECT_EQ(refs(), 1u);
  m->put_Picture(picture.get());
  m.Reset();  // destruction releases the picture
  EXPECT_EQ(refs(), 1u);
  // A null pointer with a length of 3 is refused.
  EXPECT_EQ(qxcom::CreatePicture(nullptr, 3, 1, 1, none.put()), E_INVALIDARG);
}

// A picture that calls back into its holder from its last Release. It is never freed by its
// count, so a reference taken or dropped after its end is counted, not undefined.
class CallingPicture final : public IPictureDisp {
 public:
  std::function<void()> onLast;
  // The first reference belongs to the test that declares the picture on its stack.
  ULONG refs = 1;
  bool ended = false;
  int lateCalls = 0;  // AddRef or Release after the last Release

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != qxcom::IidOf<IPictureDisp>()) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IPictureDisp*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override {
    if (ended) ++lateCalls;
    return ++refs;
  }
  ULONG Release() override {
    // Counts the late call and returns 0 without touching refs, which would otherwise wrap below
    // zero.
    if (ended) return ++lateCalls, 0;
    if (--refs == 0) {
      // Set before the callback runs, so a call that onLast causes on this same picture is already
      // counted as late.
      ended = true;
      if (onLast) onLast();
    }
    return refs;
  }
  // The remaining methods are stubs, since the test using this class exercises reference counting
  // and not the picture's content.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT get_Width(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Height(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Data(SAFEARRAY**) override { return E_NOTIMPL; }
};

// The picture being replaced or cleared is unlinked before it is released: its last Release
// asks the holder for its picture and clears it, and gets the new one (or none), never itself.
TEST_F(Classes_, MetadataUnlinksAPictureBeforeReleasingIt) {
  for (bool byDestruction : {false, true}) {
    SCOPED_TRACE(byDestruction ? "destruction" : "put_Picture");
    auto m = Make<IQXExtraData>(CLSID_CQXExtraData);
    // The callback reaches the holder through this raw pointer, so it adds no reference to the
    // holder and does not depend on what m contains during Reset.
    IQXExtraData* holder = m.get();
    // These are declared after m and so are destroyed before it. Both branches therefore reset m
    // explicitly, or the holder would release a picture that no longer exists.
    CallingPicture old, next;
    IPictureDisp* seen = reinterpret_cast<IPictureDisp*>(1);
    old.onLast = [&] {
      holder->get_Picture(&seen);
      // Returns the reference that get_Picture added, so that next ends at the count checked
      // below.
      if (seen) seen->Release();
      // Clears again while the holder is being destroyed. If the old picture were still linked,
      // this would release it a second time and lateCalls would rise.
      if (byDestruction) holder->put_Picture(nullptr);
    };
    ASSERT_EQ(m->put_Picture(&old), S_OK);
    // The count goes from 1 to 2 in put_Picture and back to 1 here, so the holder's next release
    // is the one that fires onLast.
    old.Release();  // the holder's reference is the last one
    if (byDestruction) {
      m.Reset();
      EXPECT_EQ(seen, nullptr);
    } else {
      ASSERT_EQ(m->put_Picture(&next), S_OK);
      // The new picture has to be in place before the old one is released, because the callback
      // runs inside this put_Picture call.
      EXPECT_EQ(seen, &next);
      m.Reset();
    }
    EXPECT_TRUE(old.ended);
    EXPECT_EQ(old.lateCalls, 0);
    // When replaced, next gained and lost the holder's reference. In the destruction round it was
    // never handed over and still has its first one.
    EXPECT_EQ(next.refs, 1u);
  }
}

TEST_F(Classes_, LateBoundAccessUsesTheDispatchIds) {
  auto m = Make<IQXExtraData>(CLSID_CQXExtraData);
  auto d = m.As<IDispatch>();
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Title")};
  ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x32c86);
  qxcom::Variant text(u"Late");
  DISPID put = DISPID_PROPERTYPUT;
  // IDispatch expects the new value of a property put as a named argument, so the one argument is
  // paired with DISPID_PROPERTYPUT and both counts are 1.
  DISPPARAMS params{&text, &put, 1, 1};
  ASSERT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  qxcom::Bstr title;
  m->get_Title(title.out());
  // Reading through the typed interface shows that the late-bound write reached the same stored
  // tag.
  EXPECT_EQ(title.view(), u"Late");

  auto audio = Make<IQXAudioData>(CLSID_CQXAudioData);
  auto ad = audio.As<IDispatch>();
  LPOLESTR rate[] = {const_cast<LPOLESTR>(u"SampleRate")};
  ASSERT_EQ(ad->GetIDsOfNames(GUID_NULL, rate, 1, 0, &id), S_OK);
  // Automation clients may store these ids, so the fixed numbers are part of the interface and
  // must stay the same when members are added or moved.
  EXPECT_EQ(id, 0x3112a);
}

}  // namespace
}  // namespace fktest
