// CQuickTimeFile3 as its callers see it: identity and dispatch, the video index space, track
// selection, seeking and skipping, FileType and the formats it offers, named parameters, the
// subtitle settings, failure results, and MPEG video cut into frames from a few large samples.
#include <cmath>

#include "movie_test_support.h"
#include "reader/atoms.h"

namespace movietest {
namespace {

class MovieObject : public MovieTest {};

template <class O, class I>
LONG Get(O* object, HRESULT (I::*get)(LONG*)) {
  // An unlikely start value, so a getter that reports S_OK but writes nothing fails the caller's
  // comparison instead of passing as 0.
  LONG v = -12345;
  EXPECT_EQ((object->*get)(&v), S_OK);
  return v;
}
template <class O, class I>
double GetDouble(O* object, HRESULT (I::*get)(double*)) {
  // Unlike Get, the result code is ignored here. A getter that writes nothing shows up only as
  // -12345 in the caller's comparison.
  double v = -12345;
  (object->*get)(&v);
  return v;
}

TEST_F(MovieObject, IdentityDispatchAndConnectionPoints) {
  ComPtr<IQuickTimeFile3> file = NewFile();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file.As<IQXVideoFileTemplate>());
  EXPECT_TRUE(file.As<IVideoFileSubPictureSettings>());
  EXPECT_TRUE(file.As<IProvideClassInfo>());
  ComPtr<IConnectionPointContainer> points = file.As<IConnectionPointContainer>();
  ASSERT_TRUE(points);
  for (const IID* iid : {&DIID__IQuickTimeFile3Events, &IID_IPropertyNotifySink}) {
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(*iid, point.put()), S_OK);
  }
  // Late binding by name reaches the slots with their identifiers.
  ComPtr<IDispatch> dispatch = file.As<IDispatch>();
  ASSERT_TRUE(dispatch);
  // A writable array, since LPOLESTR points to non-const characters and a literal could not be
  // passed directly.
  OLECHAR name[] = u"FileType";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x4bedb);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  qxcom::Variant result;
  ASSERT_EQ(dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  // A new object reports 11 before FileType is ever set, the same value that CloseFile restores in
  // FileTypeAndAvailableFormats.
  EXPECT_EQ(result.lVal, 11);
  // The table's slots are those of the interface: Status at 7, put FileType at 69.
  ITypeInfo* info = qxcom::TypeInfoFor(qxcom::InterfaceTraits<IQuickTimeFile3>::Table());
  const auto& all = qxcom::InterfaceTraits<IQuickTimeFile3>::Table().all;
  // Asserted rather than expected because all[69] below is the last valid index of 70 entries.
  ASSERT_EQ(all.size(), 70u);
  FUNCDESC* first = nullptr;
  ASSERT_EQ(info->GetFuncDesc(7, &first), S_OK);
  EXPECT_EQ(first->memid, 0x493e1);
  // oVft is a byte offset into the vtable. Slots 0 to 6 belong to IUnknown (three) and IDispatch
  // (four), so slot 7 is the interface's first own method, at byte 56 with 8-byte pointers.
  EXPECT_EQ(first->oVft, 7 * static_cast<SHORT>(sizeof(void*)));
  // The FUNCDESC belongs to the type info and has to be handed back to it. The checks before this
  // are EXPECT, so a mismatch does not skip the release.
  info->ReleaseFuncDesc(first);
  EXPECT_EQ(all[69]->id, 0x4bedb);
  EXPECT_EQ(all[69]->kind, qxcom::MemberKind::PropertyPut);
}

