/*
 * Holds a message body as raw text and, on the first query, the parts parsed from it under the
 * Content-Type set by setDescription. A multipart body is split at its boundary's delimiter lines,
 * and each part's own Content-Type and Content-Disposition are read. The part's subtype then picks
 * its class from kPartKinds, and any other body becomes a single part. Until a part is added or
 * removed, or a parse yields parts, fromParts_ stays false and encoding returns the text
 * unchanged. After that the body is rebuilt from its parts, under a boundary that no part line can
 * be taken for.
 */
#include "sip/body/SipContentDataContainer.hpp"

#include <csignal>
#include <set>
#include <string_view>
#include <utility>

#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"
#include "sip/body/SipBodyLimits.hpp"
#include "sip/body/SipMSummary.hpp"
#include "sip/body/SipSdp.hpp"
#include "sip/body/SipTextContentData.hpp"
#include "sip/message/SipHeaderType.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {
namespace {

// The blanks allowed after a delimiter line.
constexpr std::string_view kPadding = " \t";
// Bytes that make a parameter value need quotes (RFC 2045 tspecials, blanks and controls).
constexpr std::string_view kNeedsQuotes = "()<>@,;:\\\"/[]?= \t";

// Adapts each part class's constructor to the single function-pointer type held in kPartKinds.
template <typename T>
Sptr<SipContentData> make(const Data& text) {
  return makeSptr<T>(text);
}

// The part classes by the subtype that chooses them (lower case); every other subtype is unknown.
struct PartKind {
  std::string_view subtype;
  Sptr<SipContentData> (*make)(const Data& text);
};
constexpr PartKind kPartKinds[] = {
    {"sdp", &make<SipSdp>},
    {"isup", &make<SipIsup>},
    {"osp", &make<SipOsp>},
    {"sipfrag", &make<SipFrag>},
    {"xpidf+xml", &make<SipPidf>},
    {"simple-message-summary", &make<SipMSummary>},
};

// When Assert returns true, SIGTRAP is raised here, in the caller's frame.
void reportMisuse(int line, const char* what) {
  if (Assert(__FILE_NAME__, line, what)) std::raise(SIGTRAP);
}

// A line without its CR and the blanks RFC 2046 lets pad a delimiter line.
std::string_view delimiterForm(std::string_view line) {
  // For example, "--b \t\r" gives "--b", and a line of only blanks gives an empty view.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t end = line.find_last_not_of(kPadding);
  return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

// RFC 2046 lets no boundary end in a blank, and a line end or NUL would cut the header it is
// written in; such a boundary could never be read back.
bool isUsableBoundary(std::string_view boundary) {
  // The explicit length 3 is needed so that the NUL byte is part of the set searched.
  return !boundary.empty() && boundary.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos &&
         kPadding.find(boundary.back()) == std::string_view::npos;
}

enum class Delimiter { kNone, kNext, kClose };

Delimiter delimiterOf(std::string_view line, std::string_view delimiter) {
  line = delimiterForm(line);
  // With delimiter "--b", the line "--b" gives kNext, "--b--" gives kClose, and "--bx" or "--b-"
  // give kNone.
  if (line.substr(0, delimiter.size()) != delimiter) return Delimiter::kNone;
  std::string_view after = line.substr(delimiter.size());
  if (after.empty()) return Delimiter::kNext;
  return after == "--" ? Delimiter::kClose : Delimiter::kNone;
}

// Takes the next line, without its LF, off the front; false when the text is used up.
bool nextLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  // A last line without an LF is taken whole. Text ending in LF yields no trailing empty line,
  // because text is then empty.
  std::size_t lf = text.find('\n');
  line = text.substr(0, lf);
  text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  return true;
}

// The line end before a delimiter line belongs to the delimiter, not to the part.
std::string_view withoutLineEnd(std::string_view text) {
  // Strips at most one LF, then at most one CR: "x\r\n" gives "x", while "x\n\n" gives "x\n".
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// A boundary whose delimiter is no line of any part, so no part ends early when read back:
// the one the body has, else the first free numbered one.
Data chooseBoundary(const Data& current, const std::vector<Data>& bodies) {
  // Collects every part line, in delimiter form, that starts with "--", because only such lines
  // can match a delimiter.
  std::set<std::string_view> dashLines;
  for (const Data& body : bodies) {
    std::string_view rest = body.view();
    std::string_view line;
    while (nextLine(rest, line)) {
      line = delimiterForm(line);
      if (line.substr(0, 2) == "--") dashLines.insert(line);
    }
  }
  auto isFree = [&](const Data& boundary) {
    Data delimiter = Data("--") + boundary;
    // Boundary b is taken only when neither "--b" nor "--b--" appears as a line, since each of
    // these would end a part when read back.
    return !dashLines.count(delimiter.view()) && !dashLines.count((delimiter + "--").view());
  };
  // The body's own boundary is kept when it is usable and free. Otherwise numbered candidates are
  // tried from 1 upward. The loop ends, because the collected lines are finite.
  if (isUsableBoundary(current.view()) && isFree(current)) return current;
  for (int n = 1;; ++n) {
    Data candidate = Data(std::string(kBoundaryPrefix)) + Data(n);
    if (isFree(candidate)) return candidate;
  }
}

}  // namespace

// Delegates to assignment once the members are default-constructed.
SipContentDataContainer::SipContentDataContainer(const SipContentDataContainer& other) { *this = other; }

SipContentDataContainer& SipContentDataContainer::operator=(const SipContentDataContainer& other) {
  // Without this check, parts_.clear() would empty the very list that the loop below copies from.
  if (this == &other) return *this;
  text_ = other.text_;
  type_ = other.type_ ? makeSptr<SipContentType>(*other.type_) : nullptr;
  disposition_ = other.disposition_ ? makeSptr<SipContentDisposition>(*other.disposition_) : nullptr;
  parts_.clear();
  // duplicate gives the copy its own parts, so changing one container's parts leaves the other's
  // alone.
  for (const auto& part : other.parts_) parts_.push_back(part->duplicate());
  boundary_ = other.boundary_;
  parsed_ = other.parsed_;
  fromParts_ = other.fromParts_;
  return *this;
}

// Everything derived from the old text is dropped, and the next query parses the new text under
// the current type_.
void SipContentDataContainer::setBody(Data&& text) {
  text_ = std::move(text);
  parts_.clear();
  boundary_.clear();
  parsed_ = false;
  fromParts_ = false;
}

void SipContentDataContainer::setDescription(const Sptr<SipContentType>& type,
                                             const Sptr<SipContentDisposition>& disposition) {
  type_ = type ? makeSptr<SipContentType>(*type) : nullptr;
  disposition_ = disposition ? makeSptr<SipContentDisposition>(*disposition) : nullptr;
}

int SipContentDataContainer::getNumParts() {
  if (!parsed_) parse();
  return static_cast<int>(parts_.size());
}

Sptr<SipContentData> SipContentDataContainer::getPart(int index) {
  if (!parsed_) parse();
  // Any negative index means the last part. With no parts it becomes -1 and null is returned.
  if (index < 0) index = static_cast<int>(parts_.size()) - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= parts_.size()) return nullptr;
  return parts_[static_cast<std::size_t>(index)];
}

