/*
 * Chooses the URL class for a text by its scheme, and gives the ordering across kinds and the
 * comparisons of optional users. decode trims the text and reads the scheme before the first
 * colon, then tries kSchemes in order. sip and sips are parsed by SipUrl::decode, the other kinds
 * take the whole text in their constructor, and anything else becomes an UnknownUrl.
 */
#include "sip/url/BaseUrl.hpp"

#include "runtime/log/Log.hpp"
#include "sip/url/ImpBaseUrl.hpp"
#include "sip/url/SipUrl.hpp"
#include "sip/url/TelUrl.hpp"
#include "sip/url/UnknownUrl.hpp"

namespace vx {
namespace {

// One row per scheme: the name, compared case-insensitively, and the function that builds the URL
// from the whole trimmed text, scheme included.
struct SchemeKind {
  const char* scheme;
  Sptr<BaseUrl> (*make)(std::string_view text);
};

Sptr<BaseUrl> makeSipUrl(std::string_view text) {
  auto url = makeSptr<SipUrl>();
  url->decode(text);
  return url;
}

// Schemes tried in this order, ignoring case.
constexpr SchemeKind kSchemes[] = {
    {"sip", makeSipUrl},
    {"sips", makeSipUrl},
    {"tel", [](std::string_view t) -> Sptr<BaseUrl> { return makeSptr<TelUrl>(Data(t)); }},
    {"im", [](std::string_view t) -> Sptr<BaseUrl> { return makeSptr<ImUrl>(Data(t)); }},
    {"pres", [](std::string_view t) -> Sptr<BaseUrl> { return makeSptr<PresUrl>(Data(t)); }},
};

}  // namespace

Sptr<BaseUrl> BaseUrl::decode(std::string_view text) {
  std::string_view body = cut::trimBlanks(text);
  std::size_t colon = body.find(':');
  // A colon at position 0 means an empty scheme, which is treated like a missing colon.
  if (colon == std::string_view::npos || colon == 0) {
    Log(kSipLogChannel, LOG_TRACE, "parse failed: could not find ':' separating URL type from body");
    Log(kSipLogChannel, LOG_TRACE, "bad data in BaseUrl::decode: <%.*s>", static_cast<int>(body.size()), body.data());
    return makeSptr<UnknownUrl>(Data(body));
  }
  std::string_view scheme = body.substr(0, colon);
  for (const SchemeKind& kind : kSchemes) {
    if (Data::equalsNoCase(scheme, kind.scheme)) return kind.make(body);
  }
  Log(kSipLogChannel, LOG_TRACE, "parse failed: scheme not SIP, SIPS or TEL");
  return makeSptr<UnknownUrl>(Data(body));
}

bool BaseUrl::isLessThan(const Sptr<BaseUrl>& other) const {
  if (!other) return false;
  // Different kinds order by their UrlType value, so any SIP_URL (0) sorts before any TEL_URL (1).
  if (getType() != other->getType()) return getType() < other->getType();
  return isLessThanSameKind(*other);
}

bool userEqual(const Sptr<BaseUser>& a, const Sptr<BaseUser>& b) {
  if (!a || !b) return !a && !b;
  return a->areEqual(*b);
}

bool userLess(const Sptr<BaseUser>& a, const Sptr<BaseUser>& b) {
  // Null sorts first: (null, x) is true, while (x, null) and (null, null) are false.
  if (!a || !b) return !a && b;
  return a->isLessThan(*b);
}

}  // namespace vx