TEST_F(MovieObject, VideoIndexSpace) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> movie = Open(Fx()["two_video.mp4"]);
  ASSERT_TRUE(movie);
  EXPECT_EQ(Get(movie.get(), &IQuickTimeFile3::get_videoTracksCount), 3);
  // The shorter middle duration shows that selecting an index really changes the track being
  // measured. Indexes 0 and 2 cannot be told apart by duration.
  const double expected[] = {2000, 1000, 2000};
  for (LONG i = 0; i < 3; ++i) {
    EXPECT_EQ(movie->put_videoTrackNumber(i), S_OK);
    EXPECT_NEAR(GetDouble(movie.get(), &IQuickTimeFile3::get_videoDuration), expected[i], 1.0) << i;
  }
  // One past the end and one below the start are both refused with S_FALSE. Neither disturbs the
  // selection, which stays at 2 from the last pass of the loop.
  EXPECT_EQ(movie->put_videoTrackNumber(3), S_FALSE);
  EXPECT_EQ(movie->put_videoTrackNumber(-1), S_FALSE);
  EXPECT_EQ(Get(movie.get(), &IQuickTimeFile3::get_videoTrackNumber), 2);

  movie = Open(Fx()["h264_aac.mp4"]);
  ASSERT_TRUE(movie);
  EXPECT_EQ(Get(movie.get(), &IQuickTimeFile3::get_videoTracksCount), 1);
  EXPECT_EQ(movie->put_videoTrackNumber(1), S_FALSE);
  EXPECT_EQ(movie->put_audioTrackNumber(1), S_FALSE);
  // With no data track even index 0 is refused, and the selected number stays at -1, which stands
  // for no track.
  EXPECT_EQ(movie->put_dataTrackNumber(0), S_FALSE);
  // The count has a setter in the interface, but the movie does not accept a value for it.
  EXPECT_EQ(movie->put_videoTracksCount(2), S_FALSE);
  EXPECT_EQ(Get(movie.get(), &IQuickTimeFile3::get_dataTrackNumber), -1);
}

TEST_F(MovieObject, SoundOnlyMovie) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> movie = Open(Fx()["sound.m4a"]);
  ASSERT_TRUE(movie);
  EXPECT_EQ(Get(movie.get(), &IQuickTimeFile3::get_videoTrackNumber), -1);
  EXPECT_EQ(Get(movie.get(), &IQuickTimeFile3::get_audioTrackNumber), 0);
  ComPtr<IUnknown> frame;
  // A missing track gives S_FALSE. That differs from running out of data, which gives S_OK with a
  // null sample, as the last ReadAudio of this test shows.
  EXPECT_EQ(movie->ReadVideo(frame.put()), S_FALSE);
  EXPECT_EQ(movie->SkipVideo(100), S_FALSE);
  double t = 0;
  EXPECT_EQ(movie->get_videoCurrentTime(&t), S_FALSE);
  EXPECT_EQ(movie->Seek(500), S_OK);
  // At 44100 Hz one sample frame lasts about 0.023 ms, so 0.05 leaves room for the position to
  // land on a whole sample frame.
  EXPECT_NEAR(GetDouble(movie.get(), &IQuickTimeFile3::get_audioCurrentTime), 500.0, 0.05);
  // 441 sample frames at 44100 Hz are 10 ms.
  ComPtr<IUnknown> block;
  ASSERT_EQ(movie->ReadAudioSamples(441, block.put()), S_OK);
  ASSERT_TRUE(block);
  EXPECT_NEAR(TimeOf(block.get()), 500.0, 0.05);
  EXPECT_NEAR(DurationOf(block.get()), 10.0, 0.001);
  ComPtr<IQXAudioData> audio = block.As<IQXAudioData>();
  ASSERT_TRUE(audio);
  LONG tag = 0;
  audio->get_FormatTag(&tag);
  EXPECT_EQ(tag, QX_WAVE_PCM);
  // Asking for more than is left gives what is left, then the end.
  const double duration = GetDouble(movie.get(), &IQuickTimeFile3::get_audioDuration);
  // Leaves 30 ms of sound, so the 50 ms request below must come back shortened.
  movie->Seek(duration - 30);
  block.Reset();
  ASSERT_EQ(movie->ReadAudio(50, block.put()), S_OK);
  ASSERT_TRUE(block);
  EXPECT_LE(DurationOf(block.get()), 30.001);
  block.Reset();
  // The end of the sound is not an error: the call succeeds and the null block is the only signal.
  // A reading loop has to test both.
  EXPECT_EQ(movie->ReadAudio(50, block.put()), S_OK);
  EXPECT_FALSE(block);
}

