#include "sip/message/SipMsg.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <csignal>
#include <iterator>
#include <string>
#include <utility>

#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"
#include "sip/header/SipContentType.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {
namespace {

constexpr std::string_view kLeadingNoise = " \t\r\n";
constexpr std::string_view kNameDelimiters = ": \t";
constexpr std::string_view kTokenDelimiters = " \t";
constexpr std::size_t kLineOverhead = 4;  // ": " and CRLF
// Room for the header values of a usual message when they are gathered; a longer one grows.
constexpr std::size_t kUsualHeaderValues = 16;
// A Content-Length past this many digits cannot describe a message inside the limits.
constexpr std::size_t kMaxLengthDigits = 18;

void reportMisuse(int line, const char* what) {
  if (Assert(__FILE_NAME__, line, what)) std::raise(SIGTRAP);
}

// Where the header section ends: the index just after the LF that ends the last header line
// (an empty line, LF or CRLF, follows it), and the length of that empty line. On the way it
// sees whether a line end before there is followed by a blank or tab, which folds the line.
std::size_t findHeaderEnd(std::string_view s, std::size_t& separatorLength, bool& folded) {
  folded = false;
  for (std::size_t lf = s.find('\n'); lf != std::string_view::npos; lf = s.find('\n', lf + 1)) {
    std::size_t next = lf + 1;
    if (next < s.size() && s[next] == '\n') {
      separatorLength = 1;
      return next;
    }
    if (next + 1 < s.size() && s[next] == '\r' && s[next + 1] == '\n') {
      separatorLength = 2;
      return next;
    }
    if (next < s.size() && (s[next] == ' ' || s[next] == '\t')) folded = true;
  }
  return std::string_view::npos;
}

// A Content-Length value of digits only (blanks and tabs around them allowed).
bool readContentLength(std::string_view text, std::size_t& length) {
  std::size_t first = text.find_first_not_of(" \t");
  std::size_t last = text.find_last_not_of(" \t");
  if (first == std::string_view::npos) return false;
  std::string_view digits = text.substr(first, last - first + 1);
  if (digits.size() > kMaxLengthDigits) return false;
  length = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// A plain loop over the few bytes it looks at: this runs on every header section.
std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// An element of a list becomes a header of its own, so it is trimmed the way its own line
// would be read back: blanks at both ends, and the colons and tabs a value cannot start with.
std::string_view asOwnValue(std::string_view element) {
  element = cut::trimBlanks(element);
  while (!element.empty() && kNameDelimiters.find(element.front()) != std::string_view::npos) element.remove_prefix(1);
  return element;
}

// Parses a received header on first read; the raw text stays for encoding.
void parse(const SipRawHeader& raw) {
  if (raw.header) return;
  std::string_view name = raw.type == SIP_UNKNOWN_HDR ? raw.receivedName : headerInfo(raw.type).wireName;
  raw.header = makeSipHeader(raw.type, name, raw.value);
}

bool writesParsed(const SipRawHeader& raw) { return raw.writeParsed && raw.header; }

// Whether an element of a list, read back, would take in a comma written after it: it holds a
// comma of its own or leaves a quote or bracket open.
bool leavesOpen(std::string_view element) {
  bool leftOpen = false;
  return cut::findOutside(element, ",", true, true, leftOpen) != std::string_view::npos || leftOpen;
}

// The bit of a type's place in writing order; every place fits in one word.
static_assert(kSipHeaderTypeCount <= 64);
std::uint64_t rankBit(SipHeaderType type) { return std::uint64_t{1} << headerEncodeRank(type); }

// "Name: " of every type, made once: a line is then written in three pieces instead of four.
std::string_view lineOpening(SipHeaderType type) {
  static const std::array<std::string, kSipHeaderTypeCount> starts = [] {
    std::array<std::string, kSipHeaderTypeCount> made;
    for (int each = 0; each < kSipHeaderTypeCount; ++each) {
      made[each] = std::string(headerInfo(static_cast<SipHeaderType>(each)).wireName) + ": ";
    }
    return made;
  }();
  return starts[type];
}

}  // namespace

SipMsg::SipMsg(const SipMsg& other)
    : transportAddress_(other.transportAddress_),
      headers_(other.lockedHeaders()),
      body_(other.body_),
      accountIndex_(other.accountIndex_),
      locallyGenerated_(other.locallyGenerated_) {}

SipRawHeaderContainer SipMsg::lockedHeaders() const {
  std::lock_guard guard(parseLock_);
  return headers_;
}

Sptr<SipMsg> SipMsg::decode(const Data& text, const SipMsgLimits& limits) {
  if (text.length() > limits.maxMessageBytes) {
    Log(kSipLogChannel, LOG_WARNING, "message of %zu bytes refused: the limit is %zu", text.length(),
        limits.maxMessageBytes);
    return nullptr;
  }
  std::string_view s = text.view();
  std::size_t start = s.find_first_not_of(kLeadingNoise);
  if (start == std::string_view::npos) return nullptr;
  s.remove_prefix(start);

  // Only the header section is unfolded: a body is data, and a blank at the start of a body
  // line is part of it. Without any fold the section is read in place, copied nowhere.
  std::size_t separatorLength = 0;
  bool folded = false;
  std::size_t headerEnd = findHeaderEnd(s, separatorLength, folded);
  bool sectionEnded = headerEnd != std::string_view::npos;
  std::string_view head = s.substr(0, sectionEnded ? headerEnd : s.size());
  Data unfolded;
  if (folded) {
    unfolded = Data(head);
    unfolded.unfoldLines();
    head = unfolded.view();
  }
  if (!sectionEnded) head = trimTrailingBlanks(head);

  bool noLine = false;
  std::string_view startLine = cut::takeLine(head, noLine);
  if (noLine) return nullptr;

  std::string_view rest = startLine;
  char matched = 0;
  std::string_view first = cut::splitAtFirstOf(rest, kTokenDelimiters, matched);
  SipMethodType type = methodFromText(first);
  Sptr<SipMsg> msg;
  if (type == SIP_STATUS) {
    msg = makeSptr<StatusMsg>();
  } else {
    cut::splitAtFirstOf(rest, kTokenDelimiters, matched);
    if (!matched) {
      Log(kSipLogChannel, LOG_TRACE, "Could not split off protocol/version");
      return nullptr;
    }
    std::string_view protocol = cut::splitAtFirstOf(rest, "/", matched);
    if (!matched) {
      Log(kSipLogChannel, LOG_TRACE, "Could not find protocol version");
      return nullptr;
    }
    if (!Data::equalsNoCase(protocol, "sip")) {
      Log(kSipLogChannel, LOG_TRACE, "protocol is not SIP");
      return nullptr;
    }
    msg = SipCommand::makeEmpty(type);
  }
  msg->decodeStartLine(startLine);
  std::string_view afterHeaders = sectionEnded ? s.substr(headerEnd) : std::string_view();
  if (!msg->decodeHeaders(head, separatorLength, afterHeaders, limits)) return nullptr;
  return msg;
}

bool SipMsg::decodeHeaders(std::string_view headerText, std::size_t separatorLength, std::string_view afterHeaders,
                           const SipMsgLimits& limits) {
  headerText = headers_.keepText(headerText);
  // Gathered in arrival order, then handed to the container at once to be grouped by type.
  std::vector<SipRawHeader> received;
  received.reserve(kUsualHeaderValues);
  bool bodyFollowsSeparator = true;
  for (;;) {
    bool noLine = false;
    std::string_view value = cut::takeLine(headerText, noLine);
    if (noLine) break;
    bool unsplittable = value.empty();
    std::string_view name;
    if (!unsplittable) name = cut::splitAtAnyOf(value, kNameDelimiters, unsplittable);
    if (unsplittable) {
      // The header section ends here; everything after this line is taken as the body.
      Log(kSipLogChannel, LOG_WARNING, "header line without a name ends the header section");
      bodyFollowsSeparator = false;
      break;
    }
    if (!addRawHeaders(name, value, received, limits)) return false;
  }
  headers_.addReceived(std::move(received));
  std::string_view tail = afterHeaders.substr(bodyFollowsSeparator ? separatorLength : 0);
  Data body(headerText);
  body.append(tail);
  body_.setBody(cutToContentLength(std::move(body)));
  return true;
}

bool SipMsg::addRawHeaders(std::string_view name, std::string_view value, std::vector<SipRawHeader>& received,
                           const SipMsgLimits& limits) {
  SipHeaderType type = headerTypeFromName(name);
  const SipHeaderInfo* info = &headerInfo(type);
  if (!info->receivable) {
    type = SIP_UNKNOWN_HDR;
    info = &headerInfo(type);
  }
  auto push = [&](std::string_view element) {
    if (received.size() >= limits.maxHeaderValues) {
      Log(kSipLogChannel, LOG_WARNING, "message refused: more than %zu header values", limits.maxHeaderValues);
      return false;
    }
    received.emplace_back(name, element, type);
    return true;
  };
  if (!info->splitAtCommas) return push(value);

  // Every element is trimmed, the first too: lines of one type may be joined on encoding, and
  // an element must read back the same wherever it stands.
  bool last = false;
  std::string_view element = cut::splitAtAnyOfOutside(value, ",", true, true, last);
  if (last) return push(asOwnValue(value));
  if (!push(asOwnValue(element))) return false;
  while (!last) {
    element = cut::splitAtAnyOfOutside(value, ",", true, true, last);
    if (last) element = value;
    if (!push(asOwnValue(element))) return false;
  }
  return true;
}

Data SipMsg::cutToContentLength(Data body) const {
  SipRawHeaderContainer::Chain chain = headers_.chain(SIP_CONTENT_LENGTH_HDR);
  std::size_t declared = 0;
  if (chain.empty() || !readContentLength(chain.front().value, declared)) return body;
  if (declared < body.length()) {
    // Bytes past the declared length are not part of this message.
    return body.substring(0, static_cast<long>(declared));
  }
  if (declared > body.length()) {
    Log(kSipLogChannel, LOG_WARNING, "body of %zu bytes is shorter than its Content-Length %zu", body.length(),
        declared);
  }
  return body;
}

template <typename H>
Sptr<H> SipMsg::copyOfFirst() const {
  // A header that encoding leaves out is passed over, so the message reads the same once written.
  for (const SipRawHeader& raw : headers_.chain(H::kType)) {
    if (writesParsed(raw) ? raw.header->encode().empty() : raw.value.empty()) continue;
    if (auto typed = Sptr<H>::cast(raw.header)) return makeSptr<H>(*typed);
    if (auto value = Sptr<SipRawValueHeader>::cast(raw.header)) return makeSptr<H>(value->getValue());
    return makeSptr<H>(raw.value);
  }
  return nullptr;
}

SipContentDataContainer& SipMsg::getContentData() {
  if (!body_.isParsed()) {
    // A message without Content-Type still describes its body: as one of unknown type.
    std::lock_guard guard(parseLock_);
    Sptr<SipContentType> type = copyOfFirst<SipContentType>();
    body_.setDescription(type ? type : makeSptr<SipContentType>(), copyOfFirst<SipContentDisposition>());
  }
  return body_;
}

Data SipMsg::encode() const {
  // A body written as received is not copied on the way out.
  SipContentDataContainer::Encoding body;
  if (body_.isFromParts()) body = body_.encodeWithHeaders();
  const Data& bodyText = body.fromParts ? body.text : body_.getBodyText();
  std::size_t estimate = bodyText.length() + 64;
  // Bit i stands for the i-th type in writing order: one pass over the headers notes the types
  // in use, and the writing pass below visits only those.
  std::uint64_t toWrite = rankBit(SIP_CONTENT_LENGTH_HDR);
  if (body.fromParts) toWrite |= rankBit(SIP_CONTENT_TYPE_HDR) | rankBit(SIP_CONTENT_DISPOSITION_HDR);
  for (const SipRawHeader& raw : headers_.all()) {
    toWrite |= rankBit(raw.type);
    estimate += raw.receivedName.size() + raw.value.size() + kLineOverhead;
  }
  Data out;
  out.reserve(estimate);
  out += encodeStartLine();

  const SipHeaderType* order = headerEncodeOrder();
  for (; toWrite != 0; toWrite &= toWrite - 1) {
    SipHeaderType type = order[std::countr_zero(toWrite)];
    SipRawHeaderContainer::Chain chain = headers_.chain(type);
    const SipHeaderInfo& info = headerInfo(type);
    if (type == SIP_CONTENT_LENGTH_HDR) {
      // Always the length of the body written below, whatever was received or set.
      char digits[24];
      std::size_t used = static_cast<std::size_t>(std::to_chars(digits, std::end(digits), bodyText.length()).ptr - digits);
      out.append(lineOpening(type)).append(std::string_view(digits, used)).append("\r\n");
      continue;
    }
    if (body.fromParts && (type == SIP_CONTENT_TYPE_HDR || type == SIP_CONTENT_DISPOSITION_HDR)) {
      Sptr<SipHeader> written = type == SIP_CONTENT_TYPE_HDR ? Sptr<SipHeader>(body.contentType)
                                                             : Sptr<SipHeader>(body.disposition);
      if (written) out += written->encode();
      continue;
    }
    if (info.combinedLine) {
      std::size_t lineStart = out.length();
      out.append(lineOpening(type));
      bool first = true;
      bool leftOpen = false;
      for (std::size_t i = 0; i < chain.size(); ++i) {
        const SipRawHeader& raw = chain[i];
        Data parsed = writesParsed(raw) ? raw.header->encode() : Data();
        std::string_view contribution = writesParsed(raw) ? parsed.view() : raw.value;
        if (contribution.empty()) continue;
        if (first) {
          first = false;
        } else if (leftOpen) {
          // The element before left a quote or bracket open and would swallow this one when
          // read back: this one starts a new line.
          out.append("\r\n").append(lineOpening(type));
        } else {
          out.append(",");
        }
        out.append(contribution);
        // Only an element with another after it can swallow one.
        leftOpen = i + 1 < chain.size() && leavesOpen(contribution);
      }
      if (first && !info.emptyLineLegal) {
        out = out.substring(0, static_cast<long>(lineStart));
        continue;
      }
      out.append("\r\n");
      continue;
    }
    for (const SipRawHeader& raw : chain) {
      if (writesParsed(raw)) {
        out += raw.header->encode();
      } else if (!raw.value.empty()) {
        if (type == SIP_UNKNOWN_HDR) {
          out.append(raw.receivedName).append(": ");
        } else {
          out.append(lineOpening(type));
        }
        out.append(raw.value).append("\r\n");
      }
    }
  }
  out.append("\r\n");
  out += bodyText;
  return out;
}

SipRawHeaderContainer::Chain SipMsg::getRawHeaders(SipHeaderType type) const {
  return headers_.chain(isValidHeaderType(type) ? type : SIP_UNKNOWN_HDR);
}

bool SipMsg::checkIndex(SipHeaderType type, int index, std::size_t size, const char* what) const {
  if (isValidHeaderType(type) && index >= 0 && static_cast<std::size_t>(index) < size) return true;
  reportMisuse(__LINE__, what);
  return false;
}

Sptr<SipHeader> SipMsg::getHeader(SipHeaderType type, int index) {
  if (!isValidHeaderType(type) || static_cast<std::size_t>(index < 0 ? 0 : index) >= kMaxHeaderValues) {
    reportMisuse(__LINE__, "header index not within scope");
    return makeSptr<SipRawValueHeader>(SIP_UNKNOWN_HDR, Data(), Data());
  }
  const SipHeaderInfo& info = headerInfo(type);
  std::size_t count = headers_.count(type);
  if (index < 0) index = count == 0 ? 0 : static_cast<int>(count) - 1;
  while (headers_.count(type) <= static_cast<std::size_t>(index)) {
    headers_.append(type, SipRawHeader(type, makeSipHeader(type, info.wireName, {})));
  }
  SipRawHeader& raw = headers_.at(type, static_cast<std::size_t>(index));
  {
    std::lock_guard guard(parseLock_);
    parse(raw);
  }
  // The caller may change it, so from now on it is written from its fields.
  raw.writeParsed = true;
  return raw.header;
}

const Sptr<SipHeader>* SipMsg::readHeader(SipHeaderType type, int index) const {
  if (!isValidHeaderType(type)) return nullptr;
  SipRawHeaderContainer::Chain chain = headers_.chain(type);
  if (index < 0) index = static_cast<int>(chain.size()) - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= chain.size()) return nullptr;
  const SipRawHeader& raw = chain[static_cast<std::size_t>(index)];
  std::lock_guard guard(parseLock_);
  parse(raw);
  return &raw.header;
}

