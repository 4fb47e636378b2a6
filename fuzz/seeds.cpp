// Writes the seed corpora of the fuzz targets with the project's own writers: the hive text
// writer, the XML layer, Formatdesk's serialiser and wave-format headers, Framekit's frame
// serialisation and subpictures, the profile list and the picture codecs. make_seeds runs it
// (and Debian's ffmpeg for the media files of the source reader).
// Usage: fuzz_seeds <corpus folder> <shipped profile file>
#include <cstring>
#include <fstream>
#include <iostream>

#include "fuzz_support.h"
#include "hive_text.h"
#include "orb/profile_list.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qx/media_codes.h"
#include "qxcom/picture.h"
#include "qxreg/registry.h"
#include "qxxmldom/xmldom.h"

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;

// Set once by main from the first argument, before the seed functions run; Seed puts its files
// below it.
fs::path g_out;

// Writes one input to <corpus>/<target>/seed-<name>. The file is opened truncated, so a second
// seed of the same target and name replaces the first. The bytes come as a view with a length, so
// zeros inside them are written too.
void Seed(const std::string& target, const std::string& name, std::string_view bytes) {
  fs::create_directories(g_out / target);
  std::ofstream(g_out / target / ("seed-" + name), std::ios::binary) << bytes;
}

// Puts a target's selector byte in front of its payload. The wave-format target, for example,
// takes the first byte modulo the number of its classes and reads the rest as the header.
std::string Prefixed(uint8_t first, std::string_view rest) { return std::string(1, static_cast<char>(first)) + std::string(rest); }

// ---- registry hive text ----------------------------------------------------------------------
void HiveSeeds() {
  using qxreg::detail::Node;
  // Registry data is raw bytes, so the callers give the view's length themselves to keep the
  // closing zero: "/home/me/Videos" has 15 characters and is stored as 16 bytes.
  auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  Node root;
  Node* key = root.AddChild("Software")->AddChild("Corvana")->AddChild("Clipwave");
  key->SetValue("LastOutputPath", REG_SZ, bytes(std::string_view("/home/me/Videos", 16)));
  key->SetValue("HtmlLoop", REG_DWORD, {1, 0, 0, 0});
  // Little-endian 2 to the power of 32: a number that is lost if just the low four bytes are kept.
  key->SetValue("Big", REG_QWORD, {0, 0, 0, 0, 1, 0, 0, 0});
  // Two strings, each closed by a zero, and one more zero that ends the list: 5 bytes.
  key->SetValue("Files", REG_MULTI_SZ, bytes(std::string_view("a\0b\0\0", 5)));
  Seed("registry_hive", "settings", qxreg::detail::Serialize(root, 7));

  // The second hive holds what ordinary settings lack: names with quotes, backslashes and control
  // characters, and data that does not fit its type.
  Node odd;
  Node* k = odd.AddChild("CLSID")->AddChild("{A42B5713-0AA8-4D89-87CC-0AE636F381E9}");
  // An empty name is the key's default value.
  k->SetValue("", REG_SZ, bytes(std::string_view("CQXMediaData Object", 20)));
  k->AddChild("InprocServer32")->SetValue("ThreadingModel", REG_EXPAND_SZ, bytes(std::string_view("apartment", 10)));
  Node* names = odd.AddChild("odd %\\ \"name\"\r");
  names->SetValue("quote \" back \\ tab \t", REG_BINARY, {0, 1, 0xFF});
  // Three bytes where a REG_DWORD has four: the data must be kept at the length it was given,
  // whatever the type says.
  names->SetValue("short", REG_DWORD, {1, 2, 3});
  // A type number outside the standard ones, with no data at all.
  names->SetValue("custom", 0x12345678, {});
  // A value on the root itself, with a zero in the middle of the string: x, zero, y, zero.
  odd.SetValue("at the root", REG_SZ, bytes(std::string_view("x\0y", 4)));
  Seed("registry_hive", "odd-names", qxreg::detail::Serialize(odd, 1));
  Seed("registry_hive", "empty", qxreg::detail::Serialize(Node(), 0));
}