TEST_F(MovieObject, SeekingAndSkipping) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> movie = Open(Fx()["h264_aac.mp4"]);
  ASSERT_TRUE(movie);
  // Exact: the rest of the picture that began at 80 ms.
  ASSERT_EQ(movie->Seek(100), S_OK);
  ComPtr<IUnknown> frame;
  ASSERT_EQ(movie->ReadVideo(frame.put()), S_OK);
  EXPECT_NEAR(TimeOf(frame.get()), 100.0, 1e-9);
  // Pictures last 40 ms (480 ms for 12), so the one begun at 80 ends at 120. A seek to 100 leaves
  // 20 ms of it.
  EXPECT_NEAR(DurationOf(frame.get()), 20.0, 1e-6);
  VARIANT_BOOL discontinuity = VARIANT_FALSE;
  frame.As<IQXMediaData>()->get_IsDiscontinuity(&discontinuity);
  // The first frame after a seek is marked, as it does not continue what was delivered before.
  EXPECT_EQ(discontinuity, VARIANT_TRUE);
  // A skip below 0.01 ms does nothing.
  const double before = GetDouble(movie.get(), &IQuickTimeFile3::get_videoCurrentTime);
  EXPECT_EQ(movie->SkipVideo(0.005), S_OK);
  // Compared exactly, with no tolerance, because a skip this small must not move the position at
  // all.
  EXPECT_EQ(GetDouble(movie.get(), &IQuickTimeFile3::get_videoCurrentTime), before);
  EXPECT_EQ(movie->SkipVideo(200), S_OK);
  frame.Reset();
  ASSERT_EQ(movie->ReadVideo(frame.put()), S_OK);
  // The skip counts from the current position, which the previous read had advanced, and not from
  // the time last sought.
  EXPECT_NEAR(TimeOf(frame.get()), before + 200, 1e-6);

  // To the key frame before (one every 12 pictures, 480 ms): the sound follows the picture.
  for (const bool editLists : {true, false}) {
    SCOPED_TRACE(editLists);
    // Opened again in each pass so that neither the position nor the parameter carries over from
    // the one before.
    movie = Open(Fx()["h264_aac.mp4"]);
    ASSERT_TRUE(movie);
    SetParam(movie.get(), u"EditListEnabled", editLists);
    ASSERT_EQ(movie->put_SeekMode(QX_SEEK_PREVIOUS_KEY), S_OK);
    ASSERT_EQ(movie->Seek(600), S_OK);
    // With the edit list, key frames fall at 0, 480 and 960, so 600 goes back to 480. Without it
    // everything is 80 ms later, at 80, 560 and 1040, so 600 goes back to 560.
    const double key = editLists ? 480.0 : 560.0;  // without the edit list pictures start at 80 ms
    EXPECT_NEAR(GetDouble(movie.get(), &IQuickTimeFile3::get_videoCurrentTime), key, 0.01);
    EXPECT_NEAR(GetDouble(movie.get(), &IQuickTimeFile3::get_audioCurrentTime), key, 0.05);
    frame.Reset();
    ASSERT_EQ(movie->ReadVideo(frame.put()), S_OK);
    EXPECT_NEAR(TimeOf(frame.get()), key, 0.01);
  }
}

TEST_F(MovieObject, EditListsSwitchedOffKeepTheTracks) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> movie = Open(Fx()["offset_audio.mov"]);
  ASSERT_TRUE(movie);
  EXPECT_NEAR(GetDouble(movie.get(), &IQuickTimeFile3::get_audioDuration), 2000.0, 1.0);
  // Takes effect on a movie that is already open: the sound's duration drops by the 500 ms that
  // the edit list added, while both track counts stay as they are.
  SetParam(movie.get(), u"EditListEnabled", false);
  EXPECT_EQ(Get(movie.get(), &IQuickTimeFile3::get_videoTracksCount), 1);
  EXPECT_EQ(Get(movie.get(), &IQuickTimeFile3::get_audioTracksCount), 1);
  EXPECT_NEAR(GetDouble(movie.get(), &IQuickTimeFile3::get_audioDuration), 1500.0, 1.0) << "the media alone";
  // The compressed frames are the wrapped track's own: only without an edit list.
  EXPECT_EQ(movie->put_CompressedVideo(VARIANT_TRUE), S_OK);
  // The newly opened movie has its edit list in force again, so the request that just succeeded is
  // refused. Switching compression off is accepted either way.
  movie = Open(Fx()["offset_audio.mov"]);
  EXPECT_EQ(movie->put_CompressedVideo(VARIANT_TRUE), S_FALSE);
  EXPECT_EQ(movie->put_CompressedVideo(VARIANT_FALSE), S_OK);
  // Uncompressed pictures cannot be delivered compressed.
  movie = Open(Fx()["raw_rgb.mov"]);
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->put_CompressedVideo(VARIANT_TRUE), S_FALSE);
  // Starts as true so that the getter has to write false, which also shows that the refused
  // request left nothing switched on.
  VARIANT_BOOL compressed = VARIANT_TRUE;
  EXPECT_EQ(movie->get_CompressedVideo(&compressed), S_OK);
  EXPECT_EQ(compressed, VARIANT_FALSE);
}

