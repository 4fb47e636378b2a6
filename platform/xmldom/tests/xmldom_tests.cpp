#include <gtest/gtest.h>

#include "qxtest/tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "qxxmldom/xmldom.h"

namespace {

using qxxmldom::Document;
using qxxmldom::Node;
using qxxmldom::NodeType;

namespace fs = std::filesystem;

using qxtest::ReadFile;

using qxtest::XmllintAccepts;

struct Verdict {
  const char* text;
  bool wellFormed;
};

// Each text is judged as xmllint judges it; the refused ones leave an empty document.
TEST(XmlDom, RefusesWhatIsNotWellFormedAsXmllintDoes) {
  const Verdict cases[] = {
      {"<a/>", true},
      {"<?xml version=\"1.0\"?>\n<!--c--><a x=\"&amp;&lt;&#65;&#x42;\">t</a>", true},
      {"<a><![CDATA[<&>]]></a>", true},
      {"<p:a xmlns:p=\"urn:x\"><p:b/></p:a>", true},
      {"<a>\xC3\xA9\xE2\x82\xAC</a>  ", true},
      {"", false},
      {"  ", false},
      {"abc", false},
      {"<a/><b/>", false},
      {"junk<a/>", false},
      {"<a/>junk", false},
      {"<a><b></a>", false},
      {"<a", false},
      {"<a b='1' b='2'/>", false},
      {"<a>&foo;</a>", false},
      {"<a>Tom & Jerry</a>", false},
      {"<a>&#1;</a>", false},
      {"<a>\x01</a>", false},
      {"<a b='<'/>", false},
      {"<a>\xFF</a>", false},
      {"<a>\xED\xA0\x80</a>", false},  // an encoded surrogate
      {"<a \xFF=\"1\"/>", false},         // an attribute name that is not UTF-8
      // What may stand where: the declaration first, a document type before the element.
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", true},
      {"<!DOCTYPE a><a/><!--c--><?pi x?>", true},
      {" <?xml version=\"1.0\"?><a/>", false},
      {"<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", false},
      {"<a/><?xml version=\"1.0\"?>", false},
      {"<!--c--><?xml version=\"1.0\"?><a/>", false},
      {"<a/><!DOCTYPE a>", false},
      {"<!DOCTYPE a><!DOCTYPE a><a/>", false},
      // Names are XML names, in UTF-8.
      {"<\xC3\xA9t\xC3\xA9 a\xC2\xB7" "b=\"1\"/>", true},
      {"<a\xC3\x97/>", false},  // U+00D7, no name character
      {"<a b\xC3\x97=\"1\"/>", false},
      {"<?x\xB9ml x?><a/>", false},
      {"<?xmL version=\"1.0\"?><a/>", false},  // "xml" in any other case is reserved
      // The declaration's own rules.
      {"<?xml version=\"1.1\" encoding=\"utf-8\" standalone=\"no\"?><a/>", true},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", true},
      {"<?xml version=\"1.0\" encxding=\"UTF-8\"?><a/>", false},
      {"<?xml encoding=\"UTF-8\" version=\"1.0\"?><a/>", false},
      {"<?xml version=\"2.0\"?><a/>", false},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", false},
      {"<?xml version=\"1.0\" encoding=\"foo\"?><a/>", false},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", false},  // written in UTF-8
      // ']]>' only inside CDATA or an attribute, '--' never inside a comment.
      {"<a>]]&gt;<![CDATA[]]]]><![CDATA[>]]></a>", true},
      {"<a b=\"]]>\"/>", true},
      {"<a><!-- - --></a>", true},
      {"<a>x]]>y</a>", false},
      {"<a><!-- a -- b --></a>", false},
      {"<a><!-- a ---></a>", false},
  };
  for (const Verdict& c : cases) {
    Document doc;
    const bool loaded = doc.LoadXml(c.text);
    EXPECT_EQ(loaded, c.wellFormed) << c.text << " : " << doc.Error();
    if (loaded) {
      EXPECT_TRUE(doc.Error().empty());
      EXPECT_TRUE(doc.DocumentElement()) << c.text;
    } else {
      EXPECT_FALSE(doc.Error().empty()) << c.text;
      EXPECT_FALSE(doc.FirstChild()) << c.text;
    }
    const int oracle = XmllintAccepts(c.text);
    if (oracle >= 0) {
      EXPECT_EQ(oracle == 1, c.wellFormed) << "xmllint on " << c.text;
    }
  }
}

// Depth costs no stack: a document 20,000 elements deep loads, reads and writes like any other.
TEST(XmlDom, DeepDocumentsNeedNoStack) {
  constexpr int kDepth = 20000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  text += "deep";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  Document doc;
  ASSERT_TRUE(doc.LoadXml(text)) << doc.Error();
  EXPECT_EQ(doc.DocumentElement().Text(), "deep");
  EXPECT_EQ(doc.Xml(), text);
  Node inner = doc.DocumentElement();
  for (int i = 1; i < kDepth; ++i) inner = inner.FirstChild();
  EXPECT_EQ(inner.Xml(), "<a>deep</a>");
  // The layer's walk for code that visits every node: document order, depths, no stack.
  size_t elements = 0, deepest = 0;
  std::string order;
  EXPECT_TRUE(doc.Root().ForEachBelow([&](const Node& n, size_t depth) {
    if (n.Type() == NodeType::Element) ++elements;
    if (n.Type() == NodeType::Text) order += n.Text();
    deepest = std::max(deepest, depth);
    return true;
  }));
  EXPECT_EQ(elements, static_cast<size_t>(kDepth));
  EXPECT_EQ(deepest, static_cast<size_t>(kDepth) + 1);
  EXPECT_EQ(order, "deep");
  Document small;
  ASSERT_TRUE(small.LoadXml("<r><a><b/></a><c>t</c></r>"));
  std::string names;
  EXPECT_FALSE(small.DocumentElement().ForEachBelow([&](const Node& n, size_t depth) {
    names += n.Type() == NodeType::Element ? n.Name() + std::to_string(depth) : "#";
    return n.Name() != "c";
  }));
  EXPECT_EQ(names, "a1b2c1");  // stopped at c
  // A fault deep inside is still found, and said where.
  text.replace(text.find("deep"), 4, "&bad;");
  EXPECT_FALSE(doc.LoadXml(text));
  EXPECT_NE(doc.Error().find("undefined entity"), std::string::npos) << doc.Error();
}

TEST(XmlDom, ErrorTellsWhere) {
  Document doc;
  ASSERT_FALSE(doc.LoadXml("<a>\n  <b></a>"));
  EXPECT_NE(doc.Error().find("line 2"), std::string::npos) << doc.Error();
  ASSERT_FALSE(doc.LoadXml("<a>\n<b x='1' x='2'/></a>"));
  EXPECT_NE(doc.Error().find("line 2"), std::string::npos) << doc.Error();
  EXPECT_NE(doc.Error().find("'x'"), std::string::npos) << doc.Error();
  // Every refusal says what is wrong.
  ASSERT_FALSE(doc.LoadXml("<a \xC3=\"1\"/>"));
  EXPECT_NE(doc.Error().find("attribute name"), std::string::npos) << doc.Error();
  ASSERT_FALSE(doc.LoadXml("<a/>\n<?xml version=\"1.0\"?>"));
  EXPECT_NE(doc.Error().find("line 2"), std::string::npos) << doc.Error();
  EXPECT_NE(doc.Error().find("XML declaration"), std::string::npos) << doc.Error();
  // A good load clears the last error.
  ASSERT_TRUE(doc.LoadXml("<a/>"));
  EXPECT_TRUE(doc.Error().empty());
}

TEST(XmlDom, NavigatesSelectsAndReads) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml(
      "<!--lead--><root>\r\n  <p:item xmlns:p=\"urn:x\" id=\"1\" empty=\"\">  one &amp; <b>two</b>  </p:item>\r\n"
      "  <item id=\"2\"/>\r\n  <other>x</other>\r\n</root>"));
  // The comment in front is the first node; white space between tags is not kept.
  EXPECT_EQ(doc.FirstChild().Type(), NodeType::Comment);
  Node root = doc.DocumentElement();
  ASSERT_EQ(root.Name(), "root");
  EXPECT_EQ(root.ChildCount(), 3u);
  EXPECT_EQ(root.FirstChild().BaseName(), "item");
  EXPECT_EQ(root.FirstChild().Name(), "p:item");

  Node item = root.SelectSingleNode("item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item.Attribute("id"), "2");
  EXPECT_FALSE(root.SelectSingleNode("missing"));
  EXPECT_FALSE(root.SelectSingleNode("missing").SelectSingleNode("any"));
  EXPECT_EQ(root.SelectSingleNode("other").Text(), "x");

  auto all = root.SelectNodes("*");
  ASSERT_EQ(all.Count(), 3u);
  EXPECT_EQ(all.Item(1), item);
  EXPECT_FALSE(all.Item(3));
  // Full expressions go to XPath; a broken one selects nothing.
  EXPECT_EQ(root.SelectSingleNode("*[@id='1']/b").Text(), "two");
  EXPECT_EQ(root.SelectNodes("*[@id]").Count(), 2u);
  EXPECT_FALSE(root.SelectSingleNode("*[@id='1'"));
  EXPECT_EQ(root.SelectNodes("((").Count(), 0u);

  Node first = root.FirstChild();
  EXPECT_EQ(first.Text(), "one & two");
  EXPECT_EQ(first.Attribute("empty"), "");
  EXPECT_EQ(first.Attribute("absent"), std::nullopt);
  EXPECT_EQ(first.AttributeCount(), 3u);
  EXPECT_EQ(first.AttributeName(1), "id");
  EXPECT_EQ(first.AttributeValue(1), "1");
  // The white space after <b> is a text node of its own, and not kept.
  EXPECT_EQ(first.Xml(), "<p:item xmlns:p=\"urn:x\" id=\"1\" empty=\"\">  one &amp; <b>two</b></p:item>");
  EXPECT_EQ(item.Xml(), "<item id=\"2\"/>");
  EXPECT_EQ(item.Parent(), root);
  EXPECT_EQ(item.PreviousSibling(), first);
}

