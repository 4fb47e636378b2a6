// The XML wrapper: documents, nodes, attributes, node lists, and wrappers whose nodes left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "orb/xml_wrapper.h"

using XML::XMLDocumentWrapper;
using XML::XMLNodeListWrapper;
using XML::XMLNodeWrapper;

namespace {

// GetXML's result is ignored, so a document that cannot be written out reads as "", which is what
// the check after Clear compares with.
std::string Xml(const XMLDocumentWrapper& d) {
  std::string s;
  d.GetXML(&s);
  return s;
}
// As for documents: an empty wrapper gives "" here, because GetXML fails and leaves the string
// alone.
std::string Xml(const XMLNodeWrapper& n) {
  std::string s;
  n.GetXML(&s);
  return s;
}
// The starting value stays when GetName fails, so a wrapper without a node can be told from a node
// with an empty name.
std::string Name(const XMLNodeWrapper& n) {
  std::string s = "(none)";
  n.GetName(&s);
  return s;
}

// mkdtemp replaces the X's in place, so the pattern has to be a mutable string. The result is
// empty when the folder could not be made; otherwise the caller removes the folder.
std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "clipwave-xml-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// One document goes through all the loads, and the good first load gives the null load something
// to empty.
TEST(XmlWrapper, LoadXmlOfNullEmptyAndBrokenText) {
  XMLDocumentWrapper d;
  ASSERT_TRUE(d.LoadXML("<a><b/></a>"));
  // The cast makes the argument a null text pointer. That clears the document and counts as
  // success, whereas the empty string below is text that fails to parse.
  EXPECT_TRUE(d.LoadXML(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(d.GetRootNode().IsEmpty());
  EXPECT_FALSE(d.LoadXML(""));
  EXPECT_FALSE(d.LoadXML("<a><b></a>"));
  EXPECT_NE(d.GetError().find("line 1"), std::string::npos) << d.GetError();
  EXPECT_TRUE(d.GetRootNode().IsEmpty());
}

// Text is characters already: the encoding a declaration names is no reason to read it otherwise.
TEST(XmlWrapper, LoadXmlReadsTextAsUtf8WhateverTheDeclarationNames) {
  for (const char* declared : {"UTF-8", "ISO-8859-1", "latin1", "UTF-16", "windows-1252"}) {
    XMLDocumentWrapper d;
    // C3 A9 is one accented letter in UTF-8. Read as a single-byte encoding it would turn into two
    // characters, and the comparisons below would fail.
    ASSERT_TRUE(d.LoadXML(std::string("<?xml version=\"1.0\" encoding=\"") + declared +
                          "\"?><a n=\"caf\xC3\xA9\">caf\xC3\xA9</a>"))
        << declared << ": " << d.GetError();
    std::string text, attribute;
    EXPECT_TRUE(d.GetRootNode().GetText(&text));
    EXPECT_EQ(text, "caf\xC3\xA9") << declared;
    EXPECT_TRUE(d.GetRootNode().GetAttributeValue("n", &attribute, ""));
    EXPECT_EQ(attribute, "caf\xC3\xA9") << declared;
    // What is written names UTF-8 whatever was declared, matching the bytes that follow, and no
    // line break comes after the declaration.
    EXPECT_EQ(Xml(d), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"caf\xC3\xA9\">caf\xC3\xA9</a>") << declared;
  }
  // A declaration still has to be one.
  XMLDocumentWrapper d;
  // An encoding name in XML has to start with a letter, so a leading digit makes the declaration
  // malformed; the empty name below fails by the same rule.
  EXPECT_FALSE(d.LoadXML("<?xml version=\"1.0\" encoding=\"8bit\"?><a/>"));
  EXPECT_FALSE(d.LoadXML("<?xml version=\"1.0\" encoding=\"\"?><a/>"));
}

// Load remembers the path, and Save with an empty path goes back to it.
TEST(XmlWrapper, SaveWithoutPathRewritesTheLoadedFile) {
  const std::string dir = TempDir();
  const std::string path = dir + "/doc.xml";
  std::ofstream(path) << "<root a=\"1\"/>";
  XMLDocumentWrapper d;
  ASSERT_TRUE(d.Load(path));
  d.GetRootNode().SetAttributeValue("a", 2);
  ASSERT_TRUE(d.Save(""));
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  // The comparison is exact: saving adds neither a declaration nor a final line break to a file
  // that had none.
  EXPECT_EQ(text.str(), "<root a=\"2\"/>");
  // A document never loaded from a file has nowhere to go.
  XMLDocumentWrapper fresh;
  // With an element in it the document has something to save, so the failure below is down to the
  // missing path.
  fresh.AppendNode("x");
  EXPECT_FALSE(fresh.Save(""));
  std::filesystem::remove_all(dir);
}

TEST(XmlWrapper, NamesSelectionAndEmptyResults) {
  XMLDocumentWrapper d;
  // The root has four children: item at 0, the comment at 1, the second item at 2 and the text at
  // 3. Comments and text take up indexes too, so GetNode(2) is the second item and 4 is the first
  // index past the end.
  ASSERT_TRUE(d.LoadXML("<p:root xmlns:p=\"urn:x\"><item/><!--c--><item k=\"v\"/>text</p:root>"));
  const XMLNodeWrapper root = d.GetRootNode();
  // The name comes back without its prefix p.
  EXPECT_EQ(Name(root), "root");
  EXPECT_EQ(root.GetNodesCount(), 4);
  // A string argument is a selection expression, and the first match is returned.
  EXPECT_EQ(Xml(root.GetNode("item")), "<item/>");
  EXPECT_EQ(Xml(root.GetNode(2)), "<item k=\"v\"/>");
  EXPECT_TRUE(root.GetNode(4).IsEmpty());
  EXPECT_TRUE(root.GetNode(-1).IsEmpty());
  EXPECT_TRUE(root.GetNode("item[").IsEmpty());  // not an expression

  // A missing node, and everything asked of it afterwards, is empty.
  const XMLNodeWrapper missing = root.GetNode("nothing");
  EXPECT_TRUE(missing.IsEmpty());
  std::string out = "kept";
  EXPECT_FALSE(missing.GetName(&out));
  EXPECT_FALSE(missing.GetXML(&out));
  // Both failed calls have left the output string as it was; Xml and Name above depend on this.
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(missing.GetNodesCount(), 0);
  EXPECT_EQ(missing.GetAttributesCount(), 0);
  // Empty wrappers can be chained: each step on a missing node gives another empty wrapper, so
  // callers may test just the last one.
  EXPECT_TRUE(missing.GetNode("x").GetParent().GetNextSibling().IsEmpty());
  XMLNodeWrapper mutableMissing = missing;
  EXPECT_TRUE(mutableMissing.AppendNode("x").IsEmpty());
  EXPECT_FALSE(mutableMissing.SetAttributeValue("a", 1));

  XMLNodeListWrapper items = root.FindNodes("item");
  EXPECT_EQ(items.GetCount(), 2);
  // Start goes before the first Next. After the last match Next returns an empty wrapper, which
  // can end a loop.
  ASSERT_TRUE(items.Start());
  EXPECT_EQ(Xml(items.Next()), "<item/>");
  EXPECT_EQ(Xml(items.Next()), "<item k=\"v\"/>");
  EXPECT_TRUE(items.Next().IsEmpty());
  EXPECT_EQ(XMLNodeListWrapper().GetCount(), 0);
}

// Attributes keep the order in which they were set, so i, d, s and empty have the indexes 0 to 3,
// and the calls by index below rely on that.
TEST(XmlWrapper, Attributes) {
  XMLDocumentWrapper d;
  XMLNodeWrapper e = d.AppendNode("e");
  ASSERT_FALSE(e.IsEmpty());
  EXPECT_TRUE(d.AppendNode("second").IsEmpty());  // one document element
  EXPECT_TRUE(e.SetAttributeValue("i", -7));
  EXPECT_TRUE(e.SetAttributeValue("d", 2.5));
  EXPECT_TRUE(e.SetAttributeValue("s", "a<b"));
  EXPECT_TRUE(e.SetAttributeValue("empty", ""));
  // A name with a space is refused and leaves nothing behind, as the written element below shows.
  EXPECT_FALSE(e.SetAttributeValue("bad name", 1));
  EXPECT_EQ(Xml(d), "<e i=\"-7\" d=\"2.5\" s=\"a&lt;b\" empty=\"\"/>");

  std::string value;
  // A missing attribute returns false but still stores the default, unlike GetName, which leaves
  // its output alone on failure.
  EXPECT_FALSE(e.GetAttributeValue("missing", &value, "def"));
  EXPECT_EQ(value, "def");
  // An attribute that is present but empty counts as found, so its empty value wins over the
  // default.
  EXPECT_TRUE(e.GetAttributeValue("empty", &value, "def"));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(e.GetAttributeValue(2, &value));
  EXPECT_EQ(value, "a<b");
  EXPECT_TRUE(e.GetAttributeName(1, &value));
  EXPECT_EQ(value, "d");
  EXPECT_FALSE(e.GetAttributeName(4, &value));

  qxcom::Variant v;
  ASSERT_TRUE(e.GetAttributeValue("i", &v));
  // The variant holds text even though the attribute was set from a number.
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(qxcom::ToUtf8(v.bstrVal), "-7");
  EXPECT_FALSE(e.GetAttributeValue("missing", &v));

  e.RemoveAttribute(0);
  EXPECT_EQ(e.GetAttributesCount(), 3);
  e.RemoveAllAttributes();
  EXPECT_EQ(e.GetAttributesCount(), 0);
}

TEST(XmlWrapper, AppendedCopiesAreIndependent) {
  XMLDocumentWrapper source, target;
  ASSERT_TRUE(source.LoadXML("<s><c a=\"1\"><g/></c></s>"));
  XMLNodeWrapper root = target.AppendNode("t");
  // The returned wrapper stands for the copy inside target, so the edits below change target and
  // leave source as it was loaded.
  XMLNodeWrapper copy = root.AppendNode(source.GetRootNode().GetNode("c"));
  ASSERT_FALSE(copy.IsEmpty());
  copy.SetAttributeValue("a", 2);
  copy.AppendNode("more");
  EXPECT_EQ(Xml(source), "<s><c a=\"1\"><g/></c></s>");
  EXPECT_EQ(Xml(target), "<t><c a=\"2\"><g/><more/></c></t>");
  // A node made by CreateNode goes in as a copy as well.
  XMLNodeWrapper loose = target.CreateNode("loose");
  // The attribute is set before the append because the copy takes the node as it is at that
  // moment.
  loose.SetAttributeValue("x", 1);
  root.AppendNode(loose);
  EXPECT_EQ(Xml(target.GetRootNode().GetNode("loose")), "<loose x=\"1\"/>");
}

TEST(XmlWrapper, WrappersOfRemovedNodesBecomeEmpty) {
  XMLDocumentWrapper d;
  ASSERT_TRUE(d.LoadXML("<r><a><b/></a><t>x</t><t>y<t>z</t></t></r>"));
  XMLNodeWrapper root = d.GetRootNode();
  XMLNodeWrapper a = root.GetNode("a");
  const XMLNodeWrapper b = a.GetNode("b");
  // Removing a node empties the wrapper passed in and those of nodes inside it; from then on the
  // returned wrapper is the way to reach the removed part.
  XMLNodeWrapper removed = root.RemoveNode(a);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(Xml(removed), "<a><b/></a>");  // the removed node lives on by itself

  // Nested selections go with their ancestor.
  const XMLNodeListWrapper ts = root.FindNodes("//t");
  ASSERT_EQ(ts.GetCount(), 3);
  root.RemoveNodes("//t");
  EXPECT_EQ(Xml(d), "<r/>");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ts.GetNode(i).IsEmpty());

  // Text replacing children, Clear and a new load empty the wrappers inside.
  ASSERT_TRUE(d.LoadXML("<r><c/></r>"));
  XMLNodeWrapper r = d.GetRootNode();
  const XMLNodeWrapper c = r.GetNode("c");
  // The new text takes the place of the child c, so c's wrapper empties while r's own stays.
  ASSERT_TRUE(r.SetText("hello"));
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_FALSE(r.IsEmpty());
  std::string text;
  EXPECT_TRUE(r.GetText(&text));
  EXPECT_EQ(text, "hello");
  d.Clear();
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(Xml(d), "");
  // Clear has taken the old document element away, so there is room for a new one; with one in
  // place the append would be refused.
  EXPECT_FALSE(d.AppendNode("again").IsEmpty());
  const XMLNodeWrapper again = d.GetRootNode();
  d.LoadXML("<other/>");
  EXPECT_TRUE(again.IsEmpty());
}

TEST(XmlWrapper, CopiesShareTheNodeAndOutliveTheDocumentWrapper) {
  XMLNodeWrapper kept;
  {
    XMLDocumentWrapper d;
    ASSERT_TRUE(d.LoadXML("<r><c/></r>"));
    XMLNodeWrapper first = d.GetRootNode();
    XMLNodeWrapper second = first;
    second.AppendNode("n");
    // The loaded c plus the n appended through the other wrapper: both see one node.
    EXPECT_EQ(first.GetNodesCount(), 2);
    XMLNodeWrapper& same = second;
    second = same;  // self-assignment keeps it
    EXPECT_FALSE(second.IsEmpty());
    kept = first.GetNode("c");
  }
  // The document wrapper is gone by now, yet the kept node and its parent can still be reached.
  EXPECT_EQ(Xml(kept), "<c/>");
  EXPECT_EQ(Name(kept.GetParent()), "r");
  // A wrapper built on null has no document: reading from it gives empty results and creating in
  // it gives E_FAIL, without a crash.
  EXPECT_TRUE(XMLDocumentWrapper(nullptr).GetRootNode().IsEmpty());
  EXPECT_EQ(XMLDocumentWrapper(nullptr).CreateProcessingInstruction("xml", "version=\"1.0\""), E_FAIL);
}

TEST(XmlWrapper, ProcessingInstruction) {
  XMLDocumentWrapper d;
  EXPECT_EQ(d.CreateProcessingInstruction("xml-stylesheet", "href=\"a.xsl\""), S_OK);
  d.AppendNode("r");
  // The instruction comes first because it was added before the element.
  EXPECT_EQ(Xml(d), "<?xml-stylesheet href=\"a.xsl\"?><r/>");
  EXPECT_EQ(d.CreateProcessingInstruction("bad target", ""), E_FAIL);
}

TEST(XmlWrapper, DeepNestingStaysOffTheStack) {
  // 20,000 nested elements: every walk of the wrapper and the DOM below it must be a loop.
  constexpr int kDepth = 20000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<x>";
  text += "deep";
  for (int i = 0; i < kDepth; ++i) text += "</x>";
  XMLDocumentWrapper doc;
  ASSERT_TRUE(doc.LoadXML(text));
  EXPECT_EQ(Xml(doc), text);
  std::string inner;
  XMLNodeWrapper root = doc.GetRootNode();
  ASSERT_TRUE(root.GetText(&inner));
  EXPECT_EQ(inner, "deep");
  // Matches come in document order, outermost first, so the last of the 20,000 is the innermost
  // element, the one that holds the text.
  XMLNodeWrapper leaf = root.FindNodes("//x").GetNode(kDepth - 1);
  ASSERT_TRUE(leaf.GetText(&inner));
  EXPECT_EQ(inner, "deep");

  XMLDocumentWrapper other;
  XMLNodeWrapper holder = other.AppendNode("holder");
  ASSERT_FALSE(holder.AppendNode(root).IsEmpty());  // a deep copy
  std::string copied;
  ASSERT_TRUE(holder.GetXML(&copied));
  EXPECT_EQ(copied, "<holder>" + text + "</holder>");

  // Every level selected: the outermost goes, with all inside it.
  holder.RemoveNodes("//x");
  EXPECT_EQ(Xml(other), "<holder/>");
  EXPECT_FALSE(leaf.IsEmpty());  // the copy went, not the source
  // Clearing takes down all 20,000 levels, so releasing the nodes must not recurse either.
  doc.Clear();
  EXPECT_TRUE(leaf.IsEmpty());
}

}  // namespace
