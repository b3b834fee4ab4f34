#include "sip/url/SipUrl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sip/url/SipTelSubscriberUser.hpp"
#include "tests/sip/SipTestSupport.hpp"

namespace vx {
namespace {

TEST(SipUrlTest, KeepsTheFieldsOfAFullUrl) {
  SipUrl url(Data("sip:user1@host1:5070;transport=tcp;ttl=3;maddr=m;user=ip;method=INVITE;lr?subject=x"));
  ASSERT_TRUE(url.getUser());
  EXPECT_EQ(url.getUser()->getType(), SIP_USER);
  EXPECT_EQ(url.getUserValue(), "user1");
  EXPECT_EQ(url.getHost(), "host1");
  EXPECT_EQ(url.getPort(), "5070");
  EXPECT_EQ(url.getTransportParam(), "tcp");
  EXPECT_EQ(url.getTtlParam(), "3");
  EXPECT_EQ(url.getMaddrParam(), "m");
  EXPECT_EQ(url.getUserParam(), "ip");
  EXPECT_EQ(url.getMethodParam(), "INVITE");
  EXPECT_TRUE(url.isLooseRouterPresent());
  EXPECT_EQ(url.getHeaders(), "subject=x");
  EXPECT_EQ(url.getNameAddr(), "sip:user1@host1");
}

TEST(SipUrlTest, EncodesEachUrlBack) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"sip:user1@host1:5070;transport=tcp;lr", "sip:user1@host1:5070;transport=tcp;lr"},
      // Unknown parameters are all kept, in order: a proxy's Record-Route comes back as sent.
      {"sip:host;foo=1;bar=2", "sip:host;foo=1;bar=2"},
      {"sip:p;lr;ftag=a;did=b", "sip:p;lr;ftag=a;did=b"},
      {"sip:p.example.net;lr;r2=on", "sip:p.example.net;lr;r2=on"},
      {"sip:+12345@gw;user=phone;isub=7", "sip:+12345@gw;user=phone;isub=7"},
      // Subscriber parameters stay in front of the headers.
      {"sip:+1@gw;user=phone;isub=7?h=1", "sip:+1@gw;user=phone;isub=7?h=1"},
      {"sip:alice:secret@host:5061;transport=tls", "sip:alice:secret@host:5061;transport=tls"},
      // An empty user part with a password: only the first ":" ends the scheme.
      {"sip::secret@host", "sip::secret@host"},
      {"sip:host:", "sip:host"},
      // The empty port is not written; the "@" of a parameter after it is, escaped, so that the
      // text before it does not read back as a user part.
      {"sip:a:;x:@h", "sip:a;x:%40h"},
      {"sip:a:;:@[::1]:5060", "sip:a;:%40[::1]:5060"},
      {"sip:a:5060;x:@h", "sip:a:5060;x:@h"},
      {"sip:h;;x", "sip:h;x"},
      {"sip:gw;user=phone;isub=7", "sip:gw;user=phone;isub=7"},
      {"sip:a@h; x = 1", "sip:a@h;x= 1"},
      // With user=phone every other parameter is the subscriber's, wherever it stood.
      {"sip:alice@h;b:+1@gw;user=phone;isub=7", "sip:alice@h;user=phone;isub=7;b:+1@gw"},
      {"sip:+1@gw;isub=7;5;user=phone;x", "sip:+1@gw;user=phone;isub=7;5;x"},
      // A user part's parameters end at its password: ";lr" before the ":" is the URL's own.
      {"sip:p.example.njt;lr:ftag=9f:+1@gw;user=phone;isub=7?subject=x",
       "sip:p.example.njt;user=phone;lr:ftag=9f:+1@gw;isub=7?subject=x"},
  };
  for (const Case& c : cases) {
    SipUrl url{Data(c.text)};
    EXPECT_EQ(url.encode(), c.encoded) << c.text;
    EXPECT_EQ(SipUrl(url.encode()).encode(), url.encode()) << c.text;
  }
}

TEST(SipUrlTest, OtherParameterGettersGiveTheLast) {
  SipUrl url(Data("sip:host;foo=1;bar=2"));
  EXPECT_EQ(url.getOtherName(), "bar");
  EXPECT_EQ(url.getOtherValue(), "2");
  ASSERT_EQ(url.getOtherParams().size(), 2u);
  EXPECT_EQ(url.getOtherParams()[0].first, "foo");
}

TEST(SipUrlTest, PasswordIsReadApartFromUserAndHost) {
  SipUrl url(Data("sip:alice:pw:x@atlanta.example.com;transport=udp"));
  EXPECT_EQ(url.getUserValue(), "alice");
  EXPECT_EQ(url.getPasswd(), "pw:x");
  EXPECT_EQ(url.getHost(), "atlanta.example.com");
  EXPECT_EQ(url.getPort(), "");
  EXPECT_EQ(url.getNameAddr(), "sip:alice:pw:x@atlanta.example.com");

  SipUrl portOnly(Data("sip:host:5060;maddr=a@b"));
  EXPECT_FALSE(portOnly.getUser());
  EXPECT_EQ(portOnly.getHost(), "host");
  EXPECT_EQ(portOnly.getPort(), "5060");
}