TEST(XmlDom, BuildsSavesAndLoadsFiles) {
  qxtest::TempDir dir("xmldom");
  const std::string path = dir / "profile.xml";
  {
    Document doc;
    Node root = doc.AppendElement("Profiles");
    ASSERT_TRUE(root);
    Node p = root.AppendElement("Profile");
    EXPECT_TRUE(p.SetAttribute("name", "a \"b\" <c>"));
    EXPECT_TRUE(p.AppendText("x < y & z"));
    // What would make the markup unreadable is refused.
    EXPECT_FALSE(root.AppendElement("1st"));
    EXPECT_FALSE(root.AppendElement("a b"));
    EXPECT_FALSE(p.AppendText("bell\x07"));
    EXPECT_FALSE(p.SetAttribute("bad name", "v"));
    ASSERT_TRUE(doc.Save(path));
  }
  const std::string saved = ReadFile(path);
  EXPECT_EQ(saved, "<Profiles><Profile name=\"a &quot;b&quot; &lt;c>\">x &lt; y &amp; z</Profile></Profiles>");
  if (int oracle = XmllintAccepts(saved); oracle >= 0) {
    EXPECT_EQ(oracle, 1);
  }

  Document again;
  ASSERT_TRUE(again.LoadFile(path)) << again.Error();
  Node p = again.DocumentElement().SelectSingleNode("Profile");
  EXPECT_EQ(p.Attribute("name"), "a \"b\" <c>");
  EXPECT_EQ(p.Text(), "x < y & z");

  // Text of white space alone is not kept, however it is written, so the markup of a loaded
  // document reads back into the same document.
  {
    Document ws;
    ASSERT_TRUE(ws.LoadXml("<a>&#10;<b>&#x20;&#9;\n</b>x&#10;<c/>&#32;</a>"));
    EXPECT_EQ(ws.Xml(), "<a><b/>x\n<c/></a>");
    Document back;
    ASSERT_TRUE(back.LoadXml(ws.Xml()));
    EXPECT_EQ(back.Xml(), ws.Xml());
  }

  // A carriage return in text is written so that it reads back as itself, not as a line feed.
  {
    Document cr;
    ASSERT_TRUE(cr.LoadXml("<a b=\"&#13;&#10;&#9;\">x&#13;y&#xD;<c/>\r\n</a>"));
    Node a = cr.DocumentElement();
    EXPECT_TRUE(a.AppendText("z\r"));
    const std::string markup = cr.Xml();
    EXPECT_EQ(markup, "<a b=\"&#13;&#10;&#09;\">x&#13;y&#13;<c/>z&#13;</a>");
    Document back;
    ASSERT_TRUE(back.LoadXml(markup)) << back.Error();
    EXPECT_EQ(back.DocumentElement().FirstChild().Xml(), "x&#13;y&#13;");
    EXPECT_EQ(back.DocumentElement().Attribute("b"), "\r\n\t");
    EXPECT_EQ(back.Xml(), markup);
    EXPECT_FALSE(cr.AppendProcessingInstruction("pi", "a\rb"));
  }

  // A copy is independent of its source; removing and replacing text work on the tree.
  Node copy = again.DocumentElement().AppendCopy(p);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy.SetText("changed"));
  EXPECT_EQ(p.Text(), "x < y & z");
  EXPECT_TRUE(again.DocumentElement().RemoveChild(p));
  EXPECT_FALSE(again.DocumentElement().RemoveChild(p));
  copy.RemoveAllAttributes();
  EXPECT_EQ(again.Xml(), "<Profiles><Profile>changed</Profile></Profiles>");

  // A document read in another encoding is written in UTF-8 and says so: saved and loaded again,
  // and again, its characters stay what they were.
  for (const char* declared : {"ISO-8859-1", "latin1"}) {
    const std::string latin = dir / "latin.xml";
    std::ofstream(latin, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"" << declared << "\"?><a n=\"caf\xE9\">caf\xE9</a>";
    for (int round = 0; round < 3; ++round) {
      Document doc;
      ASSERT_TRUE(doc.LoadFile(latin)) << doc.Error();
      EXPECT_EQ(doc.DocumentElement().Text(), "caf\xC3\xA9") << declared << " " << round;
      EXPECT_EQ(doc.DocumentElement().Attribute("n"), "caf\xC3\xA9") << declared << " " << round;
      ASSERT_TRUE(doc.Save(latin));
    }
    EXPECT_EQ(ReadFile(latin), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"caf\xC3\xA9\">caf\xC3\xA9</a>");
  }

  // A save that cannot be done reports false and leaves the old file whole.
  EXPECT_FALSE(again.Save(dir / "missing/dir/file.xml"));
  EXPECT_EQ(ReadFile(path), saved);
  EXPECT_FALSE(again.LoadFile(dir / "nothing.xml"));
  EXPECT_FALSE(again.Error().empty());
}

}  // namespace