void SipMsg::replaceParsedHeader(SipHeaderType type, int index, const Sptr<SipHeader>& header) {
  if (!isValidHeaderType(type)) return;
  std::size_t count = headers_.count(type);
  if (index < 0) index = static_cast<int>(count) - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= count) return;
  SipRawHeader& raw = headers_.at(type, static_cast<std::size_t>(index));
  raw.header = header;
  raw.writeParsed = true;
}

void SipMsg::setHeader(SipHeaderType type, int index, const Sptr<SipHeader>& header) {
  if (!header || !checkIndex(type, index, getNumHeaders(type), "index to insert item not within scope")) return;
  headers_.at(type, static_cast<std::size_t>(index)) = SipRawHeader(type, header);
}

void SipMsg::insertHeader(SipHeaderType type, int index, const Sptr<SipHeader>& header) {
  if (!header || !checkIndex(type, index, getNumHeaders(type) + 1, "index to insert item not within scope")) return;
  headers_.insert(type, static_cast<std::size_t>(index), SipRawHeader(type, header));
}

void SipMsg::appendHeader(SipHeaderType type, const Sptr<SipHeader>& header) {
  insertHeader(type, getNumHeaders(type), header);
}

void SipMsg::removeHeader(SipHeaderType type, int index) {
  if (!checkIndex(type, index, getNumHeaders(type), "index to remove item not within scope")) return;
  headers_.erase(type, static_cast<std::size_t>(index));
}

void SipMsg::copyHeaders(SipHeaderType type, const SipMsg& from) {
  if (!isValidHeaderType(type) || &from == this) return;
  std::lock_guard guard(from.parseLock_);
  headers_.copyChain(type, from.headers_);
}

void SipMsg::removeAllHeaders(SipHeaderType type) {
  if (isValidHeaderType(type)) headers_.clear(type);
}

}  // namespace vx
