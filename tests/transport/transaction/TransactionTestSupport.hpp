#pragma once
// Messages for the transaction layer tests: requests read from tests/data/transaction, and the
// ACK, CANCEL and responses that go with them, made by rewriting the request's text.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sip/message/SipMsg.hpp"
#include "sip/message/StatusMsg.hpp"
#include "transport/transaction/SipMsgContainer.hpp"

namespace vx::test {

inline std::string readTransactionFixture(const std::string& name) {
  std::ifstream file(std::string(VX_TRANSACTION_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream all;
  all << file.rdbuf();
  EXPECT_FALSE(all.str().empty()) << name;
  return all.str();
}

// The request text with another method in its request line and its CSeq.
inline std::string withMethod(const std::string& request, const std::string& method) {
  std::string text = std::regex_replace(request, std::regex("^[A-Z]+ "), method + " ",
                                        std::regex_constants::format_first_only);
  return std::regex_replace(text, std::regex("(CSeq: [0-9]+) [A-Z]+"), "$1 " + method);
}

// The request text turned into a response: its headers under a status line.
inline std::string responseText(const std::string& request, int code) {
  std::string headers = request.substr(request.find("\r\n"));
  return "SIP/2.0 " + std::to_string(code) + " " + StatusMsg::reasonPhraseFor(code).str() + headers;
}

inline Sptr<SipMsg> decodeText(const std::string& text) {
  Sptr<SipMsg> msg = SipMsg::decode(Data(text));
  EXPECT_TRUE(msg) << text;
  return msg;
}

// A container as the receive thread makes it: the text as it came, and its message.
inline SipMsgContainerPtr arrived(const std::string& text) {
  auto container = std::make_shared<SipMsgContainer>(decodeText(text));
  container->setText(Data(text));
  return container;
}

// The same, as it comes from an address of the network.
inline SipMsgContainerPtr arrivedFrom(const std::string& text, const char* host, int port) {
  SipMsgContainerPtr container = arrived(text);
  container->getMsg()->setReceivedFrom(Data(host), Data(port));
  return container;
}

// A list as "INVITE,200,ACK": method names of requests, codes of responses.
inline std::string describeList(const SipMsgList& list) {
  std::string out;
  for (const auto& msg : list) {
    if (!out.empty()) out += ",";
    auto* status = dynamic_cast<StatusMsg*>(msg.get());
    out += status ? std::to_string(status->getStatusCode()) : methodToText(msg->getType()).str();
  }
  return out;
}

}  // namespace vx::test
