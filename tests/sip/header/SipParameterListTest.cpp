/*
 * Checks how SipParameterList reads a delimited run of name/value pairs, looks them up, edits
 * them, writes them back and compares two lists. Each test builds a list from text and a
 * delimiter, then checks encode, the getters or equality against expected strings. The last test
 * has several threads edit, write and copy one list at once, then counts the entries left.
 */
#include "sip/header/SipParameterList.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Names come out lower-cased and blanks around names, "=" and values are dropped. A quoted value
// keeps a delimiter inside it, and an empty trailing element is dropped. On writing, ";" and ","
// are followed by a blank while "&" is not.
TEST(SipParameterListTest, DecodesPairsAndWritesThemWithTheirDelimiter) {
  struct Case {
    const char* text;
    char delimiter;
    const char* written;
  } cases[] = {
      {"a=1;B=2;c", ';', "a=1; b=2; c"},
      {" A = 1 ;  b  =  \"x; y\" ; ", ';', "a=1; b=\"x; y\""},
      {"realm=\"r\", nonce=\"a,b\",qop=auth", ',', "realm=\"r\", nonce=\"a,b\", qop=auth"},
      {"Replaces=a%40h&Require=replaces", '&', "replaces=a%40h&require=replaces"},
      {"=orphan;x=;y", ';', "x; y"},  // a pair without a name is dropped; "=" only with a value
      {"d=\";\";+=\"", ';', "d=\";\""},       // a quote that never ends: its pair is dropped
      {"a=1;b=\"x;c=2", ';', "a=1"},            // and it took in what followed it
      {"", ';', ""},
  };
  // The delimiter is checked for every case, the empty text included, so the one given to the
  // constructor is kept even when no pair is read.
  for (const Case& c : cases) {
    SipParameterList list(c.text, c.delimiter);
    EXPECT_EQ(list.encode(), c.written) << c.text;
    EXPECT_EQ(list.getDelimiter(), c.delimiter);
  }
}

TEST(SipParameterListTest, LookupIgnoresCaseAndSetReplacesOrAppends) {
  SipParameterList list("Nonce=\"n 1\";qop=auth", ';');
  EXPECT_TRUE(list.has("NONCE"));
  // getValue keeps the quotes as received, while getUnquotedValue strips them.
  EXPECT_EQ(list.getValue("nonce"), "\"n 1\"");
  EXPECT_EQ(list.getUnquotedValue("nonce"), "n 1");
  // A name that is not present reads as an empty string, not as an error.
  EXPECT_EQ(list.getValue("missing"), "");

  // setValue finds "qop" ignoring case and replaces its value in place, so qop keeps its second
  // position in the written text.
  ASSERT_TRUE(list.setValue("QOP", "auth-int"));
  // The third argument asks for quoting: inner quotes are escaped with a backslash on encode and
  // unescaped again by getUnquotedValue.
  ASSERT_TRUE(list.setValue("username", "say \"hi\"", true));
  EXPECT_EQ(list.encode(), "nonce=\"n 1\"; qop=auth-int; username=\"say \\\"hi\\\"\"");
  EXPECT_EQ(list.getUnquotedValue("username"), "say \"hi\"");

  // setValue returns false for a CR/LF in the value, a line break in the name, or an empty name;
  // the size check below shows none of them was added.
  EXPECT_FALSE(list.setValue("x", "a\r\nb"));
  EXPECT_FALSE(list.setValue("x\n", "a"));
  EXPECT_FALSE(list.setValue("", "a"));
  EXPECT_TRUE(list.remove("Nonce"));
  EXPECT_FALSE(list.has("nonce"));
  // Two are left, qop and username, after nonce was removed.
  EXPECT_EQ(list.size(), 2u);
}

TEST(SipParameterListTest, EqualityInOrderOrAsASet) {
  SipParameterList a("x=1;y=2", ';');
  EXPECT_TRUE(a == SipParameterList("X=1;Y=2", ';'));
  EXPECT_FALSE(a == SipParameterList("y=2;x=1", ';'));
  EXPECT_TRUE(a.sameSetAs(SipParameterList("y=2;x=1", ';')));
  EXPECT_FALSE(a.sameSetAs(SipParameterList("y=2;x=3", ';')));
}

// One header's parameters are read and changed from several threads at once.
TEST(SipParameterListTest, OneListIsSafeToShareBetweenThreads) {
  SipParameterList list("a=0", ';');
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns its own parameter name, so the final checks can expect exactly one "done"
    // entry per thread.
    threads.emplace_back([&list, t] {
      std::string name = "p" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        list.setValue(name, std::to_string(i));
        (void)list.encode();
        SipParameterList copy = list;
        (void)copy.getValue("a");
        // Every seventh round removes the thread's pair, so the next round's setValue must append
        // it again, mixing appends, replacements and removals across threads.
        if (i % 7 == 0) list.remove(name);
      }
      list.setValue(name, "done");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(list.getValue("p" + std::to_string(t)), "done");
  // kThreads + 1 counts one "p" entry per thread plus the starting "a"; a lost or doubled append
  // would change this count.
  EXPECT_EQ(list.size(), static_cast<std::size_t>(kThreads + 1));
}

}  // namespace
}  // namespace vx