// ---- XML layer -------------------------------------------------------------------------------
void XmlSeeds(const std::string& settings, const std::string& profiles) {
  qxxmldom::Document doc;
  doc.AppendProcessingInstruction("xml-stylesheet", "href=\"a.xsl\"");
  qxxmldom::Node root = doc.AppendElement("p:root");
  root.SetAttribute("xmlns:p", "urn:x");
  root.SetAttribute("text", "a \"b\" <c> & d");
  qxxmldom::Node item = root.AppendElement("item");
  item.SetAttribute("type", "8");
  item.AppendText("x < y & z \xC3\xA9");
  root.AppendElement("empty");
  Seed("xmldom", "built", doc.Xml());
  // Written by hand for syntax the built document does not use: a doctype, a comment, single
  // quotes, a CDATA section and a numeric character reference.
  Seed("xmldom", "declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a>\n<!--c--><a b='1'><![CDATA[<&>]]>&#x41;&amp;</a>");
  Seed("xmldom", "settings", settings);
  Seed("xmldom", "profiles", profiles);
}

// ---- format settings XML, wave-format headers ------------------------------------------------
std::string Utf8(BSTR b) { return qxcom::ToUtf8(b); }

// Saves one object of each listed class as settings XML and returns the first text that is not
// empty, normally the plain video format's, which XmlSeeds uses again.
std::string SettingsSeeds() {
  ComPtr<IQXMediaFormatSerialize> serializer;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXMediaFormatSerialize, &serializer) == S_OK, "the serialiser");
  struct Class {
    const char* name;
    const CLSID* clsid;
  };
  const Class classes[] = {
      {"video", &CLSID_CQXVideoFormat},       {"h264", &CLSID_CQXH264VideoFormat},
      {"mpeg4-zones", &CLSID_CQXMPEG4VideoFormat}, {"mp3", &CLSID_CQXMPEG3AudioFormat},
      {"aac-extra", &CLSID_CQXMPEG4AudioFormat}, {"subpicture", &CLSID_CQXSubPictureFormat},
  };
  std::string first;
  for (const Class& c : classes) {
    ComPtr<IQXMediaFormat> format;
    QXFUZZ_CHECK(qxcom::CreateInstance(*c.clsid, &format) == S_OK, c.name);
    // The branch is chosen by the interface the object answers to, not by its name in the table,
    // so the MP3 format gets extra data too if it has this interface.
    if (ComPtr<IQXAudioFormat> audio = format.As<IQXAudioFormat>()) {
      // A byte array property in the settings: the extra data.
      SAFEARRAY* extra = SafeArrayCreateVector(VT_UI1, 0, 5);
      // The length is given because the last byte is zero; a string copy would stop before it.
      std::memcpy(extra->pvData, "\x12\x10\x56\xE5\x00", 5);
      audio->put_ExtraData(&extra);
      SafeArrayDestroy(extra);
    }
    if (ComPtr<IQXMPEG4VideoFormat> mpeg4 = format.As<IQXMPEG4VideoFormat>()) {
      // The zones are written in the extended part.
      mpeg4->put_ZonesCount(2);
      mpeg4->put_ZoneFrame(1, 250);
      mpeg4->put_ZoneWeight(1, 150);
    }
    qxcom::Bstr xml;
    QXFUZZ_CHECK(serializer->SaveToXML(format.get(), qxcom::Bstr(u"format").get(), xml.out()) == S_OK, c.name);
    Seed("settings_xml", c.name, Utf8(xml.get()));
    if (first.empty()) first = Utf8(xml.get());
  }
  return first;
}

void WaveFormatSeeds() {
  // The same order as kAudioClasses in wave_format.cpp: the index written in front of a header
  // chooses the class there, so a change of order in one table has to be made in both.
  const CLSID* const classes[] = {&CLSID_CQXAudioFormat,      &CLSID_CQXRMAudioFormat,    &CLSID_CQXWMAAudioFormat,
                                  &CLSID_CQXMPEG4AudioFormat, &CLSID_CQXMPEG3AudioFormat, &CLSID_CQXOggVorbisAudioFormat};
  for (uint8_t i = 0; i < std::size(classes); ++i) {
    ComPtr<IQXAudioFormat> format;
    QXFUZZ_CHECK(qxcom::CreateInstance(*classes[i], &format) == S_OK, "an audio format");
    BYTE* data = nullptr;
    LONG size = 0;
    // A class that gives no header for a fresh object gets no seed.
    if (format->GetFormatHeader(&data, &size) != S_OK || !data) continue;
    Seed("wave_format", "class" + std::to_string(i), Prefixed(i, std::string_view(reinterpret_cast<char*>(data), size)));
    if (i == 0) {
      // The same header as an audio sample with a few bytes of sound, for the FIFO in modes
      // 1 (gaps filled) and 3 (long gaps), the second one capped.
      std::string sound(std::string_view(reinterpret_cast<char*>(data), size));
      for (int b = 0; b < 64; ++b) sound += static_cast<char>(b * 3);
      // The low two bits are the mode and bit 2 is the cap; a number sits above them from bit 3.
      // Here 1 | 96 gives 0x61, and the capped seed's 3 | 4 | 8 gives 0x0F.
      Seed("audio_samples", "pcm-mode1", Prefixed(0x01 | (12 << 3), sound));
      Seed("audio_samples", "pcm-mode3-capped", Prefixed(0x03 | 0x04 | (1 << 3), sound));
    }
    // The seeds above view this memory directly, so it is freed after the last of them is written.
    CoTaskMemFree(data);
  }
  // An extensible header of 6 channels.
  ComPtr<IQXAudioFormat> wide;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXAudioFormat, &wide) == S_OK, "an audio format");
  wide->put_FormatTag(QX_WAVE_EXTENSIBLE);
  wide->put_Channels(6);
  wide->put_SampleSize(24);
  // Six bits set, one for each of the 6 channels.
  wide->put_ChannelsMask(0x3F);
  BYTE* data = nullptr;
  LONG size = 0;
  if (wide->GetFormatHeader(&data, &size) == S_OK && data) {
    Seed("wave_format", "extensible", Prefixed(0, std::string_view(reinterpret_cast<char*>(data), size)));
    // A header with no sound after it: the sample is empty.
    Seed("audio_samples", "extensible-mode2", Prefixed(0x02, std::string_view(reinterpret_cast<char*>(data), size)));
    CoTaskMemFree(data);
  }
}

