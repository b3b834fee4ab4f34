/*
 * Builds the outgoing XPIDF presence document with TinyXML and maps received PIDF or XPIDF bodies
 * to a presence state. kXpidf serves both directions: building picks the row of the state, reading
 * matches the status and substatus attributes back to a state. Missing elements become null
 * pointers that child and textOf accept, so any gap in a received document ends in OFFLINE.
 * Element names are compared without their namespace prefix.
 */
#include "ua/subscription/PresenceDocument.hpp"

#include <tinyxml.h>

#include <optional>
#include <string>
#include <string_view>

namespace vx {
namespace {

struct XpidfRow {
  tPresenceStates state;
  const char* status;
  const char* substatus;
};
// Building uses the first row as its fallback for a state with no row.
constexpr XpidfRow kXpidf[] = {
    {PRESENCESTATE_ONLINE, "open", "online"},        {PRESENCESTATE_INACTIVE, "inactive", "idle"},
    {PRESENCESTATE_AWAY, "inactive", "away"},         {PRESENCESTATE_BERIGHTBACK, "inactive", "berightback"},
    {PRESENCESTATE_OUTTOLUNCH, "inactive", "outtolunch"}, {PRESENCESTATE_BUSY, "inuse", "busy"},
    {PRESENCESTATE_ONTHEPHONE, "inuse", "onthephone"},
};

struct ActivityRow {
  const char* activity;
  tPresenceStates state;
};
// Several activities share one state, so meeting and presentation both give BUSY.
constexpr ActivityRow kActivities[] = {
    {"away", PRESENCESTATE_AWAY},           {"vacation", PRESENCESTATE_AWAY},
    {"busy", PRESENCESTATE_BUSY},           {"meeting", PRESENCESTATE_BUSY},
    {"performance", PRESENCESTATE_BUSY},    {"presentation", PRESENCESTATE_BUSY},
    {"on-the-phone", PRESENCESTATE_ONTHEPHONE}, {"meal", PRESENCESTATE_OUTTOLUNCH},
    {"sleeping", PRESENCESTATE_INACTIVE},   {"steering", PRESENCESTATE_INACTIVE},
    {"travel", PRESENCESTATE_INACTIVE},     {"permanent-absence", PRESENCESTATE_INACTIVE},
};

constexpr const char* kDoctype =
    "!DOCTYPE presence PUBLIC \"-//IETF//DTD RFCxxxx XPIDF 1.0//EN\" \"xpidf.dtd\"";

// The element name without its namespace prefix.
std::string_view localName(const TiXmlElement& element) {
  // The last colon counts: rpid:away gives away, and a name without a colon stays whole.
  std::string_view name = element.Value();
  if (std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

// A null parent gives null, so lookups chain as child(child(root, a), b) without checks between
// them.
const TiXmlElement* child(const TiXmlNode* parent, std::string_view name) {
  for (const TiXmlElement* e = parent ? parent->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
    if (localName(*e) == name) return e;
  }
  return nullptr;
}

// Trims spaces, tabs, CR and LF at both ends; a null element or one without text gives an empty
// view.
std::string_view textOf(const TiXmlElement* element) {
  const char* text = element ? element->GetText() : nullptr;
  std::string_view view = text ? text : "";
  while (!view.empty() && (view.front() == ' ' || view.front() == '\n' || view.front() == '\r' || view.front() == '\t'))
    view.remove_prefix(1);
  while (!view.empty() && (view.back() == ' ' || view.back() == '\n' || view.back() == '\r' || view.back() == '\t'))
    view.remove_suffix(1);
  return view;
}

tPresenceStates readXpidf(const TiXmlElement& root) {
  const TiXmlElement* address = child(child(&root, "atom"), "address");
  const TiXmlElement* status = child(address, "status");
  const char* statusText = status ? status->Attribute("status") : nullptr;
  // No status attribute means OFFLINE, and status open is ONLINE whatever the substatus says.
  if (!statusText) return PRESENCESTATE_OFFLINE;
  if (std::string_view(statusText) == "open") return PRESENCESTATE_ONLINE;
  const TiXmlElement* sub = child(address, "msnsubstatus");
  const char* subText = sub ? sub->Attribute("substatus") : nullptr;
  // Otherwise both attributes must match one row exactly: inactive with away gives AWAY, but inuse
  // with away matches no row and gives OFFLINE.
  if (!subText) return PRESENCESTATE_OFFLINE;
  for (const XpidfRow& row : kXpidf) {
    if (std::string_view(statusText) == row.status && std::string_view(subText) == row.substatus) return row.state;
  }
  return PRESENCESTATE_OFFLINE;
}

// The state of the first known activity below an element holding "activities".
std::optional<tPresenceStates> activityOf(const TiXmlElement* holder) {
  const TiXmlElement* activities = child(holder, "activities");
  // Document order wins over table order, and unknown activities are skipped: an unknown element
  // followed by meal gives OUTTOLUNCH.
  for (const TiXmlElement* e = activities ? activities->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
    for (const ActivityRow& row : kActivities) {
      if (localName(*e) == row.activity) return row.state;
    }
  }
  return std::nullopt;
}

tPresenceStates readPidf(const TiXmlElement& root) {
  // Only the first tuple is read.
  const TiXmlElement* tuple = child(&root, "tuple");
  std::string_view basic = textOf(child(child(tuple, "status"), "basic"));
  // basic is compared after trimming but with case, so " open " counts while "Open" gives OFFLINE.
  if (basic != "open") return PRESENCESTATE_OFFLINE;
  // The person's activities are checked before the tuple status's own.
  if (auto state = activityOf(child(&root, "person"))) return *state;
  if (auto state = activityOf(child(tuple, "status"))) return *state;
  return PRESENCESTATE_ONLINE;
}

}  // namespace

Data buildPresenceDocument(tPresenceStates state, const Data& accountUrl) {
  // The last row with the state wins; with no match the first row, open and online, is used.
  const XpidfRow* row = &kXpidf[0];
  for (const XpidfRow& r : kXpidf) {
    if (r.state == state) row = &r;
  }
  TiXmlDocument document;
  // LinkEndChild hands each new node to its parent, and the document frees the whole tree when it
  // leaves scope.
  document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
  auto* doctype = new TiXmlUnknown;
  doctype->SetValue(kDoctype);
  document.LinkEndChild(doctype);
  auto* presence = new TiXmlElement("presence");
  auto* presentity = new TiXmlElement("presentity");
  // The presentity URI is the account URL with ;method=SUBSCRIBE appended, while the address URI
  // is the bare URL.
  presentity->SetAttribute("uri", (accountUrl.str() + ";method=SUBSCRIBE").c_str());
  presence->LinkEndChild(presentity);
  auto* atom = new TiXmlElement("atom");
  atom->SetAttribute("id", "1003");
  auto* address = new TiXmlElement("address");
  address->SetAttribute("uri", accountUrl.text());
  address->SetAttribute("priority", "0.800000");
  auto* status = new TiXmlElement("status");
  status->SetAttribute("status", row->status);
  address->LinkEndChild(status);
  auto* substatus = new TiXmlElement("msnsubstatus");
  substatus->SetAttribute("substatus", row->substatus);
  address->LinkEndChild(substatus);
  atom->LinkEndChild(address);
  presence->LinkEndChild(atom);
  document.LinkEndChild(presence);
  TiXmlPrinter printer;
  document.Accept(&printer);
  return Data(printer.Str());
}

tPresenceStates readPresenceDocument(const Data& body) {
  // An empty body, a parse error or a root not named presence all give OFFLINE.
  if (body.empty()) return PRESENCESTATE_OFFLINE;
  TiXmlDocument document;
  document.Parse(body.str().c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = document.Error() ? nullptr : document.RootElement();
  if (!root || localName(*root) != "presence") return PRESENCESTATE_OFFLINE;
  // PIDF carries tuples; XPIDF carries atoms.
  if (child(root, "tuple")) return readPidf(*root);
  // A presence root without a tuple is read as XPIDF, which gives OFFLINE when it has no atom.
  return readXpidf(*root);
}

}  // namespace vx