TEST_F(MovieObject, FileTypeAndAvailableFormats) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> file = NewFile();
  ASSERT_TRUE(file);
  // The lists start empty even though FileType already reads 11. It is setting the type that fills
  // them, as setting 11 explicitly does further down.
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_availableVideoFormatsCount), 0);
  EXPECT_EQ(file->put_FileType(12), S_FALSE);
  EXPECT_EQ(file->put_FileType(26), S_FALSE);
  ASSERT_EQ(file->put_FileType(53), S_OK);
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_availableVideoFormatsCount), 1);
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_availableAudioFormatsCount), 1);
  ComPtr<IUnknown> format;
  ASSERT_EQ(file->get_availableVideoFormat(0, format.put()), S_OK);
  ComPtr<IQXH264VideoFormat> h264 = format.As<IQXH264VideoFormat>();
  ASSERT_TRUE(h264);
  ULONG fcc = 0;
  h264->get_fccHandler(&fcc);
  EXPECT_EQ(fcc, 0x31637661u) << "'avc1' with its first character in the lowest byte";
  EXPECT_EQ(Get(h264.get(), &IQXH264VideoFormat::get_InternalCodecType), 8);
  // An index past the single entry is refused, and the pointer, which held the H.264 format until
  // now, comes back null.
  EXPECT_EQ(file->get_availableVideoFormat(1, format.put()), S_FALSE);
  EXPECT_FALSE(format);
  ASSERT_EQ(file->get_availableAudioFormat(0, format.put()), S_OK);
  ComPtr<IQXMPEG4AudioFormat> aac = format.As<IQXMPEG4AudioFormat>();
  ASSERT_TRUE(aac);
  EXPECT_EQ(Get(aac.get(), &IQXMPEG4AudioFormat::get_ProfileLevel), 2);

  ASSERT_EQ(file->put_FileType(11), S_OK);
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_availableVideoFormatsCount), 5);
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_availableAudioFormatsCount), 7);
  ASSERT_EQ(file->get_availableVideoFormat(4, format.put()), S_OK);
  ComPtr<IQXMPEGsVideoFormat> jpeg = format.As<IQXMPEGsVideoFormat>();
  ASSERT_TRUE(jpeg);
  double scale = 0;
  jpeg->get_QScale(&scale);
  EXPECT_EQ(scale, 10.0);
  EXPECT_EQ(Get(jpeg.get(), &IQXMPEGsVideoFormat::get_InternalCodecType), 261);
  ASSERT_EQ(file->get_availableAudioFormat(4, format.put()), S_OK);
  ComPtr<IQXMPEG3AudioFormat> mp3 = format.As<IQXMPEG3AudioFormat>();
  ASSERT_TRUE(mp3);
  EXPECT_EQ(Get(mp3.get(), &IQXMPEG3AudioFormat::get_VBRCodingMethod), -1);

  // While reading, the file's brand wins and FileType cannot be set; closing resets it to 11
  // but keeps the lists.
  ASSERT_EQ(file->put_FileType(41), S_OK);
  qxcom::Bstr path = qxcom::Bstr::FromUtf8(Fx()["clip.3gp"]);
  ASSERT_EQ(file->OpenFile(path.get()), S_OK);
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_FileType), 21);
  EXPECT_EQ(file->put_FileType(31), S_FALSE);
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_Status), QX_MOVIE_READING);
  ASSERT_EQ(file->CloseFile(), S_OK);
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_Status), QX_MOVIE_IDLE);
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_FileType), 11);
  // Type 11 would offer 5 video formats. Finding 2 shows that closing resets the number without
  // refilling the lists.
  EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_availableVideoFormatsCount), 2);
}