// ---- serialised frames -----------------------------------------------------------------------
void FrameSeeds() {
  struct Shape {
    const char* name;
    LONG colorSpace, width, height;
  };
  // Small shapes that differ in layout: separate planes, rows stored from the bottom up, a row of
  // 9 pixel bytes that is no multiple of 4, and packed pairs of pixels.
  const Shape shapes[] = {
      {"planar-4x4", QX_CS_PLANAR420, 4, 4},
      {"bgrx-bottom-up-2x2", QX_CS_BOTTOM_UP | QX_CS_BGRX32, 2, 2},
      {"bgr-3x1", QX_CS_BGR24, 3, 1},
      {"yuyv-2x1", QX_CS_YUYV422, 2, 1},
  };
  for (const Shape& s : shapes) {
    ComPtr<IQXUncompressedVideoFrameSerialize> frame;
    QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &frame) == S_OK, "a frame");
    frame->put_ColorSpace(s.colorSpace);
    frame->put_Width(s.width);
    frame->put_Height(s.height);
    // Colour space and size are set first because the strides follow from them, and the buffer's
    // size from all of these.
    frame->SetDefaultStrides();
    frame->AllocateBuffer(-1);
    BYTE* data = nullptr;
    LONG size = 0;
    frame->get_Buffer(&data);
    frame->get_BufferSize(&size);
    // Gives 3, 10, 17 and so on. The step is odd, so no value repeats within 256 bytes and a
    // misplaced byte shows.
    for (LONG i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
    frame->put_TimeStamp(40.0);
    SAFEARRAY* array = nullptr;
    QXFUZZ_CHECK(frame->ToSafeArray(&array) == S_OK && array, s.name);
    // Selector 0 marks the binary array and 1, below, the BASE64 text of the same frame.
    Seed("frame", std::string("array-") + s.name,
         Prefixed(0, std::string_view(static_cast<char*>(array->pvData), array->rgsabound[0].cElements)));
    SafeArrayDestroy(array);
    if (s.colorSpace == QX_CS_PLANAR420) {
      qxcom::Bstr text;
      QXFUZZ_CHECK(frame->ToBASE64(text.out()) == S_OK, s.name);
      Seed("frame", std::string("base64-") + s.name, Prefixed(1, Utf8(text.get())));
    }
  }
}

