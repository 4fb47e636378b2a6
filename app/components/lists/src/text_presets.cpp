// The text presets file: writing and reading the library through the XML wrapper.
#include "lists/text_presets.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QString>

#include "c_numbers.h"

namespace TextListView {

namespace {

// Names and texture paths are UTF-16 in the presets and UTF-8 in the XML, so each of them crosses
// through this pair, with QString doing the conversion.
std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }
std::u16string Utf16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

// A "%d" scan that stays defined for any text: a number beyond int saturates instead of
// being undefined behaviour. False (value untouched) when no digit is found.
bool ScanInt(const std::string& text, int& value) {
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  // strtoll stops at the first character that is not part of the number, so "12px" gives 12. It
  // also holds overlong numbers at the long long limits, which the two clamps below then bring
  // into int: "99999999999" ends as 2147483647.
  long long v = std::strtoll(s, &end, 10);
  if (end == s) return false;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  value = static_cast<int>(v);
  return true;
}
// A "%lf" scan with a decimal point.
bool ScanDouble(const std::string& text, double& value) {
  const locale_t c = orb::CNumericLocale();
  const char* s = text.c_str();
  char* end = nullptr;
  // Without the C locale object the scan falls back to strtod, which follows the process locale.
  // Under a locale with a decimal comma, "1.5" would then stop at the point and read as 1.
  double v = c ? strtod_l(s, &end, c) : std::strtod(s, &end);
  if (end == s) return false;
  value = v;
  return true;
}

// The field changes only when the attribute is found and begins with a number. Otherwise it keeps
// what the caller had in it, which is how defaults survive a file that lacks an attribute.
void ReadInt(const XML::XMLNodeWrapper& node, const char* name, int& field) {
  std::string text;
  if (node.GetAttributeValue(name, &text, "")) ScanInt(text, field);
}
void ReadBool(const XML::XMLNodeWrapper& node, const char* name, bool& field) {
  int v = 0;
  std::string text;
  // Only the low byte decides: 1 and -1 read as true, 256 reads as false because 256 & 0xFF is 0.
  if (node.GetAttributeValue(name, &text, "") && ScanInt(text, v)) field = (v & 0xFF) != 0;
}
void ReadDouble(const XML::XMLNodeWrapper& node, const char* name, double& field) {
  std::string text;
  if (node.GetAttributeValue(name, &text, "")) ScanDouble(text, field);
}
// The result of the lookup is not tested, so the caller assigns its field either way. Unlike the
// numeric readers, this one does not leave the field's earlier value standing.
std::u16string ReadText(const XML::XMLNodeWrapper& node, const char* name) {
  std::string text;
  node.GetAttributeValue(name, &text, "");
  return Utf16(text);
}

// The font size as an integer, truncated toward zero; sizes beyond int (or not a number)
// are held at the nearest representable value instead of overflowing the conversion.
int TruncatedSize(double size) {
  // This test has to come first: comparisons with NaN are false, so a NaN would pass both limits
  // below and reach the cast, where the conversion is undefined.
  if (std::isnan(size)) return 0;
  if (size >= double(INT_MAX)) return INT_MAX;
  if (size <= double(INT_MIN)) return INT_MIN;
  return static_cast<int>(size);
}

}  // namespace

