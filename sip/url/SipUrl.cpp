#include "sip/url/SipUrl.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <tuple>

#include "runtime/log/Log.hpp"
#include "sip/url/SipTelSubscriberUser.hpp"

namespace vx {
namespace {

Data lowered(const Data& d) {
  Data copy = d;
  copy.toLower();
  return copy;
}

void appendParam(Data& out, const char* name, const Data& value) {
  if (value.empty()) return;
  out.append(";").append(name).append("=").append(value.view());
}

}  // namespace

SipUrl::SipUrl(const Data& text) { decode(text); }

SipUrl::SipUrl(const std::string& text) {
  if (!decode(Data(text))) throw SipUrlParserException("SipUrl: " + text);
}

namespace {

// Whether a ";" parameter of the text is named as a parameter of the URL itself.
bool namesUrlParameter(std::string_view userInfo) {
  static constexpr std::string_view kUrlNames[] = {"user", "transport", "ttl", "maddr", "method", "lr"};
  std::size_t start = userInfo.find(';');
  while (start != std::string_view::npos) {
    std::size_t end = userInfo.find(';', start + 1);
    std::string_view param = userInfo.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    std::string_view name = cut::trimBlanks(param.substr(0, param.find('=')));
    for (std::string_view known : kUrlNames) {
      if (name == known) return true;
    }
    start = end;
  }
  return false;
}

// Whether every character may stand in a user part or password (RFC 3261 25.1): anything else
// before the "@" means the "@" is not the end of a user part.
bool isUserInfoText(std::string_view userInfo) {
  return std::all_of(userInfo.begin(), userInfo.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_.!~*'()%&=+$,;?/:").find(c) != std::string_view::npos;
  });
}

// The user part and password before the "@" of what follows the scheme, if the text has one.
// The "@" is found first: a user part may carry ";" parameters and a ":" password of its own.
// A password holds no ";", so an "@" after "host:port;" belongs to a parameter, not a user;
// so does one after a parameter only a URL has (";lr", ";transport=" ...), which a user part
// written back after the host would turn into the URL's own.
std::optional<std::string_view> userInfoOf(std::string_view afterScheme) {
  const std::size_t at = afterScheme.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view userInfo = afterScheme.substr(0, at);
  const std::size_t passwordAt = userInfo.find(':');
  const bool passwordHoldsSemicolon =
      passwordAt != std::string_view::npos && userInfo.find(';', passwordAt) != std::string_view::npos;
  if (passwordHoldsSemicolon || !isUserInfoText(userInfo) || namesUrlParameter(userInfo.substr(0, passwordAt)))
    return std::nullopt;
  return userInfo;
}

// A URL with no user part whose parameters hold an "@" may read back as one once written (an
// empty port, which is not written, was what kept it apart): there the "@" is written escaped.
void escapeAtSignsReadAsUser(Data& out, std::size_t afterScheme, std::size_t paramsAt) {
  if (!userInfoOf(out.view().substr(afterScheme))) return;
  std::string text = out.str();
  for (std::size_t at = text.find('@', paramsAt); at != std::string::npos; at = text.find('@', at))
    text.replace(at, 1, "%40");
  out = Data(text);
}

}  // namespace

bool SipUrl::decode(std::string_view text) {
  std::string_view rest = text;
  // Only the first ":" ends the scheme: a second one starts a password whose user part is empty.
  char colon = 0;
  std::string_view scheme = cut::splitAtFirstOf(rest, ":", colon);
  if (colon == 0 || !(Data::equalsNoCase(scheme, "sip") || Data::equalsNoCase(scheme, "sips"))) {
    Log(kSipLogChannel, LOG_TRACE, colon == 0 ? "parse failed: could not find ':' separating URL type from body"
                                              : "parse failed: scheme not SIP");
    Log(kSipLogChannel, LOG_ERROR, "Failed in SipUrl::decode(%.*s)", static_cast<int>(text.size()), text.data());
    return false;
  }
  scheme_.assign(scheme);

  bool notFound = false;
  std::string_view beforeHeaders = cut::splitAtAnyOf(rest, "?", notFound);
  if (!notFound) {
    headers_.assign(rest);
    rest = beforeHeaders;
  }

  Data userText;
  bool hasUser = false;
  if (std::optional<std::string_view> userInfo = userInfoOf(rest)) {
    rest.remove_prefix(userInfo->size() + 1);
    hasUser = true;
    const std::size_t passwordAt = userInfo->find(':');
    userText.assign(userInfo->substr(0, passwordAt));
    if (passwordAt != std::string_view::npos) password_.assign(userInfo->substr(passwordAt + 1));
  }
  parseHostPort(rest);

  parseParams(rest, userText, hasUser);

  if (!hasUser) return true;
  if (!userParam_.empty() && !(userParam_ == "ip")) {
    user_ = makeSptr<SipTelSubscriberUser>(userText);
  } else {
    user_ = makeSptr<SipUser>(userText);
  }
  return true;
}

void SipUrl::parseHostPort(std::string_view& rest) {
  char delimiter = 0;
  std::string_view host = cut::splitAtFirstOf(rest, ":;", delimiter);
  if (delimiter == 0) {
    host_.assign(rest);
    rest = {};
    return;
  }
  host_.assign(host);
  if (delimiter == ':') parsePort(rest);
}

void SipUrl::parsePort(std::string_view& rest) {
  char delimiter = 0;
  std::string_view port = cut::splitAtFirstOf(rest, ";", delimiter);
  if (delimiter == 0) {
    port_.assign(rest);
    rest = {};
  } else {
    port_.assign(port);
  }
}