// ---- DVD subpictures -------------------------------------------------------------------------
// In the target's input layout: flags, size, frame size, time stamp, marks, highlight, the time
// of the frame, then the colour indices.
void SubpictureSeeds() {
  // Braces list the bytes of a string, while parentheses give a count and a character:
  // std::string(1, 10) is one byte of value 10. The cast of 240 is needed where char is signed,
  // since a braced list refuses a narrowing constant.
  auto seed = [](const std::string& name, uint8_t flags, std::string_view highlight) {
    std::string in{static_cast<char>(flags), 8, 4, 16, 8, 0, 1};
    in += std::string{2, 0, 3, 0, 2, 0};  // a mark with colours at (3, 2)
    in += std::string{0, 0, 0, 0, 16, static_cast<char>(240), 10, 15, 100, 100, 100, 8, 16, 16, 16, 15};
    in += std::string{1, 100, 0, 0, 0, 0};  // a stop mark 100 ms later
    in += highlight;
    // Sixteen bytes of highlight colours, laid out like the mark's: four groups of four. The frame
    // time after them counts in steps of 2 ms, so 10 stands for 20 ms.
    for (int i = 0; i < 4; ++i) in += std::string{90, 91, 92, 15};
    in += std::string(1, 10);  // the frame at 20 ms
    // One index for each pixel of the 8 by 4 picture. The values run from 0 to 4, one past the
    // four colours, and shift from row to row because 8 is no multiple of 5.
    for (int i = 0; i < 32; ++i) in += static_cast<char>(i % 5);
    Seed("dvd_subpicture", name, in);
  };
  // Both highlights are 8 bytes long, even the unused one, so that the fields after them keep
  // their places.
  seed("planar-plain", 0, std::string(8, 0));
  seed("bottom-up-highlight-caller-planes", 2 | 4 | 8, std::string{4, 0, 3, 0, 4, 0, 2, 0});
}

// ---- profile file ----------------------------------------------------------------------------
std::string ProfileSeeds(const std::string& shipped) {
  XMLProfileList list(std::make_unique<SWFProfile>());
  QXFUZZ_CHECK(list.LoadFromFile(shipped), "the shipped profile file loads");
  while (list.Count() > 2) list.Delete(list.Count() - 1);
  // Belongs to this function until Add hands it to the profile's list; if the second profile is no
  // AVProfile, it is deleted here.
  auto* action = new FinalActionList::FinalAction();
  action->Type = "web_upload";
  action->Targets = {"youtube", "a & b"};
  // Markup characters in a name, like the ampersand in the targets, have to be escaped on saving.
  list.Get(0)->Name += " <&>";
  if (auto* profile = dynamic_cast<AVProfile*>(list.Get(1))) {
    profile->FinalActions.Actions.Add(action);
    // XML kept as a string inside a profile that is itself saved as XML.
    profile->AdditionalParam = "<AdditionalParam><Thumbnail at=\"5\"/></AdditionalParam>";
  } else {
    delete action;
  }
  std::string text;
  QXFUZZ_CHECK(list.SaveToXML(&text), "the profiles save");
  Seed("profile", "two-profiles", text);
  return text;
}

// ---- image files of the picture codecs ---------------------------------------------------
void PictureSeeds() {
  // A gradient, opaque and then with alpha, as the codecs write it: BMP of 24 and of 32 bits,
  // and a JPEG.
  qxcom::Bitmap bitmap;
  bitmap.width = 12;
  bitmap.height = 7;
  // At most 220, 216 and 200, so no colour value wraps. Alpha is 255 throughout, which makes the
  // first BMP one of 24 bits.
  for (LONG y = 0; y < bitmap.height; ++y)
    for (LONG x = 0; x < bitmap.width; ++x)
      bitmap.pixels.insert(bitmap.pixels.end(), {static_cast<BYTE>(x * 20), static_cast<BYTE>(y * 36),
                                                 static_cast<BYTE>(200 - x * 9), 255});
  auto seed = [](const std::string& name, const std::vector<BYTE>& bytes) {
    Seed("picture_codec", name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  std::vector<BYTE> file;
  QXFUZZ_CHECK(qxcom::EncodeJpeg(bitmap, 75, &file) == S_OK, "a JPEG");
  seed("gradient.jpg", file);
  QXFUZZ_CHECK(qxcom::EncodeBmp(bitmap, &file) == S_OK, "a BMP");
  seed("gradient-24.bmp", file);
  // Touches the alpha bytes alone, at 3, 7, 11 and so on: 9, 21, 33, wrapping from 249 to 5 at
  // index 87. No pixel stays opaque, so the same encoder now writes 32 bits.
  for (size_t i = 3; i < bitmap.pixels.size(); i += 4) bitmap.pixels[i] = static_cast<BYTE>(i * 3);
  QXFUZZ_CHECK(qxcom::EncodeBmp(bitmap, &file) == S_OK, "a BMP with alpha");
  seed("gradient-32.bmp", file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_seeds <corpus folder> <shipped profile file>\n";
    return 2;
  }
  g_out = argv[1];
  // Comes before the seed functions, which create objects of both libraries through the COM
  // runtime.
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH, FORMATDESK_PATH});
  HiveSeeds();
  const std::string settings = SettingsSeeds();
  WaveFormatSeeds();
  FrameSeeds();
  SubpictureSeeds();
  const std::string profiles = ProfileSeeds(argv[2]);
  XmlSeeds(settings, profiles);
  PictureSeeds();
  return 0;
}