// Appends the font, brush, shadow and edge nodes to the item. loadDrawInfo finds nodes and
// attributes by the same strings, so a name changed here must change there too, and files already
// saved would lose that value.
bool TextPresets::saveDrawInfo(XML::XMLNodeWrapper& item, const Text::Settings& s) {
  XML::XMLNodeWrapper font = item.AppendNode("font");
  font.SetAttributeValue("name", Utf8(s.font.name));
  // The fraction is dropped on the way out: a size of 12.5 is stored as 12 and comes back as 12,
  // although loadDrawInfo reads the attribute as a double.
  font.SetAttributeValue("size", TruncatedSize(s.font.size));
  font.SetAttributeValue("bold", int(s.font.bold));
  font.SetAttributeValue("italic", int(s.font.italic));
  font.SetAttributeValue("underline", int(s.font.underline));
  font.SetAttributeValue("strikeout", int(s.font.strikeout));
  font.SetAttributeValue("aligned-vertical", s.font.alignedVertical);
  font.SetAttributeValue("aligned-horizontal", s.font.alignedHorizontal);
  XML::XMLNodeWrapper brush = item.AppendNode("brush");
  brush.SetAttributeValue("type", s.brush.type);
  brush.SetAttributeValue("color1", s.brush.color1);
  brush.SetAttributeValue("color2", s.brush.color2);
  brush.SetAttributeValue("alpha1", s.brush.alpha1);
  brush.SetAttributeValue("alpha2", s.brush.alpha2);
  brush.SetAttributeValue("texturepath", Utf8(s.brush.texturePath));
  brush.SetAttributeValue("texturealpha", s.brush.textureAlpha);
  brush.SetAttributeValue("texturemode", s.brush.textureMode);
  XML::XMLNodeWrapper shadow = item.AppendNode("shadow");
  shadow.SetAttributeValue("visible", int(s.shadow.visible));
  shadow.SetAttributeValue("distancex", s.shadow.distanceX);
  shadow.SetAttributeValue("distancey", s.shadow.distanceY);
  shadow.SetAttributeValue("color", s.shadow.color);
  shadow.SetAttributeValue("blursize", s.shadow.blurSize);
  shadow.SetAttributeValue("alpha", s.shadow.alpha);
  XML::XMLNodeWrapper edge = item.AppendNode("edge");
  edge.SetAttributeValue("visible", int(s.edge.visible));
  edge.SetAttributeValue("dist", s.edge.distance);
  edge.SetAttributeValue("color", s.edge.color);
  edge.SetAttributeValue("alpha", s.edge.alpha);
  return true;
}

// The counterpart of loadAnimationInfo, with the same node and attribute names. The fades go to
// the wrapper untruncated, unlike the font size, and are read back by ReadDouble.
bool TextPresets::saveAnimationInfo(XML::XMLNodeWrapper& item, const Text::Settings& s) {
  XML::XMLNodeWrapper a = item.AppendNode("animation");
  a.SetAttributeValue("startid", s.animation.startId);
  a.SetAttributeValue("endid", s.animation.endId);
  a.SetAttributeValue("fadein", s.animation.fadeIn);
  a.SetAttributeValue("fadeout", s.animation.fadeOut);
  return true;
}

// Each attribute is read on its own, so one that is absent or unreadable does not stop the rest.
// Numbers and flags then keep the value already in the settings, while the font name and texture
// path are assigned regardless.
bool TextPresets::loadDrawInfo(XML::XMLNodeWrapper& item, Text::Settings& s) {
  XML::XMLNodeWrapper font = item.GetNode("font");
  XML::XMLNodeWrapper brush = item.GetNode("brush");
  XML::XMLNodeWrapper shadow = item.GetNode("shadow");
  XML::XMLNodeWrapper edge = item.GetNode("edge");
  s.font.name = ReadText(font, "name");
  ReadDouble(font, "size", s.font.size);
  ReadBool(font, "bold", s.font.bold);
  ReadBool(font, "italic", s.font.italic);
  ReadBool(font, "underline", s.font.underline);
  ReadBool(font, "strikeout", s.font.strikeout);
  ReadInt(font, "aligned-vertical", s.font.alignedVertical);
  ReadInt(font, "aligned-horizontal", s.font.alignedHorizontal);
  ReadInt(brush, "type", s.brush.type);
  ReadInt(brush, "color1", s.brush.color1);
  ReadInt(brush, "color2", s.brush.color2);
  ReadInt(brush, "alpha1", s.brush.alpha1);
  ReadInt(brush, "alpha2", s.brush.alpha2);
  s.brush.texturePath = ReadText(brush, "texturepath");
  ReadInt(brush, "texturealpha", s.brush.textureAlpha);
  ReadInt(brush, "texturemode", s.brush.textureMode);
  ReadBool(shadow, "visible", s.shadow.visible);
  ReadDouble(shadow, "distancex", s.shadow.distanceX);
  ReadDouble(shadow, "distancey", s.shadow.distanceY);
  ReadInt(shadow, "color", s.shadow.color);
  ReadDouble(shadow, "blursize", s.shadow.blurSize);
  ReadInt(shadow, "alpha", s.shadow.alpha);
  ReadBool(edge, "visible", s.edge.visible);
  ReadDouble(edge, "dist", s.edge.distance);
  ReadInt(edge, "color", s.edge.color);
  ReadInt(edge, "alpha", s.edge.alpha);
  return true;
}

