#pragma once
// Messages of the tests/data/sip fixtures, decoded as the class their start line names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sip/data/Sptr.hpp"
#include "sip/message/SipMsg.hpp"

namespace vx::test {

inline std::string fixtureText(const std::string& name) {
  std::ifstream file(std::string(VX_SIP_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Null (and a test failure) when the text is no message of class M.
template <typename M>
Sptr<M> decodeAs(const std::string& text) {
  Sptr<M> msg = Sptr<M>::cast(SipMsg::decode(Data(text)));
  EXPECT_TRUE(msg) << text;
  return msg;
}

template <typename M>
Sptr<M> fixtureAs(const std::string& name) {
  return decodeAs<M>(fixtureText(name));
}

// The whole chain of a type as encoded text, one element after another.
inline std::string chainText(SipMsg& msg, SipHeaderType type) {
  std::string out;
  for (int i = 0; i < msg.getNumHeaders(type); ++i) {
    if (i) out += "|";
    out += msg.getHeader(type, i)->encode().str();
  }
  return out;
}

}  // namespace vx::test
