/*
 * Checks how SipMSummary reads a message-summary body. The text must open with a Messages-Waiting
 * line, and only then is each later line split at its colon. A Message-Account value is read as a
 * URL, and each known message class fills four count strings from a value shaped like "new/old
 * (urgentNew/urgentOld)". Counts stay text as read, so a missing part is an empty string rather
 * than zero. A body that is not a summary is still kept and encoded back unchanged, and duplicate
 * gives a separate copy with its own content type object.
 */
#include "sip/body/SipMSummary.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/sip/SipTestSupport.hpp"

namespace vx {
namespace {

TEST(SipMSummaryTest, ReadsWaitingAccountAndEveryClassOfCounts) {
  // Line ends mix CRLF and bare LF, name case varies and blanks around the slash and parentheses
  // vary, and all of these must read alike. Fax and None give only the first pair, so their urgent
  // counts stay empty.
  SipMSummary summary(Data("Messages-Waiting: yes\r\n"
                           "Message-Account: sip:alice@vm.example.com\r\n"
                           "Voice-Message: 2/8 (0/2)\r\n"
                           "fax-message:3/4\n"
                           "Multimedia-Message: 1 / 0 ( 1 / 0 )\r\n"
                           "Pager-Message: 9/9 (9/9)\r\n"
                           "Text-Message: 5/6 (7/8)\r\n"
                           "None: 0/1\r\n"));
  EXPECT_TRUE(summary.isValid());
  EXPECT_EQ(summary.getMessagesWaiting(), "yes");
  EXPECT_EQ(summary.getMessageAccount().getHost(), "vm.example.com");
  EXPECT_EQ(summary.getMessageAccount().getUserValue(), "alice");

  // The four strings are new, old, urgent new and urgent old in that order, with an empty string
  // wherever the value gave no such part.
  struct Case {
    SipMessageClass messageClass;
    const char* counts[4];
  } cases[] = {
      {SIP_VOICE_MESSAGE, {"2", "8", "0", "2"}},      {SIP_FAX_MESSAGE, {"3", "4", "", ""}},
      {SIP_MULTIMEDIA_MESSAGE, {"1", "0", "1", "0"}}, {SIP_PAGER_MESSAGE, {"9", "9", "9", "9"}},
      {SIP_TEXT_MESSAGE, {"5", "6", "7", "8"}},       {SIP_NONE_MESSAGE, {"0", "1", "", ""}},
  };
  for (const Case& c : cases) {
    const SipMessageCounts& counts = summary.getCounts(c.messageClass);
    // Streaming the class into the failure message names the class whose counts differ.
    EXPECT_EQ(counts.newCount, c.counts[0]) << c.messageClass;
    EXPECT_EQ(counts.oldCount, c.counts[1]) << c.messageClass;
    EXPECT_EQ(counts.urgentNew, c.counts[2]) << c.messageClass;
    EXPECT_EQ(counts.urgentOld, c.counts[3]) << c.messageClass;
  }
}

TEST(SipMSummaryTest, ATextThatDoesNotBeginWithMessagesWaitingIsNoSummary) {
  // Each text fails a different way: it is empty, it opens with a blank line, Messages-Waiting is
  // not first, there is no colon after the name, or the name only begins with Messages-Waiting.
  for (const char* text : {"", "\r\nMessages-Waiting: yes\r\n", "Voice-Message: 1/2\r\nMessages-Waiting: yes\r\n",
                           "Messages-Waiting yes\r\n", "Messages-Waitingx: yes\r\n"}) {
    SipMSummary summary{Data(text)};
    EXPECT_FALSE(summary.isValid()) << text;
    EXPECT_TRUE(summary.getMessagesWaiting().empty()) << text;
    EXPECT_TRUE(summary.getCounts(SIP_VOICE_MESSAGE).newCount.empty()) << text;
    EXPECT_EQ(summary.encode(), text);  // passed on as it came
  }
  // Name matching ignores case and blanks before the colon, and the value is trimmed, so "  no "
  // reads as "no".
  SipMSummary lenient(Data("messages-waiting :  no \nVoice-Message: 1/2"));
  EXPECT_TRUE(lenient.isValid());
  EXPECT_EQ(lenient.getMessagesWaiting(), "no");
  EXPECT_EQ(lenient.getCounts(SIP_VOICE_MESSAGE).oldCount, "2");  // a last line without line end counts
}

// Counts with parts missing, extra or out of place keep what can be read and never read past the line.
TEST(SipMSummaryTest, CountsWithMissingPartsKeepWhatCanBeRead) {
  // Forty thousand digits on each side of the slash show that a count has no length cap and is
  // kept as text, not converted to a number.
  std::string huge(40000, '7');
  struct Case {
    std::string value;
    std::string counts[4];
  } cases[] = {
      {"", {"", "", "", ""}},
      {"12", {"", "", "", ""}},
      {"/", {"", "", "", ""}},
      {"2/", {"2", "", "", ""}},
      {"/8", {"", "8", "", ""}},
      {"2/8 (", {"2", "8", "", ""}},
      {"2/8 (0", {"2", "8", "", ""}},
      {"2/8 (0/", {"2", "8", "0", ""}},
      {"2/8 (0/2", {"2", "8", "0", "2"}},
      {"2/8 )0/2(", {"2", "8 )0/2", "", ""}},
      {"2/8 (0/2) (5/6)", {"2", "8", "0", "2"}},
      {"2/8/9 (0/2/3)", {"2", "8/9", "0", "2/3"}},
      {huge + "/" + huge, {huge, huge, "", ""}},
  };
  // A value with no slash gives nothing. Only the first slash of each pair splits, so "8/9" stays
  // whole. A ")" before "(" is no bracket, so everything after the slash becomes the old count. A
  // second parenthesised pair is ignored.
  for (const Case& c : cases) {
    // Each value is the only Voice-Message line after a valid first line, so the counts come from
    // that value alone.
    SipMSummary summary(Data("Messages-Waiting: yes\r\nVoice-Message: " + c.value + "\r\n"));
    const SipMessageCounts& counts = summary.getCounts(SIP_VOICE_MESSAGE);
    // The message is cut to twenty bytes so the huge case does not flood the output.
    EXPECT_EQ(counts.newCount.str(), c.counts[0]) << c.value.substr(0, 20);
    EXPECT_EQ(counts.oldCount.str(), c.counts[1]) << c.value.substr(0, 20);
    EXPECT_EQ(counts.urgentNew.str(), c.counts[2]) << c.value.substr(0, 20);
    EXPECT_EQ(counts.urgentOld.str(), c.counts[3]) << c.value.substr(0, 20);
  }
}

TEST(SipMSummaryTest, LinesWithoutColonAndUnknownNamesAreSkippedAndTheLastCountsWin) {
  // "garbage line" has no colon and X-Other is an unknown name, so both are skipped. The second
  // Voice-Message replaces the first in full. A Message-Account that is not a URL leaves the
  // account empty without making the summary invalid.
  SipMSummary summary(Data("Messages-Waiting: yes\r\n"
                           "garbage line\r\n"
                           "Voice-Message: 1/1\r\n"
                           "X-Other: 3/3\r\n"
                           "Voice-Message: 4/5 (6/7)\r\n"
                           "Message-Account: not a url\r\n"));
  EXPECT_TRUE(summary.isValid());
  const SipMessageCounts& voice = summary.getCounts(SIP_VOICE_MESSAGE);
  EXPECT_EQ(voice.newCount, "4");
  EXPECT_EQ(voice.urgentOld, "7");
  // Fax never appears in the text, so its counts keep their empty defaults.
  EXPECT_TRUE(summary.getCounts(SIP_FAX_MESSAGE).newCount.empty());
  EXPECT_TRUE(summary.getMessageAccount().getHost().empty());
}

TEST(SipMSummaryTest, IsWrittenBackAsReadWithItsOwnMediaTypeAndCopiesDeeply) {
  Data text("Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n");
  SipMSummary summary(text);
  // encode returns the bytes as given, and the content length is their count, 48 here.
  EXPECT_EQ(summary.encode(), text);
  EXPECT_EQ(summary.getContentLength(), static_cast<int>(text.length()));
  ASSERT_TRUE(summary.getContentType());
  EXPECT_EQ(summary.getContentType()->encode(), "Content-Type: application/simple-message-summary\r\n");
  Sptr<SipContentData> copy = summary.duplicate();
  auto typed = Sptr<SipMSummary>::cast(copy);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->getCounts(SIP_VOICE_MESSAGE).urgentOld, "2");
  // Distinct content-type pointers show that duplicate copies the content type object, not just
  // the pointer to it.
  EXPECT_NE(copy->getContentType().get(), summary.getContentType().get());
}

}  // namespace
}  // namespace vx
