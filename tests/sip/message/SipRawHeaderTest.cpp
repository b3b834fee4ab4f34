/*
 * Drives SipRawHeaderContainer, which keeps one ordered chain of SipRawHeader entries per header
 * type, through random appends, inserts, erases, clears, received batches and chain copies, and
 * after every step compares it with a std::map of vectors through expectSame. The remaining tests
 * check three things. Copying a container duplicates parsed headers instead of sharing them. A
 * move leaves the source empty but still usable. Text handed to keepText stays readable through
 * copies, moves and copyChain after the original string and earlier containers are gone. Header
 * values come from one static list, so views into it stay valid for the whole run.
 */
#include "sip/message/SipRawHeader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

// Values the container points into: string literals and this list, which outlives every test.
const std::vector<std::string>& values() {
  // 4000 entries are enough for the random test: a step takes at most five new values (case 0 with
  // pick(6) = 5), so 600 steps use at most 3000.
  static const std::vector<std::string> made = [] {
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) texts.push_back("v" + std::to_string(i));
    return texts;
  }();
  return made;
}

// Every header gets the fixed name "X" and the value-th string of the list; value is not
// range-checked, so it must stay below 4000.
SipRawHeader line(SipHeaderType type, int value) { return SipRawHeader("X", values()[value], type); }

using Model = std::map<int, std::vector<std::string>>;

// Walks every header type, not just those in the model, so an entry that lands under an untouched
// type is caught as a nonzero count. The final check compares only sizes: chains of 2 and 3
// entries require all() to hold 5.
void expectSame(const SipRawHeaderContainer& headers, const Model& model, const std::string& step) {
  std::size_t total = 0;
  for (int type = 0; type < kSipHeaderTypeCount; ++type) {
    auto chain = headers.chain(static_cast<SipHeaderType>(type));
    auto wanted = model.find(type);
    std::size_t size = wanted == model.end() ? 0 : wanted->second.size();
    // ASSERT returns from this helper on a size mismatch, before the loop below indexes chain[i]
    // past its end.
    ASSERT_EQ(chain.size(), size) << step << " type " << type;
    ASSERT_EQ(headers.count(static_cast<SipHeaderType>(type)), size) << step;
    for (std::size_t i = 0; i < size; ++i) {
      EXPECT_EQ(chain[i].type, type) << step;
      EXPECT_EQ(chain[i].value, wanted->second[i]) << step << " type " << type << " index " << i;
    }
    total += size;
  }
  EXPECT_EQ(headers.all().size(), total) << step;
}

// Every way of changing the chains, at random, against a plain map of vectors: each type keeps
// its own chain in order however the others grow and shrink around it.
TEST(SipRawHeaderTest, ChainsFollowAPlainModelThroughEveryChange) {
  // A fixed seed makes the 600 steps repeat exactly, so the step number in a failure message
  // reproduces the run.
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  SipRawHeaderContainer headers;
  Model model;
  int next = 0;
  for (int step = 0; step < 600; ++step) {
    // pick(8) * 7 gives the eight types 0, 7, 14 … 49, so several chains interleave inside one
    // container.
    auto type = static_cast<SipHeaderType>(pick(8) * 7);  // a few types spread over the table
    // operator[] creates an empty vector on first use, which expectSame treats like an absent type
    // (size 0). The reference stays valid while case 0 adds other keys, because std::map does not
    // move its elements.
    auto& chain = model[type];
    switch (pick(6)) {
      case 0: {  // received lines of mixed types, in arrival order
        std::vector<SipRawHeader> received;
        // n runs from 0 to 5, so an empty batch also reaches addReceived and must change nothing.
        for (int n = pick(6); n > 0; --n) {
          auto each = static_cast<SipHeaderType>(pick(8) * 7);
          received.push_back(line(each, next));
          // next++ makes every value distinct, so an entry that moves to the wrong chain or
          // position fails the value comparison.
          model[each].push_back(values()[next++]);
        }
        headers.addReceived(std::move(received));
        break;
      }
      case 1:
        headers.append(type, line(type, next));
        chain.push_back(values()[next++]);
        break;
      case 2: {
        // at ranges over 0..size inclusive, so an insert at the end behaves as an append.
        auto at = static_cast<std::size_t>(pick(static_cast<int>(chain.size()) + 1));
        headers.insert(type, at, line(type, next));
        chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(at), values()[next++]);
        break;
      }
      case 3:
        // erase needs an existing index, so a step that picks an empty chain does nothing.
        if (chain.empty()) break;
        {
          // Unlike insert, at ranges only over 0..size-1.
          auto at = static_cast<std::size_t>(pick(static_cast<int>(chain.size())));
          headers.erase(type, at);
          chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      case 4:
        headers.clear(type);
        chain.clear();
        break;
      // The model is assigned rather than appended to, so copyChain must replace this type's
      // chain. pick(3) can give zero, and copying an empty chain must then clear the target.
      case 5: {
        SipRawHeaderContainer other;
        std::vector<SipRawHeader> received;
        std::vector<std::string> copied;
        for (int n = pick(3); n > 0; --n) {
          received.push_back(line(type, next));
          copied.push_back(values()[next++]);
        }
        other.addReceived(std::move(received));
        headers.copyChain(type, other);
        chain = copied;
        break;
      }
    }
    expectSame(headers, model, "step " + std::to_string(step));
    // Stops at the first diverging step, so one error does not repeat through the remaining steps.
    if (HasFailure()) return;
  }
}