bool TextPresets::loadAnimationInfo(XML::XMLNodeWrapper& item, Text::Settings& s) {
  XML::XMLNodeWrapper a = item.GetNode("animation");
  ReadInt(a, "startid", s.animation.startId);
  ReadInt(a, "endid", s.animation.endId);
  ReadDouble(a, "fadein", s.animation.fadeIn);
  ReadDouble(a, "fadeout", s.animation.fadeOut);
  return true;
}

// Builds the whole document in memory before touching the disk, so a path or folder that turns out
// unusable ends in false with no file written.
bool TextPresets::savePreset() const {
  if (SavePresetPath.empty()) return false;
  XML::XMLDocumentWrapper doc;
  XML::XMLNodeWrapper root = doc.AppendNode("textpresets");
  for (const Category& c : categories) {
    XML::XMLNodeWrapper cat = root.AppendNode("category");
    cat.SetAttributeValue("type", int(c.type));
    cat.SetAttributeValue("name", Utf8(c.name));
    for (const TextPreset& p : c.presets) {
      XML::XMLNodeWrapper item = cat.AppendNode("item");
      item.SetAttributeValue("name", Utf8(p.name));
      // The view style decides which half of the settings is stored, and viewGeneral stores both.
      // As the file is written anew as a whole, saving under a narrower style leaves the other
      // half out of it.
      if (TextViewStyle != viewAnimationOnly) saveDrawInfo(item, p.settings);
      if (TextViewStyle == viewAnimationOnly || TextViewStyle == viewGeneral) saveAnimationInfo(item, p.settings);
    }
  }
  std::filesystem::path folder = std::filesystem::path(SavePresetPath).parent_path();
  // A bare file name has no parent path and is refused; the path must name a folder.
  if (folder.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // create_directories returns false for a folder that already exists, so its return value says
  // nothing about failure. The error code and the check that a folder is really there decide
  // instead, and neither call throws.
  if (ec || !std::filesystem::is_directory(folder, ec)) return false;
  return doc.Save(SavePresetPath);
}

// Appends to the categories, so callers clear them first. Children are taken by position and not
// by node name: each child of the root becomes a category and each child of that a preset. An
// empty root is a success with no categories.
bool TextPresets::LoadDocument(const XML::XMLDocumentWrapper& doc) {
  XML::XMLNodeWrapper root = doc.GetRootNode();
  for (int i = 0; i < root.GetNodesCount(); ++i) {
    XML::XMLNodeWrapper node = root.GetNode(i);
    Category c;
    int type = 0;
    std::string text;
    // The scanned number is narrowed to a byte, so 300 would become 44. Without a readable number
    // the category keeps its initial type.
    if (node.GetAttributeValue("type", &text, "") && ScanInt(text, type)) c.type = static_cast<uint8_t>(type);
    node.GetAttributeValue("name", &text, "");
    c.name = Utf16(text);
    categories.push_back(std::move(c));
    // The reference stays valid because the inner loop adds presets to this category only and does
    // not grow the categories vector.
    Category& cat = categories.back();
    for (int k = 0; k < node.GetNodesCount(); ++k) {
      XML::XMLNodeWrapper item = node.GetNode(k);
      TextPreset p;
      // The buffer still holds the category's name or the previous item's, so it is used only when
      // the lookup succeeds; otherwise an unnamed preset could take over a name that is not its
      // own.
      if (item.GetAttributeValue("name", &text, "")) p.name = Utf16(text);
      switch (TextViewStyle) {
        case viewDrawOnly: loadDrawInfo(item, p.settings); break;
        case viewAnimationOnly: loadAnimationInfo(item, p.settings); break;
        default:
          loadDrawInfo(item, p.settings);
          loadAnimationInfo(item, p.settings);
      }
      cat.presets.push_back(std::move(p));
    }
  }
  return true;
}

bool TextPresets::loadPresets() {
  // Clearing comes before the load, so a failed load leaves an empty library and not the previous
  // one.
  categories.clear();
  XML::XMLDocumentWrapper doc;
  if (!doc.Load(LoadPresetPath)) return false;
  return LoadDocument(doc);
}

// Same path as loadPresets, but from XML already in memory; LoadPresetPath plays no part.
bool TextPresets::loadPresetsXML(std::string_view xml) {
  categories.clear();
  XML::XMLDocumentWrapper doc;
  if (!doc.LoadXML(xml)) return false;
  return LoadDocument(doc);
}

}  // namespace TextListView