// A user part may carry parameters of its own before the "@" (RFC 3261 19.1.3).
TEST(SipUrlTest, UserParametersBeforeTheAtSignKeepTheHost) {
  struct Case {
    const char* text;
    const char* user;
    const char* host;
    const char* port;
  } cases[] = {
      // With user=phone the number is the user and its parameters are the subscriber's.
      {"sip:+358-555-1234567;postd=pp22@foo.com;user=phone", "+358-555-1234567", "foo.com", ""},
      {"sip:alice;day=tuesday@atlanta.com", "alice;day=tuesday", "atlanta.com", ""},
      {"sip:bob;x=1@10.0.0.1:5070;transport=udp", "bob;x=1", "10.0.0.1", "5070"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SipUrl url(Data(c.text));
    ASSERT_TRUE(url.getUser());
    EXPECT_EQ(url.getHost(), c.host);
    EXPECT_EQ(url.getPort(), c.port);
    EXPECT_EQ(url.getUserValue(), c.user);
  }
  SipUrl phone(Data(cases[0].text));
  auto user = Sptr<SipTelSubscriberUser>::cast(phone.getUser());
  ASSERT_TRUE(user);
  EXPECT_EQ(user->getPostd(), "pp22");
}

// Whatever stands before the "@", a URL written and read again is written the same: a user
// part naming a parameter only a URL has is read host first, as its writing would be.
TEST(SipUrlTest, UserPartsReadBackAsWritten) {
  const char* texts[] = {
      "sip:+358-555-1234567;postd=pp22@foo.com;user=phone",
      "sip:+1;isub=7:pw@gw;user=phone",
      "sip:a;x=1:p@h;transport=tcp",
      "sip:p.example.net;lr;ftag=9f:+1@gw;user=phone;isub=7?subject=x",
      "sip:+1;transport=udp@gw;user=phone",
      "sip:;x=1:pw@gw;user=phone",
  };
  for (const char* text : texts) {
    Data once = SipUrl(Data(text)).encode();
    EXPECT_EQ(SipUrl(once).encode(), once) << text;
  }
  SipUrl routed{Data(texts[3])};
  EXPECT_EQ(routed.getHost(), "p.example.net");
  EXPECT_TRUE(routed.isLooseRouterPresent());
}

TEST(SipUrlTest, TelephoneSubscriberUser) {
  SipUrl url(Data("sip:+12345@gw;user=phone;isub=7"));
  auto user = Sptr<SipTelSubscriberUser>::cast(url.getUser());
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->isGlobal());
  EXPECT_EQ(user->getNumber(), "12345");
  EXPECT_EQ(user->getIsub(), "7");
}

TEST(SipUrlTest, Equality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"sip:a@h", "sip:a@H", true},          {"sip:A@h", "sip:a@h", false},
      {"sip:a@h", "sip:a@h:5060", false},     {"SIP:a@h", "sip:a@h", true},
      {"sip:a@h;lr", "sip:a@h", true},        {"sip:a@h;transport=TCP", "sip:a@h;transport=tcp", false},
      {"sip:h", "sip:a@h", false},            {"sip:a@h;x=ONE", "sip:a@h;x=one", true},
      {"sip:a:p@h", "sip:a:q@h", false},
      // A secure URL is another address than the plain one of the same host.
      {"sips:a@h", "sip:a@h", false},         {"SIPS:a@h", "sips:a@H", true},
  };
  for (const Case& c : cases) {
    Sptr<BaseUrl> a = BaseUrl::decode(c.a);
    Sptr<BaseUrl> b = BaseUrl::decode(c.b);
    EXPECT_EQ(a->isEqual(b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(b->isEqual(a), c.equal) << c.b << " vs " << c.a;
    if (c.equal) {
      EXPECT_FALSE(a->isLessThan(b) || b->isLessThan(a)) << c.a << " vs " << c.b;
    } else {
      EXPECT_NE(a->isLessThan(b), b->isLessThan(a)) << c.a << " vs " << c.b;
    }
  }
}

TEST(SipUrlTest, StandardStringConstructorRaisesOnlyOnABadScheme) {
  EXPECT_THROW(SipUrl(std::string("tel:123")), SipUrlParserException);
  EXPECT_THROW(SipUrl(std::string("nocolon")), SipUrlParserException);
  EXPECT_NO_THROW(SipUrl(std::string("sip:bob@example.com")));
  SipUrl quiet(Data("tel:123"));  // received text never raises
  EXPECT_EQ(quiet.encode(), "");
}

TEST(SipUrlTest, ASecureUrlKeepsItsSchemeAndFields) {
  SipUrl url(std::string("sips:alice@example.test:5061;transport=tcp;lr"));
  EXPECT_EQ(url.getScheme(), "sips");
  EXPECT_EQ(url.getHost(), "example.test");
  EXPECT_EQ(url.getPort(), "5061");
  EXPECT_EQ(url.getTransportParam(), "tcp");
  EXPECT_EQ(url.encode(), "sips:alice@example.test:5061;transport=tcp;lr");
  EXPECT_THROW(SipUrl(std::string("sipsx:alice@example.test")), SipUrlParserException);
}

TEST(SipUrlTest, DuplicateIsDeep) {
  SipUrl url(Data("sip:+1@gw;user=phone"));
  Sptr<BaseUrl> copy = url.duplicate();
  EXPECT_NE(copy->getUser().get(), url.getUser().get());
  EXPECT_TRUE(copy->areEqual(url));
}

}  // namespace
}  // namespace vx
