// A received message read from two threads at once: headers are parsed on first read, and
// that must be safe when the first reads of two threads meet.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/SipMsg.hpp"

namespace vx {
namespace {

std::string invite() {
  std::string text =
      "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
      "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bK776asdhds\r\n";
  for (int i = 0; i < 40; ++i) text += "Via: SIP/2.0/UDP proxy" + std::to_string(i) + ".example.com;branch=z9hG4bK" + std::to_string(i) + "\r\n";
  text +=
      "To: Bob <sip:bob@biloxi.example.com>\r\n"
      "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
      "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n"
      "CSeq: 314159 INVITE\r\n"
      "Contact: <sip:alice@pc33.atlanta.example.com>\r\n"
      "Content-Length: 0\r\n\r\n";
  return text;
}

// Each thread reads every header of the same message and copies it; both must see the same
// values, and under ThreadSanitizer no read may race with another thread's first parse.
TEST(SipMsgThreadTest, TwoThreadsReadingOneMessageSeeTheSameHeaders) {
  for (int round = 0; round < 20; ++round) {
    Sptr<const SipMsg> msg = SipMsg::decode(Data(invite()));
    ASSERT_TRUE(msg);
    std::vector<std::string> seen[2];
    auto reader = [&msg](std::vector<std::string>& out) {
      for (int i = 0; i < msg->count<SipVia>(); ++i) out.push_back(msg->read<SipVia>(i)->getBranch().str());
      out.push_back(msg->find<SipCSeq>()->getMethod().str());
      out.push_back(msg->find<SipCallId>()->getCallIdData().str());
      out.push_back(msg->find<SipFrom>()->getUrl()->getNameAddr().str());
      Sptr<SipMsg> copy = msg->duplicate();
      out.push_back(copy->encode().str());
    };
    std::thread first([&] { reader(seen[0]); });
    std::thread second([&] { reader(seen[1]); });
    first.join();
    second.join();
    ASSERT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0][0], "z9hG4bK776asdhds");
  }
}

}  // namespace
}  // namespace vx