TEST_F(MovieObject, FailuresAndNullPointers) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> file = NewFile();
  ASSERT_TRUE(file);
  // A path that does not exist, a text file and a directory all give the same code. The object
  // stays idle and usable after each, and the same one opens a real movie further down.
  for (const std::string& path : {Fx()["missing.mp4"], Fx()["chapters.txt"], Fx().dir}) {
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    EXPECT_EQ(file->OpenFile(name.get()), QX_E_NOT_QUICKTIME) << path;
    EXPECT_EQ(Get(file.get(), &IQuickTimeFile3::get_Status), QX_MOVIE_IDLE);
  }
  EXPECT_EQ(file->get_ExtraData(nullptr), E_POINTER);
  EXPECT_EQ(file->get_ExtraDataEnabled(nullptr), E_POINTER);
  ComPtr<IUnknown> sample;
  EXPECT_EQ(file->ReadVideo(sample.put()), S_FALSE);
  EXPECT_EQ(file->ReadAudio(10, sample.put()), S_FALSE);
  EXPECT_EQ(file->Seek(0), S_FALSE);
  // Unlike the reads above, this succeeds without a file and reports the absence through a null
  // pointer.
  EXPECT_EQ(file->get_ExtraData(sample.put()), S_OK);
  EXPECT_FALSE(sample);
  // Without a file even switching compressed sound off is unimplemented. Once a movie is open, as
  // below, false is accepted and only true gives E_NOTIMPL.
  EXPECT_EQ(file->put_CompressedAudio(VARIANT_FALSE), E_NOTIMPL);
  // A path with characters beyond ASCII arrives as UTF-16 and opens.
  TempDir dir;
  // UTF-8 bytes written out: two for U+00FC and three for U+20AC. A hex escape runs on for as long
  // as hex digits follow, so the next character must not be one; here they are 'r', a space and
  // '.'.
  const std::string unusual = dir / "f\xC3\xBCr \xE2\x82\xAC.mp4";
  fs::copy_file(Fx()["mpeg4.mp4"], unusual);
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(unusual);
  ASSERT_EQ(file->OpenFile(name.get()), S_OK);
  EXPECT_EQ(file->put_CompressedAudio(VARIANT_FALSE), S_OK);
  EXPECT_EQ(file->put_CompressedAudio(VARIANT_TRUE), E_NOTIMPL);
  VARIANT_BOOL enabled = VARIANT_TRUE;
  EXPECT_EQ(file->get_ExtraDataEnabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
}