void SipContentDataContainer::addPart(const Sptr<SipContentData>& part, int index) {
  if (!parsed_) parse();
  // Index -1 or index == size appends. A null part, an index below -1 or an index beyond size is
  // reported and nothing changes.
  if (!part || index < -1 || index > static_cast<int>(parts_.size())) {
    reportMisuse(__LINE__, "index to insert part not within scope");
    return;
  }
  parts_.insert(index == -1 ? parts_.end() : parts_.begin() + index, part);
  fromParts_ = true;
  // A boundary is assigned only when a second part arrives and none is known. A parsed multipart
  // body keeps the boundary it came with.
  if (parts_.size() == 2 && boundary_.empty()) boundary_ = Data(std::string(kBoundaryPrefix)) + Data(1);
}

void SipContentDataContainer::removePart(int index) {
  if (!parsed_) parse();
  if (index < 0 || static_cast<std::size_t>(index) >= parts_.size()) {
    reportMisuse(__LINE__, "index to remove part not within scope");
    return;
  }
  parts_.erase(parts_.begin() + index);
  fromParts_ = true;
}

// Marks the body parsed, so text_ is not parsed again. With fromParts_ set and no parts, encoding
// yields empty text.
void SipContentDataContainer::removeAllParts() {
  parts_.clear();
  parsed_ = true;
  fromParts_ = true;
}

void SipContentDataContainer::parse() {
  // Set first, so that a parse that fails is not retried on every query.
  parsed_ = true;
  if (!type_) {
    Log(kSipLogChannel, LOG_TRACE, "failed to parse MIME data when asked to");
    return;
  }
  if (type_->getType() == "multipart") {
    boundary_ = type_->getBoundary();
    // An unusable boundary yields no parts, and fromParts_ keeps its current value.
    if (!isUsableBoundary(boundary_.view())) {
      Log(kSipLogChannel, LOG_TRACE, "failed to parse MIME data when asked to");
      boundary_.clear();
      return;
    }
    splitMultipart();
  } else {
    addPartFromText(text_, type_, disposition_);
  }
  // A body that yields no part is still written as it came.
  fromParts_ = !parts_.empty();
}

