/*
 * Maps each SipHeaderType to the function that builds its class from a value, in a table indexed
 * directly by the type. Compile-time checks keep the table the same size as the type list, with
 * each entry at the index of its type. They also keep the classes of SipHeaderClasses in strictly
 * rising type order. parseSipHeader looks up the entry and calls it; a type with no maker yields
 * null.
 */
#include "sip/header/SipHeaderCatalogue.hpp"

#include "runtime/log/Assert.hpp"

namespace vx {
namespace {

using Maker = Sptr<SipHeader> (*)(std::string_view value);

// Every class reads its text from a view, so a received value is parsed where it lies.
template <typename H>
Sptr<SipHeader> make(std::string_view value) {
  // H must be constructible from a string_view; a class without such a constructor fails to
  // compile here.
  return makeSptr<H>(value);
}

// The locally made generic header has no text form a peer could send.
Sptr<SipHeader> makeGeneric(std::string_view value) {
  // A non-empty value trips the assertion; where that does not stop the program, null is returned.
  VX_ASSERT(value.empty());
  return value.empty() ? makeSptr<SipGenericParameter>() : nullptr;
}

// One table row: the type it stands for and the function that builds it.
struct Entry {
  SipHeaderType type;
  Maker make;  // null: kept raw
};

// clang-format off
constexpr Entry kCatalogue[] = {
  {SIP_ACCEPT_HDR,              &make<SipAccept>},
  {SIP_ACCEPT_ENCODING_HDR,     &make<SipAcceptEncoding>},
  {SIP_ACCEPT_LANGUAGE_HDR,     &make<SipAcceptLanguage>},
  {SIP_ALLOW_HDR,               &make<SipAllow>},
  {SIP_ALSO_HDR,                &make<SipAlso>},
  {SIP_AUTHORIZATION_HDR,       &make<SipAuthorization>},
  {SIP_CALL_ID_HDR,             &make<SipCallId>},
  {SIP_CALL_LEG_HDR,            nullptr},
  {SIP_CONTACT_HDR,             &make<SipContact>},
  {SIP_CONTENT_DATA_HDR,        nullptr},
  {SIP_CONTENT_DISPOSITION_HDR, &make<SipContentDisposition>},
  {SIP_CONTENT_ENCODING_HDR,    &make<SipContentEncoding>},
  {SIP_CONTENT_LANGUAGE_HDR,    &make<SipContentLanguage>},
  {SIP_CONTENT_LENGTH_HDR,      &make<SipContentLength>},
  {SIP_CONTENT_TYPE_HDR,        &make<SipContentType>},
  {SIP_CSEQ_HDR,                &make<SipCSeq>},
  {SIP_DATE_HDR,                &make<SipDate>},
  {SIP_DIVERSION_HDR,           &make<SipDiversion>},
  {SIP_ENCRYPTION_HDR,          &make<SipEncryption>},
  {SIP_EXPIRES_HDR,             &make<SipExpires>},
  {SIP_EVENT_HDR,               &make<SipSubsNotifyEvent>},
  {SIP_ALLOW_EVENTS_HDR,        &make<SipAllowEvents>},
  {SIP_FROM_HDR,                &make<SipFrom>},
  {SIP_HIDE_HDR,                &make<SipHide>},
  {SIP_IN_REPLY_TO_HDR,         &make<SipInReplyTo>},
  {SIP_MAX_FORWARDS_HDR,        &make<SipMaxForwards>},
  {SIP_MIME_VERSION_HDR,        &make<SipMimeVersion>},
  {SIP_ORGANIZATION_HDR,        &make<SipOrganization>},
  {SIP_OSP_AUTHORIZATION_HDR,   &make<SipOspAuthorization>},
  {SIP_PRIORITY_HDR,            &make<SipPriority>},
  {SIP_PROXY_AUTHENTICATE_HDR,  &make<SipProxyAuthenticate>},
  {SIP_PROXY_AUTHORIZATION_HDR, &make<SipProxyAuthorization>},
  {SIP_PROXY_REQUIRE_HDR,       &make<SipProxyRequire>},
  {SIP_RECORD_ROUTE_HDR,        &make<SipRecordRoute>},
  {SIP_REFERRED_BY_HDR,         &make<SipReferredBy>},
  {SIP_REFER_TO_HDR,            &make<SipReferTo>},
  {SIP_REPLACES_HDR,            &make<SipReplaces>},
  {SIP_REQUIRE_HDR,             &make<SipRequire>},
  {SIP_RESPONSE_KEY_HDR,        &make<SipResponseKey>},
  {SIP_RETRY_AFTER_HDR,         &make<SipRetryAfter>},
  {SIP_ROUTE_HDR,               &make<SipRoute>},
  {SIP_SERVER_HDR,              &make<SipServer>},
  {SIP_SESSION_HDR,             &make<SipSession>},
  {SIP_SUBJECT_HDR,             &make<SipSubject>},
  {SIP_SUBSCRIPTION_STATE_HDR,  &make<SipSubscriptionState>},
  {SIP_SUPPORTED_HDR,           &make<SipSupported>},
  {SIP_TIMESTAMP_HDR,           &make<SipTimestamp>},
  {SIP_TO_HDR,                  &make<SipTo>},
  {SIP_UNSUPPORTED_HDR,         &make<SipUnsupported>},
  {SIP_USER_AGENT_HDR,          &make<SipUserAgent>},
  {SIP_VIA_HDR,                 &make<SipVia>},
  {SIP_WARNING_HDR,             &make<SipWarning>},
  {SIP_WWW_AUTHENTICATE_HDR,    &make<SipWwwAuthenticate>},
  {SIP_SESSION_EXPIRES_HDR,     &make<SipSessionExpires>},
  {SIP_MIN_SE_HDR,              &make<SipMinSE>},
  {SIP_ALERT_INFO_HDR,          &make<SipAlertInfo>},
  {SIP_GENERIC_PARAMETER_HDR,   &makeGeneric},
  {SIP_UNKNOWN_HDR,             nullptr},
};
// clang-format on

static_assert(std::size(kCatalogue) == kSipHeaderTypeCount);

constexpr bool catalogueInTypeOrder() {
  for (int i = 0; i < kSipHeaderTypeCount; ++i) {
    // Indexing kCatalogue by type relies on this check: a moved entry, or a type added to the enum
    // out of step, fails the build.
    if (kCatalogue[i].type != i) return false;
  }
  return true;
}
static_assert(catalogueInTypeOrder());

// Each class of the tuple sits at the place of its own type.
template <std::size_t... I>
constexpr bool classesInTypeOrder(std::index_sequence<I...>) {
  // The kType of each class, in tuple order.
  constexpr SipHeaderType withClass[] = {std::tuple_element_t<I, SipHeaderClasses>::kType...};
  for (std::size_t i = 1; i < sizeof...(I); ++i) {
    // Types must strictly rise, so a class listed twice or out of order fails the build; a tuple
    // of zero or one class passes.
    if (withClass[i] <= withClass[i - 1]) return false;
  }
  return true;
}
static_assert(classesInTypeOrder(std::make_index_sequence<std::tuple_size_v<SipHeaderClasses>>()));

}  // namespace

// The type's range is checked before indexing, so an out-of-range value reads no table entry.
bool hasSipHeaderClass(SipHeaderType type) { return isValidHeaderType(type) && kCatalogue[type].make != nullptr; }

Sptr<SipHeader> parseSipHeader(SipHeaderType type, std::string_view value) {
  // Null for invalid types and for entries without a maker, such as SIP_UNKNOWN_HDR.
  if (!hasSipHeaderClass(type)) return nullptr;
  // makeGeneric returns null for any non-empty value, so the result can also be null for
  // SIP_GENERIC_PARAMETER_HDR.
  return kCatalogue[type].make(value);
}

}  // namespace vx