TEST(SipRawHeaderTest, ACopyHasItsOwnParsedHeadersAndAMoveLeavesTheSourceEmpty) {
  SipRawHeaderContainer original;
  // A parsed header, as opposed to the raw text line added under SIP_TO_HDR.
  auto parsed = makeSptr<SipRawValueHeader>(SIP_SUBJECT_HDR, Data("Subject"), Data("hi"));
  original.append(SIP_SUBJECT_HDR, SipRawHeader(SIP_SUBJECT_HDR, parsed));
  original.append(SIP_TO_HDR, line(SIP_TO_HDR, 1));
  SipRawHeaderContainer copy = original;
  ASSERT_EQ(copy.count(SIP_SUBJECT_HDR), 1u);
  // The pointers must differ while the encodings below match, which shows the copy duplicated the
  // parsed header.
  EXPECT_NE(copy.chain(SIP_SUBJECT_HDR)[0].header, parsed);  // duplicated, not shared
  EXPECT_EQ(copy.chain(SIP_SUBJECT_HDR)[0].header->encode(), parsed->encode());
  EXPECT_EQ(copy.chain(SIP_TO_HDR)[0].value, "v1");

  // After the move, every type in the source must report zero entries, not just the two that were
  // filled.
  SipRawHeaderContainer moved = std::move(original);
  EXPECT_EQ(moved.count(SIP_TO_HDR), 1u);
  for (int type = 0; type < kSipHeaderTypeCount; ++type) {
    EXPECT_EQ(original.count(static_cast<SipHeaderType>(type)), 0u) << type;
  }
  // The source stays usable and its new chains are its own.
  original.append(SIP_TO_HDR, line(SIP_TO_HDR, 2));
  // The new append goes only to the source; the moved container still holds v1 alone.
  EXPECT_EQ(original.chain(SIP_TO_HDR)[0].value, "v2");
  EXPECT_EQ(moved.chain(SIP_TO_HDR)[0].value, "v1");
}

// Raw headers point into text the container keeps: it outlives the text it was given, lives on
// in copies and moves, and text kept later leaves the earlier views as they were.
TEST(SipRawHeaderTest, KeptTextOutlivesItsSourceAndLivesOnInCopies) {
  SipRawHeaderContainer headers;
  // The text is longer than fifteen bytes, so common std::string implementations keep it on the
  // heap, and freeing it below exposes any view still pointing into it.
  auto received = std::make_unique<std::string>("Subject: a subject longer than fifteen bytes");
  std::string_view first = headers.keepText(*received);
  // Overwriting with 'x' before freeing means a view into the old buffer would read x's rather
  // than the expected value.
  received->assign(received->size(), 'x');
  received.reset();
  // substr(0, 7) is "Subject", and substr(9) skips the 7 name bytes plus ": ", leaving the value.
  headers.append(SIP_SUBJECT_HDR, SipRawHeader(first.substr(0, 7), first.substr(9), SIP_SUBJECT_HDR));
  // The temporary string dies at the end of this statement, so only the container's kept copy
  // remains.
  std::string_view second = headers.keepText(std::string("Subject: the second text, kept after the first"));
  headers.append(SIP_SUBJECT_HDR, SipRawHeader(second.substr(0, 7), second.substr(9), SIP_SUBJECT_HDR));

  // The text must survive a copy, then the original's reset, then a move out of the copy and the
  // copy's deletion.
  auto copy = std::make_unique<SipRawHeaderContainer>(headers);
  headers = SipRawHeaderContainer();
  SipRawHeaderContainer moved = std::move(*copy);
  copy.reset();
  auto chain = moved.chain(SIP_SUBJECT_HDR);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].receivedName, "Subject");
  EXPECT_EQ(chain[0].value, "a subject longer than fifteen bytes");
  EXPECT_EQ(chain[1].value, "the second text, kept after the first");
}

TEST(SipRawHeaderTest, ChainsCopiedFromAnotherContainerKeepItsText) {
  auto source = std::make_unique<SipRawHeaderContainer>();
  // The view comes from text kept by source, which is deleted before any of the reads below.
  std::string_view text = source->keepText(std::string("Call-ID: a-call-id-longer-than-fifteen@host"));
  source->append(SIP_CALL_ID_HDR, SipRawHeader(text.substr(0, 7), text.substr(9), SIP_CALL_ID_HDR));

  SipRawHeaderContainer target;
  // Three copies into one target must leave a single entry (checked below), so copyChain replaces
  // rather than appends.
  for (int again = 0; again < 3; ++again) target.copyChain(SIP_CALL_ID_HDR, *source);
  // Through a container in between, gone like the first before the last one is read.
  auto middle = std::make_unique<SipRawHeaderContainer>();
  // The kept text has to pass source → middle → last, with each earlier container freed before the
  // read.
  middle->copyChain(SIP_CALL_ID_HDR, *source);
  source.reset();
  SipRawHeaderContainer last;
  last.copyChain(SIP_CALL_ID_HDR, *middle);
  middle.reset();
  for (const SipRawHeaderContainer* each : {&target, &last}) {
    ASSERT_EQ(each->count(SIP_CALL_ID_HDR), 1u);
    EXPECT_EQ(each->chain(SIP_CALL_ID_HDR)[0].value, "a-call-id-longer-than-fifteen@host");
  }
}

}  // namespace
}  // namespace vx