void SipContentDataContainer::splitMultipart() {
  Data delimiter = Data("--") + boundary_;
  std::string_view text = text_.view();
  std::string_view rest = text;
  std::string_view line;
  // The first line must be a plain delimiter, so any text before it makes the body yield no parts.
  if (!nextLine(rest, line) || delimiterOf(line, delimiter.view()) != Delimiter::kNext) {
    Log(kSipLogChannel, LOG_TRACE, "multipart body does not begin with its boundary");
    return;
  }
  std::string_view part = rest;
  while (!rest.empty()) {
    // The offset of the line about to be taken, which is where the part before it ends.
    std::size_t lineStart = text.size() - rest.size();
    nextLine(rest, line);
    Delimiter kind = delimiterOf(line, delimiter.view());
    if (kind == Delimiter::kNone) continue;
    // At the cap, the part this delimiter would end is dropped, and so is everything after it.
    if (parts_.size() == kMaxBodyParts) {
      Log(kSipLogChannel, LOG_WARNING, "multipart body holds more than %zu parts: the rest are dropped",
          kMaxBodyParts);
      return;
    }
    std::size_t partStart = text.size() - part.size();
    // The part spans from just after the previous delimiter line to the start of this one, without
    // the line end that belongs to the delimiter.
    readPart(withoutLineEnd(text.substr(partStart, lineStart - partStart)));
    // Text after the close delimiter is ignored.
    if (kind == Delimiter::kClose) return;
    part = rest;
  }
  // Our older writers closed with a plain delimiter line; text after it is a part cut short.
  if (part.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    Log(kSipLogChannel, LOG_WARNING, "multipart body ends without its close delimiter: the last part is dropped");
  }
}

void SipContentDataContainer::readPart(std::string_view text) {
  Sptr<SipContentType> type;
  Sptr<SipContentDisposition> disposition;
  for (;;) {
    bool noLine = false;
    // Headers are read up to the first empty line, and the text left after them becomes the part's
    // content.
    std::string_view line = cut::takeLine(text, noLine);
    if (noLine || line.empty()) break;
    bool unsplittable = false;
    std::string_view name = cut::splitAtAnyOf(line, ": \t", unsplittable);
    // A line with no name separator is skipped.
    if (unsplittable) continue;
    Data lower(name);
    lower.toLower();
    // A part's length is that of its text; other headers say nothing the engine uses.
    SipHeaderType headerType = headerTypeFromName(lower.view());
    // A repeated header replaces the earlier one.
    if (headerType == SIP_CONTENT_TYPE_HDR) type = makeSptr<SipContentType>(Data(line));
    if (headerType == SIP_CONTENT_DISPOSITION_HDR) disposition = makeSptr<SipContentDisposition>(Data(line));
  }
  addPartFromText(Data(text), type, disposition);
}

void SipContentDataContainer::addPartFromText(const Data& text, const Sptr<SipContentType>& type,
                                              const Sptr<SipContentDisposition>& disposition) {
  std::string_view subtype = type ? type->getSubType().view() : std::string_view();
  Sptr<SipContentData> part;
  for (const PartKind& kind : kPartKinds) {
    // The loop has no break, so the last matching kind wins. A null type gives an empty subtype,
    // which matches no kind.
    if (subtype == kind.subtype) part = kind.make(text);
  }
  if (!part) {
    // An empty part of unknown kind is dropped, while a known class is kept even when empty.
    if (text.empty()) return;
    part = makeSptr<SipUnknownContentData>(text);
  }
  // setContentType copies the type and stamps a known class's media type onto it.
  part->setContentType(type);
  part->setContentDisposition(disposition);
  parts_.push_back(part);
}

SipContentDataContainer::Encoding SipContentDataContainer::encodeWithHeaders() const {
  Encoding out;
  // The text is returned unchanged, with contentType and disposition left null.
  if (!fromParts_) {
    out.text = text_;
    return out;
  }
  out.fromParts = true;
  // A single part is written bare with its own headers, with no multipart wrapper and without the
  // container's disposition_.
  if (parts_.size() == 1) {
    out.text = parts_.front()->encode();
    out.contentType = parts_.front()->getContentType();
    out.disposition = parts_.front()->getContentDisposition();
  } else if (parts_.size() > 1) {
    out.text = encodeMultipart(out.contentType);
    out.disposition = disposition_;
  }
  return out;
}

Data SipContentDataContainer::encodeMultipart(Sptr<SipContentType>& contentType) const {
  std::vector<Data> bodies;
  bodies.reserve(parts_.size());
  std::size_t size = 0;
  for (const auto& part : parts_) {
    bodies.push_back(part->encode());
    // Allows 128 bytes per part for the delimiter and headers. This only sizes the reservation.
    size += bodies.back().length() + 128;
  }
  Data boundary = chooseBoundary(boundary_, bodies);
  Data out;
  out.reserve(size);
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    // Each part is written as "--B\r\n", then its headers, then "\r\n", the part text and "\r\n".
    // The close line follows the loop.
    out.append("--").append(boundary.view()).append("\r\n");
    if (const auto& type = parts_[i]->getContentType()) out += type->encode();
    if (const auto& disposition = parts_[i]->getContentDisposition()) out += disposition->encode();
    out.append("\r\n").append(bodies[i].view()).append("\r\n");
  }
  out.append("--").append(boundary.view()).append("--\r\n");
  // The rebuilt body is always labelled multipart/mixed, whatever subtype it was parsed under.
  contentType = makeSptr<SipContentType>(Data("multipart"), Data("mixed"));
  // For example, "unique-boundary-1" holds no tspecial or blank, so it is written unquoted.
  bool quoted = boundary.view().find_first_of(kNeedsQuotes) != std::string_view::npos;
  contentType->setParam("boundary", boundary.view(), quoted);
  return out;
}

}  // namespace vx
