// Final actions: reading and writing the "final_actions" element, and the codec type table.
#include <gtest/gtest.h>

#include "orb/codec_types.h"
#include "orb/final_actions.h"

namespace {

// result starts as false, so a load that stops early is not taken for a success.
struct Loaded {
  XML::XMLDocumentWrapper doc;
  FinalActionList list;
  bool result = false;
};

// ASSERT_TRUE can only be used in a function returning void, so the outcome goes into l->result. A
// failure ends this helper but not the test that called it.
void Load(Loaded* l, const char* xml) {
  ASSERT_TRUE(l->doc.LoadXML(xml)) << xml;
  l->result = l->list.LoadFromNode(l->doc.GetRootNode());
}

// The element has to be called "final_actions", because SaveToNode refuses other names. EXPECT is
// used since a function that returns a value cannot contain ASSERT.
std::string Saved(const FinalActionList& list) {
  XML::XMLDocumentWrapper d;
  const XML::XMLNodeWrapper root = d.AppendNode("final_actions");
  EXPECT_TRUE(list.SaveToNode(root));
  std::string xml;
  d.GetXML(&xml);
  return xml;
}

TEST(FinalActions, TargetsComeBackWithTheirNames) {
  Loaded l;
  Load(&l,
       "<final_actions><final_action type=\"web_upload\"><target name=\"youtube\"/><target name=\"my_space\"/>"
       "</final_action><final_action type=\"burn\"/></final_actions>");
  EXPECT_TRUE(l.result);
  ASSERT_EQ(l.list.Count(), 2);
  const IFinalAction* upload = l.list.Get(0);
  EXPECT_EQ(upload->GetType(), "web_upload");
  ASSERT_EQ(upload->GetTargetCount(), 2);
  EXPECT_EQ(upload->GetTarget(0), "youtube");
  EXPECT_EQ(upload->GetTarget(1), "my_space");
  // With two targets the valid indices are 0 and 1; the neighbours -1 and 2 give an empty name.
  EXPECT_EQ(upload->GetTarget(-1), "");
  EXPECT_EQ(upload->GetTarget(2), "");
  EXPECT_EQ(l.list.Get(1)->GetTargetCount(), 0);

  const std::string xml = Saved(l.list);
  EXPECT_EQ(xml,
            "<final_actions><final_action type=\"web_upload\"><target name=\"youtube\"/><target name=\"my_space\"/>"
            "</final_action><final_action type=\"burn\"/></final_actions>");
  // What is written reads back the same.
  Loaded again;
  Load(&again, xml.c_str());
  ASSERT_EQ(again.list.Count(), 2);
  EXPECT_EQ(again.list.Get(0)->GetTarget(1), "my_space");
}

TEST(FinalActions, OlderFilesWithTheNameAsTextAreRead) {
  Loaded l;
  Load(&l, "<final_actions><final_action type=\"web_upload\"><target>yahoo</target></final_action></final_actions>");
  ASSERT_EQ(l.list.Count(), 1);
  EXPECT_EQ(l.list.Get(0)->GetTarget(0), "yahoo");
  // The old form is only read: the name that came as text is written back as the name attribute.
  EXPECT_EQ(Saved(l.list), "<final_actions><final_action type=\"web_upload\"><target name=\"yahoo\"/></final_action>"
                           "</final_actions>");
}

TEST(FinalActions, OnlyActionElementsBecomeActions) {
  struct Case {
    const char* xml;
    const char* saved;
  };
  // Text, comments, instructions and unknown elements are dropped at both levels. A final_action
  // without a type is still an action, and it is saved with an empty type.
  const Case cases[] = {
      {"<final_actions/>", "<final_actions/>"},
      {"<final_actions><!-- note --></final_actions>", "<final_actions/>"},
      {"<final_actions>text<?pi x?><other/><final_action/></final_actions>",
       "<final_actions><final_action type=\"\"/></final_actions>"},
      {"<final_actions><final_action type=\"burn\"><!--c--><target name=\"dvd\"/><x>y</x></final_action>"
       "</final_actions>",
       "<final_actions><final_action type=\"burn\"><target name=\"dvd\"/></final_action></final_actions>"},
  };
  for (const Case& c : cases) {
    Loaded l;
    Load(&l, c.xml);
    EXPECT_EQ(Saved(l.list), c.saved) << c.xml;
  }
}

TEST(FinalActions, SavingTwiceIntoOneElementDoesNotRepeat) {
  Loaded l;
  Load(&l, "<final_actions><final_action type=\"burn\"><target name=\"dvd\"/></final_action></final_actions>");
  XML::XMLDocumentWrapper d;
  const XML::XMLNodeWrapper root = d.AppendNode("final_actions");
  l.list.SaveToNode(root);
  // The second save has to replace what the first one wrote; if it only appended, the element
  // would hold two burn actions.
  l.list.SaveToNode(root);
  std::string xml;
  d.GetXML(&xml);
  EXPECT_EQ(xml, "<final_actions><final_action type=\"burn\"><target name=\"dvd\"/></final_action></final_actions>");
}

TEST(FinalActions, NamesAreCheckedExactly) {
  FinalActionList list;
  XML::XMLDocumentWrapper d;
  // Differs from the accepted name only in letter case, which is enough for both reading and
  // writing to be refused.
  ASSERT_TRUE(d.LoadXML("<Final_Actions><final_action type=\"burn\"/></Final_Actions>"));
  EXPECT_FALSE(list.LoadFromNode(d.GetRootNode()));
  EXPECT_FALSE(list.SaveToNode(d.GetRootNode()));
  EXPECT_FALSE(list.LoadFromNode(XML::XMLNodeWrapper()));
  EXPECT_EQ(list.Count(), 0);
}

TEST(CodecTypes, Table) {
  struct Case {
    uint32_t code;
    uint16_t type;
  };
  // Letter case is ignored: XVID, xvid and XvId all give 1. The trailing space in "DVC " does
  // count: 0x00435644 has the same three letters with a zero byte instead and gives 0. In "XVI@"
  // the last character comes just before A in ASCII, which tests the edge of the letter range.
  const Case cases[] = {
      {MakeFourCC("XVID"), 1},   {MakeFourCC("xvid"), 1},    {MakeFourCC("XvId"), 1},
      {MakeFourCC("vp6f"), 300}, {MakeFourCC("DVC "), 260},  {0x00435644, 0},
      {MakeFourCC("avc1"), 257}, {MakeFourCC("MTX5"), 261},  {MakeFourCC("IV39"), 268},
      {MakeFourCC("RV40"), 312}, {MakeFourCC("3iv2"), 262},  {MakeFourCC("ZZZZ"), 0},
      {MakeFourCC("XVI@"), 0},   {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CodecTypeFromFourCC(c.code), c.type) << std::hex << c.code;
}

}  // namespace
