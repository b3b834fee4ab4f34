// Presence documents: what this side publishes reads back as the same state, and received
// XPIDF and PIDF documents map to the states the header documents.
#include <gtest/gtest.h>

#include "ua/subscription/PresenceDocument.hpp"

namespace vx {
namespace {

// Every state the phone can publish must survive building and reading: the document built for a
// state reads back as that same state.
TEST(PresenceDocument, EveryPublishedStateReadsBack) {
  const tPresenceStates states[] = {PRESENCESTATE_ONLINE,      PRESENCESTATE_INACTIVE,   PRESENCESTATE_AWAY,
                                    PRESENCESTATE_BERIGHTBACK, PRESENCESTATE_OUTTOLUNCH, PRESENCESTATE_BUSY,
                                    PRESENCESTATE_ONTHEPHONE};
  for (tPresenceStates state : states) {
    Data document = buildPresenceDocument(state, "sip:alice@example.test");
    EXPECT_EQ(readPresenceDocument(document), state) << document.str();
  }
}

// Checks the exact text of a published document. It checks the XML declaration at offset 0, the
// doctype, the presentity with method=SUBSCRIBE, the atom id and the address priority.
TEST(PresenceDocument, PublishedDocumentHasTheXpidfShape) {
  std::string document = buildPresenceDocument(PRESENCESTATE_AWAY, "sip:alice@example.test").str();
  EXPECT_EQ(document.rfind("<?xml version=\"1.0\" ?>", 0), 0u) << document;
  EXPECT_NE(document.find("<!DOCTYPE presence PUBLIC \"-//IETF//DTD RFCxxxx XPIDF 1.0//EN\" \"xpidf.dtd\">"),
            std::string::npos) << document;
  EXPECT_NE(document.find("<presentity uri=\"sip:alice@example.test;method=SUBSCRIBE\" />"), std::string::npos);
  EXPECT_NE(document.find("<atom id=\"1003\">"), std::string::npos);
  EXPECT_NE(document.find("<address uri=\"sip:alice@example.test\" priority=\"0.800000\">"), std::string::npos);
  // AWAY is written as status inactive plus substatus away. A reader must therefore look at the
  // substatus to tell it apart from other inactive states.
  EXPECT_NE(document.find("<status status=\"inactive\" />"), std::string::npos);
  EXPECT_NE(document.find("<msnsubstatus substatus=\"away\" />"), std::string::npos);
  // OFFLINE and UNDEFINED are not published as such: the row of ONLINE stands for them.
  EXPECT_EQ(readPresenceDocument(buildPresenceDocument(PRESENCESTATE_UNDEFINED, "sip:a@b")), PRESENCESTATE_ONLINE);
}

// Builds a minimal received XPIDF body in which only status and substatus vary. It has no
// whitespace between elements, so reading must not depend on layout.
std::string xpidf(const std::string& status, const std::string& substatus) {
  return "<?xml version=\"1.0\"?><presence><presentity uri=\"sip:b@x\"/><atom id=\"1\"><address uri=\"sip:b@x\">"
         "<status status=\"" + status + "\"/><msnsubstatus substatus=\"" + substatus +
         "\"/></address></atom></presence>";
}

// Builds a PIDF body with spaces around the basic value, which reading must trim. An optional
// activity can go inside the tuple's status, and an optional person activity in the data-model
// namespace.
std::string pidf(const std::string& basic, const std::string& personActivity = "",
                 const std::string& statusActivity = "") {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
      "xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
      "entity=\"sip:bob@example.test\">\n <tuple id=\"t1\">\n  <status><basic> " + basic + " </basic>";
  // An activity given for the tuple goes inside its status, after basic, so the "activity in the
  // tuple" case is read from there.
  if (!statusActivity.empty()) text += "<rpid:activities><rpid:" + statusActivity + "/></rpid:activities>";
  text += "</status>\n </tuple>\n";
  // The person element is a sibling of the tuple under presence.
  if (!personActivity.empty()) {
    text += " <dm:person id=\"p1\"><rpid:activities><rpid:" + personActivity + "/></rpid:activities></dm:person>\n";
  }
  return text + "</presence>\n";
}

struct ReadCase {
  const char* name;
  std::string body;
  tPresenceStates state;
};

// XPIDF open gives ONLINE whatever the substatus. Inuse and inactive depend on the substatus, and
// an inuse substatus not in the table gives OFFLINE. In PIDF, closed wins over any activity, and
// an unknown activity under open stays ONLINE. An empty, unparsable or foreign-rooted body gives
// OFFLINE.
TEST(PresenceDocument, ReceivedDocumentsMapToStates) {
  const ReadCase cases[] = {
      {"xpidf open, any substatus", xpidf("open", "whatever"), PRESENCESTATE_ONLINE},
      {"xpidf inuse busy", xpidf("inuse", "busy"), PRESENCESTATE_BUSY},
      {"xpidf inuse onthephone", xpidf("inuse", "onthephone"), PRESENCESTATE_ONTHEPHONE},
      {"xpidf inuse, other substatus", xpidf("inuse", "away"), PRESENCESTATE_OFFLINE},
      {"xpidf inactive berightback", xpidf("inactive", "berightback"), PRESENCESTATE_BERIGHTBACK},
      {"xpidf inactive outtolunch", xpidf("inactive", "outtolunch"), PRESENCESTATE_OUTTOLUNCH},
      {"xpidf inactive idle", xpidf("inactive", "idle"), PRESENCESTATE_INACTIVE},
      {"xpidf closed", xpidf("closed", "online"), PRESENCESTATE_OFFLINE},
      {"xpidf without status", "<presence><atom><address/></atom></presence>", PRESENCESTATE_OFFLINE},
      {"pidf open", pidf("open"), PRESENCESTATE_ONLINE},
      {"pidf closed", pidf("closed"), PRESENCESTATE_OFFLINE},
      {"pidf closed wins over activity", pidf("closed", "busy"), PRESENCESTATE_OFFLINE},
      {"pidf person away", pidf("open", "away"), PRESENCESTATE_AWAY},
      {"pidf person busy", pidf("open", "busy"), PRESENCESTATE_BUSY},
      {"pidf person on-the-phone", pidf("open", "on-the-phone"), PRESENCESTATE_ONTHEPHONE},
      {"pidf person meal", pidf("open", "meal"), PRESENCESTATE_OUTTOLUNCH},
      {"pidf person meeting", pidf("open", "meeting"), PRESENCESTATE_BUSY},
      {"pidf person sleeping", pidf("open", "sleeping"), PRESENCESTATE_INACTIVE},
      {"pidf unknown activity", pidf("open", "unknown"), PRESENCESTATE_ONLINE},
      {"pidf activity in the tuple", pidf("open", "", "vacation"), PRESENCESTATE_AWAY},
      {"pidf without basic", "<presence><tuple id=\"a\"><status/></tuple></presence>", PRESENCESTATE_OFFLINE},
      {"empty body", "", PRESENCESTATE_OFFLINE},
      {"not xml", "open", PRESENCESTATE_OFFLINE},
      {"broken xml", "<presence><tuple>", PRESENCESTATE_OFFLINE},
      {"other root", "<foo><tuple><status><basic>open</basic></status></tuple></foo>", PRESENCESTATE_OFFLINE},
  };
  // The case name is printed on failure, since several cases share one expected state.
  for (const ReadCase& c : cases) EXPECT_EQ(readPresenceDocument(Data(c.body)), c.state) << c.name;
}

}  // namespace
}  // namespace vx
