/*
 * Keeps one row of facts per header type, the order in which headers are written, and a lookup
 * from header names to types, all built at compile time. kHeaders is indexed straight by type,
 * which the static checks enforce. kEncodeOrder must list each type exactly once. kNameTable
 * places full and compact names in a 256-slot table by linear probing, compared without case.
 * headerInfo, headerTypeFromName, headerEncodeOrder and headerEncodeRank only read these tables.
 */
#include "sip/message/SipHeaderType.hpp"

#include <array>

namespace vx {
namespace {

// Named flags let each row read column by column after its names: list, combined line, receivable,
// empty allowed. A false value is written as the flag with "!".
constexpr bool kList = true;
constexpr bool kCombined = true;
constexpr bool kReceivable = true;
constexpr bool kEmptyLegal = true;

// clang-format off
constexpr SipHeaderInfo kHeaders[] = {
  {SIP_ACCEPT_HDR,              "accept",                  "Accept",                  "",  kList,  kCombined, kReceivable, kEmptyLegal},
  {SIP_ACCEPT_ENCODING_HDR,     "accept-encoding",         "Accept-Encoding",         "",  kList,  kCombined, kReceivable, kEmptyLegal},
  {SIP_ACCEPT_LANGUAGE_HDR,     "accept-language",         "Accept-Language",         "",  kList,  kCombined, kReceivable, kEmptyLegal},
  {SIP_ALLOW_HDR,               "allow",                   "Allow",                   "",  kList,  kCombined, kReceivable, kEmptyLegal},
  {SIP_ALSO_HDR,                "also",                    "Also",                    "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_AUTHORIZATION_HDR,       "authorization",           "Authorization",           "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_CALL_ID_HDR,             "call-id",                 "Call-ID",                 "i", !kList, !kCombined, kReceivable, !kEmptyLegal},
  // The dialog identity is made locally; a received line of this name is just unknown text.
  {SIP_CALL_LEG_HDR,            "call-leg",                "Call-Leg",                "",  !kList, !kCombined, !kReceivable, !kEmptyLegal},
  {SIP_CONTACT_HDR,             "contact",                 "Contact",                 "m", kList,  !kCombined, kReceivable, !kEmptyLegal},
  {SIP_CONTENT_DATA_HDR,        "content-data",            "Content-Data",            "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_CONTENT_DISPOSITION_HDR, "content-disposition",     "Content-Disposition",     "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_CONTENT_ENCODING_HDR,    "content-encoding",        "Content-Encoding",        "e", kList,  kCombined, kReceivable, !kEmptyLegal},
  {SIP_CONTENT_LANGUAGE_HDR,    "content-language",        "Content-Language",        "",  kList,  kCombined, kReceivable, !kEmptyLegal},
  {SIP_CONTENT_LENGTH_HDR,      "content-length",          "Content-Length",          "l", !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_CONTENT_TYPE_HDR,        "content-type",            "Content-Type",            "c", !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_CSEQ_HDR,                "cseq",                    "CSeq",                    "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_DATE_HDR,                "date",                    "Date",                    "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_DIVERSION_HDR,           "diversion",               "Diversion",               "",  kList,  !kCombined, kReceivable, !kEmptyLegal},
  {SIP_ENCRYPTION_HDR,          "encryption",              "Encryption",              "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_EXPIRES_HDR,             "expires",                 "Expires",                 "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_EVENT_HDR,               "event",                   "Event",                   "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_ALLOW_EVENTS_HDR,        "allow-events",            "Allow-Events",            "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_FROM_HDR,                "from",                    "From",                    "f", !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_HIDE_HDR,                "hide",                    "Hide",                    "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_IN_REPLY_TO_HDR,         "in-reply-to",             "In-Reply-To",             "",  kList,  !kCombined, kReceivable, !kEmptyLegal},
  {SIP_MAX_FORWARDS_HDR,        "max-forwards",            "Max-Forwards",            "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_MIME_VERSION_HDR,        "mime-version",            "Mime-Version",            "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_ORGANIZATION_HDR,        "organization",            "Organization",            "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_OSP_AUTHORIZATION_HDR,   "osp-authorization-token", "OSP-Authorization-Token", "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_PRIORITY_HDR,            "priority",                "Priority",                "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_PROXY_AUTHENTICATE_HDR,  "proxy-authenticate",      "Proxy-Authenticate",      "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_PROXY_AUTHORIZATION_HDR, "proxy-authorization",     "Proxy-Authorization",     "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_PROXY_REQUIRE_HDR,       "proxy-require",           "Proxy-Require",           "",  kList,  kCombined, kReceivable, !kEmptyLegal},
  {SIP_RECORD_ROUTE_HDR,        "record-route",            "Record-Route",            "",  kList,  kCombined, kReceivable, !kEmptyLegal},
  {SIP_REFERRED_BY_HDR,         "referred-by",             "Referred-By",             "b", !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_REFER_TO_HDR,            "refer-to",                "Refer-To",                "r", !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_REPLACES_HDR,            "replaces",                "Replaces",                "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_REQUIRE_HDR,             "require",                 "Require",                 "",  kList,  kCombined, kReceivable, !kEmptyLegal},
  {SIP_RESPONSE_KEY_HDR,        "response-key",            "Response-Key",            "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_RETRY_AFTER_HDR,         "retry-after",             "Retry-After",             "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_ROUTE_HDR,               "route",                   "Route",                   "",  kList,  kCombined, kReceivable, !kEmptyLegal},
  {SIP_SERVER_HDR,              "server",                  "Server",                  "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_SESSION_HDR,             "session",                 "Session",                 "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_SUBJECT_HDR,             "subject",                 "Subject",                 "s", !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_SUBSCRIPTION_STATE_HDR,  "subscription-state",      "Subscription-State",      "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_SUPPORTED_HDR,           "supported",               "Supported",               "k", kList,  kCombined, kReceivable, kEmptyLegal},
  {SIP_TIMESTAMP_HDR,           "timestamp",               "Timestamp",               "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_TO_HDR,                  "to",                      "To",                      "t", !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_UNSUPPORTED_HDR,         "unsupported",             "Unsupported",             "",  kList,  !kCombined, kReceivable, !kEmptyLegal},
  {SIP_USER_AGENT_HDR,          "user-agent",              "User-Agent",              "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_VIA_HDR,                 "via",                     "Via",                     "v", kList,  !kCombined, kReceivable, !kEmptyLegal},
  {SIP_WARNING_HDR,             "warning",                 "Warning",                 "",  kList,  !kCombined, kReceivable, !kEmptyLegal},
  {SIP_WWW_AUTHENTICATE_HDR,    "www-authenticate",        "WWW-Authenticate",        "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_SESSION_EXPIRES_HDR,     "session-expires",         "Session-Expires",         "x", !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_MIN_SE_HDR,              "min-se",                  "Min-SE",                  "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  {SIP_ALERT_INFO_HDR,          "alert-info",              "Alert-Info",              "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
  // Made locally only; a received line without a name is kept as an unknown header.
  {SIP_GENERIC_PARAMETER_HDR,   "",                        "",                        "",  kList,  !kCombined, !kReceivable, !kEmptyLegal},
  {SIP_UNKNOWN_HDR,             "",                        "",                        "",  !kList, !kCombined, kReceivable, !kEmptyLegal},
};

// The write order, independent of the type numbering: Via, To and From lead, Content-Type and
// Content-Length sit near the end, and the generic and unknown types close it. A new type needs
// exactly one place here, or the checks below stop the build.
constexpr SipHeaderType kEncodeOrder[] = {
  SIP_VIA_HDR, SIP_TO_HDR, SIP_FROM_HDR, SIP_DATE_HDR, SIP_CALL_ID_HDR, SIP_CSEQ_HDR, SIP_PRIORITY_HDR,
  SIP_PROXY_AUTHORIZATION_HDR, SIP_OSP_AUTHORIZATION_HDR, SIP_MAX_FORWARDS_HDR, SIP_ORGANIZATION_HDR,
  SIP_SUBJECT_HDR, SIP_HIDE_HDR, SIP_EXPIRES_HDR, SIP_RESPONSE_KEY_HDR, SIP_REFERRED_BY_HDR, SIP_REFER_TO_HDR,
  SIP_REPLACES_HDR, SIP_SERVER_HDR, SIP_ROUTE_HDR, SIP_REQUIRE_HDR, SIP_RECORD_ROUTE_HDR, SIP_CONTACT_HDR,
  SIP_ACCEPT_HDR, SIP_ACCEPT_ENCODING_HDR, SIP_ACCEPT_LANGUAGE_HDR, SIP_ALLOW_HDR, SIP_ALSO_HDR,
  SIP_AUTHORIZATION_HDR, SIP_CALL_LEG_HDR, SIP_CONTENT_DATA_HDR, SIP_CONTENT_DISPOSITION_HDR,
  SIP_CONTENT_ENCODING_HDR, SIP_CONTENT_LANGUAGE_HDR, SIP_DIVERSION_HDR, SIP_ENCRYPTION_HDR, SIP_IN_REPLY_TO_HDR,
  SIP_MIME_VERSION_HDR, SIP_PROXY_AUTHENTICATE_HDR, SIP_PROXY_REQUIRE_HDR, SIP_RETRY_AFTER_HDR, SIP_SESSION_HDR,
  SIP_SUBSCRIPTION_STATE_HDR, SIP_SUPPORTED_HDR, SIP_TIMESTAMP_HDR, SIP_UNSUPPORTED_HDR, SIP_USER_AGENT_HDR,
  SIP_WARNING_HDR, SIP_WWW_AUTHENTICATE_HDR, SIP_EVENT_HDR, SIP_ALLOW_EVENTS_HDR, SIP_SESSION_EXPIRES_HDR,
  SIP_MIN_SE_HDR, SIP_CONTENT_TYPE_HDR, SIP_CONTENT_LENGTH_HDR, SIP_ALERT_INFO_HDR, SIP_GENERIC_PARAMETER_HDR,
  SIP_UNKNOWN_HDR,
};
// clang-format on

static_assert(std::size(kHeaders) == kSipHeaderTypeCount);
// Together with the assertion above, this gives both tables exactly one entry per type, so a type
// added to the enum without a row and a write position fails to compile.
static_assert(std::size(kEncodeOrder) == kSipHeaderTypeCount);

// Requires row i to describe type i, which is what lets headerInfo index kHeaders by type without
// searching; a row moved out of enum order fails the build.
constexpr bool tableInTypeOrder() {
  for (int i = 0; i < kSipHeaderTypeCount; ++i) {
    if (kHeaders[i].type != i) return false;
  }
  return true;
}
static_assert(tableInTypeOrder());

// Counts how often each type appears in the write order; a missing type (count 0) or a repeated
// one (count 2) fails the build, and this is also what guarantees every rank headerEncodeRank
// builds is set.
constexpr bool orderHoldsEveryTypeOnce() {
  std::array<int, kSipHeaderTypeCount> seen{};
  for (SipHeaderType type : kEncodeOrder) ++seen[type];
  for (int count : seen) {
    if (count != 1) return false;
  }
  return true;
}
static_assert(orderHoldsEveryTypeOnce());

// Names are looked up on every received header line: an open-addressed table hashed with the
// case folded finds them without a lower-cased copy.
constexpr std::size_t kNameSlots = 256;  // a power of two, over twice the names and compact forms

// One slot of the name table; the default empty name marks the slot free and ends any probe that
// reaches it.
struct NameSlot {
  std::string_view name;  // empty: a free slot
  SipHeaderType type = SIP_UNKNOWN_HDR;
};

// Folds only ASCII A to Z to lower case; every other byte, including non-ASCII ones, passes
// through unchanged.
constexpr char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length and the two end bytes tell the table's names apart well enough, and cost the
// same for every length.
constexpr std::size_t foldedHash(std::string_view name) {
  // An empty name has no end bytes to read, so it goes to slot 0 rather than reading out of range.
  if (name.empty()) return 0;
  std::size_t first = static_cast<unsigned char>(foldCase(name.front()));
  std::size_t last = static_cast<unsigned char>(foldCase(name.back()));
  // For example, "via" gives 3*61 + 118*7 + 97*3 = 183 + 826 + 291 = 1300, and 1300 & 255 = 20;
  // "VIA" folds to the same slot 20. The mask works only because the slot count is a power of two.
  return (name.size() * 61 + first * 7 + last * 3) & (kNameSlots - 1);
}

// Built by the compiler: no start-up work and no guard on every lookup.
constexpr std::array<NameSlot, kNameSlots> kNameTable = [] {
  // Every slot starts free; each name goes to its hash slot, or to the next free one after it,
  // wrapping from the last slot back to the first.
  std::array<NameSlot, kNameSlots> slots{};
  auto add = [&](std::string_view name, SipHeaderType type) {
    std::size_t i = foldedHash(name);
    while (!slots[i].name.empty()) i = (i + 1) & (kNameSlots - 1);
    slots[i] = NameSlot{name, type};
  };
  for (const SipHeaderInfo& info : kHeaders) {
    // The unknown row has no name to find; it is what a failed lookup returns.
    if (info.type == SIP_UNKNOWN_HDR) continue;
    add(info.lookupName, info.type);
    // Compact forms such as "v" for Via share the table and map to the same type as the full name;
    // a row without a compact form adds only its full name.
    if (!info.compactName.empty()) add(info.compactName, info.type);
  }
  return slots;
}();

// The first argument is a table name, stored in lower case, so only the received name is folded,
// byte by byte, and no lower-cased copy is made; a length mismatch fails at once.
bool sameFolded(std::string_view lower, std::string_view name) {
  if (lower.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (lower[i] != foldCase(name[i])) return false;
  }
  return true;
}

}  // namespace

// A type that isValidHeaderType rejects reads the unknown row instead of going past the end of
// kHeaders.
const SipHeaderInfo& headerInfo(SipHeaderType type) { return kHeaders[isValidHeaderType(type) ? type : SIP_UNKNOWN_HDR]; }

// Probes from the name's hash slot onward until it finds a match or a free slot. The 69 names fill
// well under a third of the 256 slots, so every probe reaches one or the other. Matching ignores
// case: "Call-ID", "CALL-ID" and the compact "i" all give SIP_CALL_ID_HDR, and a name never added
// gives SIP_UNKNOWN_HDR.
SipHeaderType headerTypeFromName(std::string_view name) {
  const auto& table = kNameTable;
  for (std::size_t i = foldedHash(name);; i = (i + 1) & (kNameSlots - 1)) {
    if (table[i].name.empty()) return SIP_UNKNOWN_HDR;
    if (sameFolded(table[i].name, name)) return table[i].type;
  }
}

// Callers get only the start of the array; it holds kSipHeaderTypeCount entries, each type once.
const SipHeaderType* headerEncodeOrder() { return kEncodeOrder; }

// Gives a type's position in kEncodeOrder, so headers can be written by rank: Via is 0, To 1, From
// 2, and the unknown type takes the last rank. Unlike headerInfo there is no range check, so type
// must be a valid header type.
int headerEncodeRank(SipHeaderType type) {
  // Built at compile time by inverting kEncodeOrder: entry kEncodeOrder[r] gets r.
  static constexpr std::array<int, kSipHeaderTypeCount> kRanks = [] {
    std::array<int, kSipHeaderTypeCount> ranks{};
    for (int rank = 0; rank < kSipHeaderTypeCount; ++rank) ranks[kEncodeOrder[rank]] = rank;
    return ranks;
  }();
  return kRanks[type];
}

}  // namespace vx