TEST_F(MovieObject, NamedParametersAndSubtitleSettings) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> file = NewFile();
  ComPtr<IVideoFileSubPictureSettings> settings = file.As<IVideoFileSubPictureSettings>();
  ASSERT_TRUE(settings);
  // Without a file the settings are accepted and do nothing.
  EXPECT_EQ(settings->put_fontBold(0, VARIANT_TRUE), S_OK);
  // Starts as true, so the false below must come from the getter. The bold setting just accepted
  // was not stored.
  VARIANT_BOOL bold = VARIANT_TRUE;
  EXPECT_EQ(settings->get_fontBold(0, &bold), S_OK);
  EXPECT_EQ(bold, VARIANT_FALSE);
  qxcom::Bstr font;
  EXPECT_EQ(settings->get_fontName(0, font.out()), S_OK);
  EXPECT_EQ(font.get(), nullptr);

  // Subtitles are drawn once a text track is selected, unless "DrawSP" (spelled so) is off.
  auto picture = [&](const std::function<void(IQuickTimeFile3*)>& prepare) {
    ComPtr<IQuickTimeFile3> movie = Open(Fx()["subtitles.mp4"]);
    EXPECT_TRUE(movie);
    if (!movie) return std::vector<uint8_t>();
    prepare(movie.get());
    movie->Seek(500);
    ComPtr<IUnknown> frame;
    movie->ReadVideo(frame.put());
    return PictureBytes(frame.get());
  };
  const auto plain = picture([](IQuickTimeFile3*) {});
  const auto drawn = picture([](IQuickTimeFile3* m) { m->put_dataTrackNumber(0); });
  // Parameter names are case-sensitive: "drawsp" does not reach the switch, so the text is still
  // drawn.
  const auto lowerCase = picture([](IQuickTimeFile3* m) {
    m->put_dataTrackNumber(0);
    SetParam(m, u"drawsp", false);
  });
  const auto off = picture([](IQuickTimeFile3* m) {
    m->put_dataTrackNumber(0);
    SetParam(m, u"DrawSP", false);
  });
  // Without this, two empty results would compare equal and the checks below could pass with no
  // picture read.
  ASSERT_FALSE(plain.empty());
  EXPECT_NE(drawn, plain);
  EXPECT_EQ(lowerCase, drawn);
  EXPECT_EQ(off, plain);
  // A colour set before the first frame reaches the painter: red text differs from white.
  const auto red = picture([](IQuickTimeFile3* m) {
    m->put_dataTrackNumber(0);
    // Red sits in the lowest byte of the colour, so 0x0000FF is red and not blue.
    ComPtr<IQuickTimeFile3>(m).As<IVideoFileSubPictureSettings>()->put_textColor(0, 0x0000FF);
  });
  EXPECT_NE(red, drawn);
  // Differing from the white text is not enough, as text that vanished would differ too. This
  // shows that something was still drawn.
  EXPECT_NE(red, plain);

  ComPtr<IQuickTimeFile3> movie = Open(Fx()["subtitles.mp4"]);
  settings = movie.As<IVideoFileSubPictureSettings>();
  // The temporary string lives until the end of the full expression, so its pointer stays valid
  // throughout the call.
  EXPECT_EQ(settings->put_fontName(0, qxcom::Bstr(u"DejaVu Sans").get()), S_OK);
  EXPECT_EQ(settings->get_fontName(0, font.out()), S_OK);
  EXPECT_EQ(font.utf8(), "DejaVu Sans");
  LONG alpha = 0;
  EXPECT_EQ(settings->get_textAlpha(0, &alpha), S_OK);
  EXPECT_EQ(alpha, 255);
  // Index 1 gives no error, only a zero. The variable held 255 from the call before, so the zero
  // was really written.
  EXPECT_EQ(settings->get_textAlpha(1, &alpha), S_OK);
  EXPECT_EQ(alpha, 0);
}