void SipUrl::parseParams(std::string_view& rest, Data& userText, bool hasUser) {
  struct Known {
    const char* name;
    Data SipUrl::*field;
  };
  static constexpr Known kKnown[] = {{"user", &SipUrl::userParam_}, {"transport", &SipUrl::transport_},
                                     {"ttl", &SipUrl::ttl_},        {"maddr", &SipUrl::maddr_},
                                     {"method", &SipUrl::method_}};
  while (!rest.empty()) {
    char delimiter = 0;
    std::string_view piece = cut::splitAtFirstOf(rest, ";", delimiter);
    if (!delimiter) {
      piece = rest;
      rest = {};
    }
    std::string_view name = cut::splitAtFirstOf(piece, "=", delimiter);
    if (!delimiter) {
      name = piece;
      piece = {};
    }
    name = cut::trimBlanks(name);
    std::string_view value = piece;

    bool known = false;
    for (const Known& k : kKnown) {
      if (name == k.name) {
        (this->*k.field).assign(value);
        known = true;
        break;
      }
    }
    if (known) continue;
    if (name == "lr") {
      lr_ = true;
    } else {
      others_.emplace_back(Data(name), Data(value));
    }
  }
  // With user=phone the other parameters are the subscriber's, wherever they stood.
  if (!hasUser || !(userParam_ == "phone")) return;
  for (const Param& param : others_) {
    userText.append(";").append(param.first.view());
    if (!param.second.empty()) userText.append("=").append(param.second.view());
  }
  others_.clear();
}

void SipUrl::setUserValue(const Data& user, const Data& userParam) {
  userParam_ = userParam;
  if (!userParam.empty() && !(userParam == "ip")) {
    user_ = makeSptr<SipTelSubscriberUser>(user);
  } else {
    user_ = makeSptr<SipUser>(user);
  }
}

void SipUrl::setOtherParam(const Data& name, const Data& value) {
  for (auto it = others_.rbegin(); it != others_.rend(); ++it) {
    if (it->first == name) {
      it->second = value;
      return;
    }
  }
  others_.emplace_back(name, value);
}

Data SipUrl::getNameAddr() const {
  Data out;
  out.append(scheme_.view()).append(":");
  if (user_) {
    out.append(user_->encode().view());
    if (!password_.empty()) out.append(":").append(password_.view());
    out.append("@");
  }
  out.append(host_.view());
  return out;
}

Data SipUrl::encode() const {
  // Room for the usual parts at once; parameters past them grow the text as needed.
  constexpr std::size_t kSeparators = 16;
  Data user = user_ ? user_->encode() : Data();
  Data out;
  out.reserve(scheme_.length() + user.length() + password_.length() + host_.length() + port_.length() +
              transport_.length() + kSeparators);
  if (!scheme_.empty()) out.append(scheme_.view()).append(":");
  const std::size_t afterScheme = out.length();
  if (user_) {
    out.append(user.view());
    if (!password_.empty()) out.append(":").append(password_.view());
    out.append("@");
  }
  out.append(host_.view());
  if (!port_.empty()) out.append(":").append(port_.view());
  const std::size_t paramsAt = out.length();
  appendParam(out, "transport", transport_);
  appendParam(out, "ttl", ttl_);
  appendParam(out, "maddr", maddr_);
  appendParam(out, "user", userParam_);
  appendParam(out, "method", method_);
  if (lr_) out.append(";lr");
  for (const Param& param : others_) {
    if (param.first.empty() && param.second.empty()) continue;
    out.append(";").append(param.first.view());
    if (!param.second.empty()) out.append("=").append(param.second.view());
  }
  if (!user_) escapeAtSignsReadAsUser(out, afterScheme, paramsAt);
  // Subscriber parameters go before the headers so that they stay part of the URL.
  if (user_ && user_->getType() == TEL_SUBSCRIBER_USER) {
    out.append(static_cast<const SipTelSubscriberUser&>(*user_).encodeParams().view());
  }
  if (!headers_.empty()) out.append("?").append(headers_.view());
  // A field that ended in a blank may now end the text, where reading it back would trim it.
  out.trimSpaces();
  return out;
}

Sptr<BaseUrl> SipUrl::duplicate() const {
  auto copy = makeSptr<SipUrl>(*this);
  if (user_) copy->user_ = user_->duplicate();
  return copy;
}

bool SipUrl::areEqual(const BaseUrl& other) const {
  auto* url = dynamic_cast<const SipUrl*>(&other);
  if (!url) return false;
  auto same = [](const Data& a, const Data& b) { return Data::equalsNoCase(a.view(), b.view()); };
  return userEqual(user_, url->user_) && same(scheme_, url->scheme_) && password_ == url->password_ &&
         same(host_, url->host_) && same(ttl_, url->ttl_) && maddr_ == url->maddr_ &&
         same(userParam_, url->userParam_) && method_ == url->method_ && port_ == url->port_ &&
         transport_ == url->transport_ && same(getOtherValue(), url->getOtherValue()) &&
         same(headers_, url->headers_);
}

bool SipUrl::isLessThanSameKind(const BaseUrl& other) const {
  const auto& url = static_cast<const SipUrl&>(other);
  if (!userEqual(user_, url.user_)) return userLess(user_, url.user_);
  auto key = [](const SipUrl& u) {
    return std::make_tuple(lowered(u.scheme_), u.password_, lowered(u.host_), lowered(u.ttl_), u.maddr_,
                           lowered(u.userParam_), u.method_, u.port_, u.transport_, lowered(u.getOtherValue()),
                           lowered(u.headers_));
  };
  return key(*this) < key(url);
}

}  // namespace vx