// MPEG-1 video stored in three large samples is cut into its pictures.
TEST_F(MovieObject, MpegVideoInFewSamplesIsCutIntoFrames) {
  REQUIRE_FIXTURES();
  const std::vector<uint8_t> stream = ReadFile(Fx()["video.m1v"]);
  ASSERT_GT(stream.size(), 3000u);
  using QTReader::Atom;
  // 86 bytes in all. The offsets below are written as 16 plus the place within the visual fields:
  // width at 32, height at 34 and depth at 82.
  std::vector<uint8_t> visual(70 + 16, 0);  // the entry header, then the visual fields
  {
    qxbytes::BeWriter w(visual.data(), visual.size());
    w.U32(0, static_cast<uint32_t>(visual.size()));
    w.U32(4, Atom("m1v "));
    w.U16(14, 1);
    w.U16(16 + 16, 64);
    w.U16(16 + 18, 48);
    w.U16(16 + 66, 24);
  }
  std::vector<uint8_t> movie;
  qxbytes::BeAppender a(movie);
  a.U32(16), a.U32(Atom("ftyp")), a.U32(Atom("qt  ")), a.U32(0);
  a.U32(static_cast<uint32_t>(8 + stream.size())), a.U32(Atom("mdat"));
  // Media data comes before moov so that its offset is known when the chunk table is built: 16
  // bytes of ftyp and 8 of mdat header put it at 24.
  const uint32_t dataAt = static_cast<uint32_t>(movie.size());
  a.Bytes(stream);
  // The last part takes the remainder: 10000 bytes would split into 3333, 3333 and 3334. The cuts
  // ignore picture boundaries, so a picture may straddle two samples.
  const uint32_t part = static_cast<uint32_t>(stream.size() / 3), last = static_cast<uint32_t>(stream.size()) - 2 * part;
  auto payload = [](std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> p;
    qxbytes::BeAppender w(p);
    for (uint32_t v : words) w.U32(v);
    return p;
  };
  AtomNode moov;
  moov.type = T("moov");
  moov.container = true;
  // Version and flags, two dates, then 1000 units per second and a duration of 2000, which makes
  // two seconds. The words after the duration are left out.
  moov.children.push_back(Leaf(T("mvhd"), payload({0, 0, 0, 1000, 2000})));
  AtomNode trak;
  trak.type = T("trak");
  trak.container = true;
  trak.children.push_back(Leaf(T("tkhd"), payload({0, 0, 0, 1, 0, 2000})));
  // The final true marks these as containers, as is set by hand for moov and trak.
  AtomNode mdia{T("mdia"), {}, {}, true}, minf{T("minf"), {}, {}, true}, stbl{T("stbl"), {}, {}, true};
  mdia.children.push_back(Leaf(T("mdhd"), payload({0, 0, 0, 1000, 2000, 0})));
  minf.children.push_back(Leaf(T("vmhd"), payload({1, 0, 0})));
  std::vector<uint8_t> stsd = payload({0, 1});
  stsd.insert(stsd.end(), visual.begin(), visual.end());
  stbl.children.push_back(Leaf(T("stsd"), stsd));
  // One run of three samples, 666 units each: 1998 of the 2000 units declared in mdhd.
  stbl.children.push_back(Leaf(T("stts"), payload({0, 1, 3, 666})));
  // From chunk 1 on, three samples per chunk, using sample description 1. With the single offset
  // in stco, the samples are read back to back from dataAt.
  stbl.children.push_back(Leaf(T("stsc"), payload({0, 1, 1, 3, 1})));
  // A common size of 0 means that each sample has its own entry, so the three sizes follow.
  stbl.children.push_back(Leaf(T("stsz"), payload({0, 0, 3, part, part, last})));
  stbl.children.push_back(Leaf(T("stco"), payload({0, 1, dataAt})));
  // push_back copies the node, so the tree is joined from the inside out. A child added to stbl
  // after this line would not reach the file.
  minf.children.push_back(stbl);
  mdia.children.push_back(minf);
  trak.children.push_back(mdia);
  moov.children.push_back(trak);
  WriteAtom(moov, &movie);
  TempDir dir;
  WriteFile(dir / "cut.mov", movie);

  const std::vector<std::string> expected = [&] {
    std::vector<std::string> sums;
    // Passthrough keeps ffmpeg from repeating or dropping pictures to hold a frame rate. The
    // yuv420p output has to match the layout PictureBytes returns, or no sum would agree.
    std::istringstream lines(Oracle(Fx()["video.m1v"], "ffmpeg -v error -nostdin -i " + Quote(Fx()["video.m1v"]) +
                                    " -fps_mode passthrough -pix_fmt yuv420p -f framemd5 -"));
    std::string line;
    while (std::getline(lines, line))
      if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(", ") + 2));
    return sums;
  }();
  // Fifty pictures from three samples: handing out one picture per sample would give only three.
  ASSERT_EQ(expected.size(), 50u);
  ComPtr<IQuickTimeFile3> file = Open(dir / "cut.mov");
  ASSERT_TRUE(file);
  std::vector<std::string> got;
  for (;;) {
    ComPtr<IUnknown> frame;
    // Asserted so that a failing read leaves the test. With EXPECT, the loop would depend on the
    // null frame alone to stop.
    ASSERT_EQ(file->ReadVideo(frame.put()), S_OK);
    if (!frame) break;
    got.push_back(Md5Hex(PictureBytes(frame.get())));
  }
  // Compares count, order and content at once, so a lost, repeated or misplaced picture fails as
  // surely as a damaged one.
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace movietest
