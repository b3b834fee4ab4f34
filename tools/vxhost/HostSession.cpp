/*
 * Hosts a dispatch control and drives it with text commands. Create finds the class, creates the
 * control, reads its type info and connects an EventSink, whose Invoke passes each event to
 * OnEvent. Run splits a line into words; RunWords handles "try", Substitute fills in $NAME.PARAM
 * from kept_, and RunVerb hands the words to Invoke, Expect, Wait, Sleep, Params or Help. OnEvent
 * prints each event, queues it in unclaimed_ for later waits, and may put Answer, Drop or Reinit
 * line actions into actions_, which is kept sorted by due time. PumpUntil and PumpPending run the
 * due actions and pump messages, and that is how events arrive while a command waits.
 */
#include "tools/vxhost/HostSession.hpp"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>

#include "control/ax/IVXDiagnostics.hpp"
#include "platform/com/ComObject.hpp"
#include "platform/com/ComRuntime.hpp"
#include "platform/com/ConnectionPoint.hpp"
#include "platform/messages/MessageQueue.hpp"

namespace vx::host {
namespace {

using Clock = std::chrono::steady_clock;
// The only word WordValue turns into a null string Variant instead of text.
constexpr const char* kNullWord = "@null";
// Caps sleep, wait and the poll timeout given by MsUntilNextAction at 86,400,000 ms.
constexpr long long kMaxWaitMs = 24LL * 3600 * 1000;  // longer waits are clamped to a day
// Once more events are waiting than this, OnEvent drops the oldest.
constexpr std::size_t kMaxUnclaimedEvents = 10000;    // a long run keeps only the latest
// ClosestNames returns at most this many names.
constexpr std::size_t kMaxSuggestions = 3;

// The event sink: hands every event to the session on the host's thread.
class EventSink final : public ComObject<IDispatch> {
 public:
  // The destructor calls Detach first, so a call that still reaches the sink after that does
  // nothing.
  explicit EventSink(HostSession* session) : ComObject(IID_IDispatch, 0), session_(session) {}

  // Events arrive by dispid only, so no names are resolved here.
  HRESULT GetIDsOfNames(const std::string&, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID dispid, WORD, std::vector<Variant>& args, Variant*) override {
    // Every event is acknowledged with S_OK, whether or not a session is attached.
    if (session_) session_->OnEvent(dispid, args);
    return S_OK;
  }
  void Detach() { session_ = nullptr; }

 private:
  HostSession* session_;
};

// The whole string must be a base-10 integer: "12ms" and "" both fail.
bool parseNumber(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0';
}

// Seconds as a whole or decimal number, not negative.
bool parseSeconds(const std::string& text, double* value) {
  // The first character must be a digit or '.', which turns away signs, spaces, "inf" and "nan"
  // that strtod would accept. ".25" gives 0.25, and "-1" is refused.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(*value) && *value >= 0;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Levenshtein distance using one row: row[j] is the distance from a's first i characters to b's
// first j, and diagonal keeps the previous row's value at j-1. Example: "stat" against "state"
// gives 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

const char* typeName(VARTYPE type) {
  switch (type) {
    case VT_I4: return "long";
    case VT_UI4: return "ulong";
    case VT_BSTR: return "text";
    case VT_BOOL: return "bool";
    case VT_R8: return "double";
    default: return "value";
  }
}

std::string paramList(const std::vector<MemberParam>& params) {
  std::string text;
  for (const MemberParam& param : params) {
    // Example: params {VT_I4 "line", VT_BSTR unnamed} gives "long line, text".
    text += std::string(text.empty() ? "" : ", ") + typeName(param.type) + (param.name.empty() ? "" : " " + param.name);
  }
  return text;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Uses the same identifier pattern as Substitute's $NAME, so any name accepted by "as" can later
// be referenced.
bool isName(const std::string& text) {
  static const std::regex kName("[A-Za-z_][A-Za-z0-9_]*");
  return std::regex_match(text, kName);
}

// Every condition must hold, compared as displayed text; a parameter the event lacks fails, and an
// empty list matches any event.
bool matches(const ReceivedEvent& event, const std::vector<std::pair<std::string, std::string>>& conditions) {
  for (const auto& [param, wanted] : conditions) {
    auto at = std::find(event.paramNames.begin(), event.paramNames.end(), param);
    if (at == event.paramNames.end() || event.values[at - event.paramNames.begin()] != wanted) return false;
  }
  return true;
}

// Relies on paramNames and values having equal length; OnEvent pushes them in pairs.
std::string describe(const ReceivedEvent& event) {
  std::string text = event.name + "(";
  for (std::size_t i = 0; i < event.values.size(); ++i) {
    text += (i ? ", " : "") + event.paramNames[i] + "=" + QuoteValue(event.values[i]);
  }
  return text + ")";
}

}  // namespace

// Words are split at spaces, tabs, CR and LF. A double quote starts a quoted part even in
// mid-word, so ab"c d" becomes one word "abc d", and "" gives an empty word. Inside quotes a
// backslash takes the next character literally; outside quotes it is an ordinary character. An
// unclosed quote runs to the end of the line.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string QuoteValue(const std::string& value) {
  bool plain = std::none_of(value.begin(), value.end(), [](char c) {
    return c == ',' || c == '(' || c == ')' || c == '"' || c == '\\' || std::isspace(static_cast<unsigned char>(c)) ||
           std::iscntrl(static_cast<unsigned char>(c));
  });
  if (plain) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";  // one event, one line
    } else if (c == '\r') {
      quoted += "\\r";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::vector<std::string> ClosestNames(const std::string& name, const std::vector<std::string>& known) {
  std::string wanted = lower(name);
  // Matching ignores case, and the allowed distance grows with length: 8 letters allow 2 and 12
  // allow 3.
  std::size_t limit = std::max<std::size_t>(2, wanted.size() / 4);
  std::vector<std::pair<std::size_t, std::string>> close;
  for (const std::string& candidate : known) {
    std::string low = lower(candidate);
    std::size_t distance = editDistance(wanted, low);
    // A part of the name counts as close: "State" finds CallState and RegistrationState.
    if (wanted.size() >= 3 && low.find(wanted) != std::string::npos) distance = std::min<std::size_t>(distance, 1);
    if (distance <= limit) close.emplace_back(distance, candidate);
  }
  // A stable sort keeps names of equal distance in the order of `known`. Duplicates are skipped
  // before the cap of three.
  std::stable_sort(close.begin(), close.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (const auto& entry : close) {
    if (std::find(names.begin(), names.end(), entry.second) == names.end()) names.push_back(entry.second);
    if (names.size() == kMaxSuggestions) break;
  }
  return names;
}

HostSession::~HostSession() {
  // The sink is detached before Unadvise, then unadvised with the stored cookie only when type
  // info and the connection point are still there.
  if (sink_) static_cast<EventSink*>(sink_.get())->Detach();
  ComPtr<IConnectionPointContainer> container;
  if (control_ && SUCCEEDED(control_->QueryInterface(IID_IConnectionPointContainer, container.putVoid())) &&
      typeInfo_) {
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(container->FindConnectionPoint(*typeInfo_->eventInterface, point.put()))) point->Unadvise(cookie_);
  }
}

int HostSession::Create(const std::string& progId, const std::string& clsidText) {
  CLSID clsid;
  // A class id given as text takes precedence over the ProgID. Each failure is printed and returns
  // kExitUsage.
  if (!clsidText.empty()) {
    auto parsed = parseGuid(clsidText);
    if (!parsed) {
      std::fprintf(out_, "error: %s is not a class id\n", clsidText.c_str());
      return kExitUsage;
    }
    clsid = *parsed;
  } else if (FAILED(CLSIDFromProgID(progId, &clsid))) {
    std::fprintf(out_, "error: %s is not registered (run vxregsvr on its library)\n", progId.c_str());
    return kExitUsage;
  }
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control_.putVoid());
  if (FAILED(hr)) {
    std::fprintf(out_, "error: creating %s failed with 0x%08x\n", formatGuid(clsid).c_str(), static_cast<unsigned>(hr));
    return kExitUsage;
  }
  ComPtr<IProvideTypeInfo> provider;
  if (SUCCEEDED(control_->QueryInterface(IID_IProvideTypeInfo, provider.putVoid()))) typeInfo_ = provider->GetTypeInfo();
  ComPtr<IConnectionPointContainer> container;
  ComPtr<IConnectionPoint> point;
  // Events are connected only when the type info names an event interface and the control offers a
  // matching connection point; otherwise no event ever arrives and every wait times out.
  if (typeInfo_ && SUCCEEDED(control_->QueryInterface(IID_IConnectionPointContainer, container.putVoid())) &&
      SUCCEEDED(container->FindConnectionPoint(*typeInfo_->eventInterface, point.put()))) {
    // The sink holds this raw pointer until the destructor detaches it.
    sink_ = ComPtr<IDispatch>(new EventSink(this));
    point->Advise(sink_.get(), &cookie_);
  }
  LoadMembers();
  return kExitOk;
}

// Rows with the same name merge into one. A get and a put entry of a property share a row, each
// kind bit stores its own parameter list, and a later entry of the same kind overwrites the
// earlier one.
void AddMemberRow(std::vector<MemberEntry>& members, const std::string& name, WORD kind, std::vector<MemberParam> params) {
  auto at = std::find_if(members.begin(), members.end(), [&](const MemberEntry& m) { return m.name == name; });
  if (at == members.end()) at = members.insert(members.end(), MemberEntry{name, {}, {}, {}});
  if (kind & DISPATCH_PROPERTYGET) at->get = params;
  if (kind & DISPATCH_PROPERTYPUT) at->put = params;
  if (kind & DISPATCH_METHOD) at->call = params;
}

void AddTypeInfoMembers(const TypeInfo& info, std::vector<MemberEntry>& members) {
  // With no members array nothing is added; unnamed parameters get an empty name, which paramList
  // leaves out.
  for (std::size_t i = 0; info.members && i < info.memberCount; ++i) {
    const MemberTypeInfo& member = info.members[i];
    std::vector<MemberParam> params;
    for (std::size_t p = 0; p < member.paramCount; ++p) {
      params.push_back({member.params[p].name ? member.params[p].name : "", member.params[p].type});
    }
    AddMemberRow(members, member.name, member.kind, std::move(params));
  }
}

void HostSession::LoadMembers() {
  if (typeInfo_) AddTypeInfoMembers(*typeInfo_, members_);
  // Sorted case-sensitively by name, so help lists members in that order, uppercase names before
  // lowercase.
  std::sort(members_.begin(), members_.end(), [](const MemberEntry& a, const MemberEntry& b) { return a.name < b.name; });
}

// One fixed list serves the verb check in RunVerb, the suggestions of Unknown and the prompt's
// completion.
const std::vector<std::string>& HostSession::Verbs() {
  static const std::vector<std::string> kVerbs = {"call", "expect", "get", "help", "params",
                                                  "put", "quit", "sleep", "try", "wait"};
  return kVerbs;
}

std::vector<std::string> HostSession::MemberNames() const {
  std::vector<std::string> names;
  for (const MemberEntry& member : members_) names.push_back(member.name);
  return names;
}

std::vector<std::string> HostSession::EventNames() const {
  std::vector<std::string> names;
  // Empty without type info, sorted for help and completion.
  for (std::size_t i = 0; typeInfo_ && i < typeInfo_->eventCount; ++i) names.push_back(typeInfo_->events[i].name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> HostSession::ParamNames(const std::string& event) const {
  std::vector<std::string> names;
  if (const EventInfo* info = FindEvent(event)) {
    for (std::size_t i = 0; i < info->paramCount; ++i) names.push_back(info->params[i].name);
  }
  return names;
}

// Empty when the event, the parameter or its enumeration is unknown.
std::vector<std::string> HostSession::ValueNames(const std::string& event, const std::string& param) const {
  std::vector<std::string> names;
  const EventInfo* info = FindEvent(event);
  for (std::size_t i = 0; info && i < info->paramCount; ++i) {
    const EnumInfo* enumeration = info->params[i].enumeration;
    if (param != info->params[i].name || !enumeration) continue;
    for (std::size_t v = 0; v < enumeration->count; ++v) names.push_back(enumeration->values[v].name);
  }
  return names;
}

// Exact, case-sensitive match, unlike FindMember, which ignores case; Help tries members first.
const EventInfo* HostSession::FindEvent(const std::string& name) const {
  for (std::size_t i = 0; typeInfo_ && i < typeInfo_->eventCount; ++i) {
    if (name == typeInfo_->events[i].name) return &typeInfo_->events[i];
  }
  return nullptr;
}

const MemberEntry* HostSession::FindMember(const std::string& name) const {
  for (const MemberEntry& member : members_) {
    if (::strcasecmp(member.name.c_str(), name.c_str()) == 0) return &member;
  }
  return nullptr;
}

// Always returns kExitUsage, so callers can return its result directly.
int HostSession::Unknown(const std::string& what, const std::string& name, const std::vector<std::string>& known) {
  std::vector<std::string> close = ClosestNames(name, known);
  std::string hint = close.empty() ? "" : " (did you mean " + joined(close) + "?)";
  std::fprintf(out_, "error: %s %s%s\n", what.c_str(), name.c_str(), hint.c_str());
  return kExitUsage;
}

void HostSession::Print(const std::string& line) {
  // The guards bracket the output; the interactive prompt uses them to clear its line and draw it
  // again below the printed text.
  if (beforePrint_) beforePrint_();
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
  if (afterPrint_) afterPrint_();
}

int HostSession::Run(const std::string& line) {
  std::vector<std::string> words = SplitWords(line);
  // A line that is blank or whose first word starts with '#' does nothing and succeeds.
  if (words.empty() || words[0].starts_with('#')) return kExitOk;
  return RunWords(std::move(words), false);
}

void HostSession::Pump(long long ms) {
  // Negative times count as zero; since done is never true, it pumps until the deadline.
  PumpUntil(Clock::now() + std::chrono::milliseconds(std::max(0LL, ms)), [] { return false; });
}

void HostSession::PumpPending() {
  // Due actions run before and after draining every queued message without blocking, because
  // events handled in the drain can schedule actions already due, such as a Drop at 0 ms.
  RunDueActions();
  while (PumpMessage(0)) {
  }
  RunDueActions();
}

int HostSession::EventFd() { return MessageQueueEventFd(); }

int HostSession::MsUntilNextAction() const {
  // -1 means no action is pending, which poll reads as waiting without limit.
  if (actions_.empty()) return -1;
  // Rounded up so a wake-up never comes early (0.2 ms left gives 1), then clamped to between 0 and
  // a day; only the front is checked because actions_ is sorted.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(actions_.front().due - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, kMaxWaitMs));
}

int HostSession::RunWords(std::vector<std::string> words, bool tolerant) {
  // The inner command runs as tolerant, and its result is always replaced by kExitOk; "try try x"
  // nests the same way. "try" on its own falls through to RunVerb.
  if (words[0] == "try" && words.size() > 1) {
    RunWords(std::vector<std::string>(words.begin() + 1, words.end()), true);
    return kExitOk;
  }
  // A failed substitution counts as a usage error; tolerant runs report the failure but still
  // succeed.
  int code = Substitute(words) ? RunVerb(words) : kExitUsage;
  std::fflush(out_);
  return tolerant ? kExitOk : code;
}

int HostSession::RunVerb(const std::vector<std::string>& words) {
  const std::string& verb = words[0];
  // Each verb needs a minimum number of words. A known verb with the wrong count gets the "cannot
  // read" message; an unknown verb gets suggestions.
  if ((verb == "get" || verb == "call") && words.size() >= 2) return Invoke(verb, words);
  if (verb == "put" && words.size() >= 3) return Invoke(verb, words);
  if (verb == "expect" && words.size() >= 5) return Expect(words);
  if (verb == "wait" && words.size() >= 3) return Wait(words);
  if (verb == "sleep" && words.size() == 2) return Sleep(words);
  if (verb == "params" && words.size() <= 2) return Params(words);
  if (verb == "help" && words.size() <= 2) return Help(words);
  const auto& verbs = Verbs();
  if (std::find(verbs.begin(), verbs.end(), verb) == verbs.end()) return Unknown("no command", verb, verbs);
  std::fprintf(out_, "error: cannot read command: %s (see help)\n", verb.c_str());
  return kExitUsage;
}

// Replaces every $NAME.PARAM with that parameter of the event kept as NAME.
bool HostSession::Substitute(std::vector<std::string>& words) {
  // A $ not followed by NAME.PARAM stays literal. Example: with event c kept with lineId=3,
  // "line=$c.lineId" becomes "line=3".
  static const std::regex kReference(R"(\$([A-Za-z_][A-Za-z0-9_]*)\.([A-Za-z_][A-Za-z0-9_]*))");
  for (std::string& word : words) {
    if (word.find('$') == std::string::npos) continue;
    std::string result;
    auto last = word.cbegin();
    for (std::sregex_iterator it(word.begin(), word.end(), kReference), end; it != end; ++it) {
      const std::smatch& match = *it;
      auto kept = kept_.find(match[1].str());
      if (kept == kept_.end()) {
        std::fprintf(out_, "error: no event kept as %s (wait ... as %s keeps one)\n", match[1].str().c_str(),
                     match[1].str().c_str());
        return false;
      }
      const ReceivedEvent& event = kept->second;
      auto at = std::find(event.paramNames.begin(), event.paramNames.end(), match[2].str());
      if (at == event.paramNames.end()) {
        Unknown(event.name + " has no parameter", match[2].str(), event.paramNames);
        return false;
      }
      // The text between matches is copied unchanged; the first unknown name or parameter stops
      // the whole line.
      result.append(last, match[0].first);
      result += event.values[at - event.paramNames.begin()];
      last = match[0].second;
    }
    result.append(last, word.cend());
    word = std::move(result);
  }
  return true;
}

int HostSession::ApplyConfiguration(const std::string& path) {
  // Runs the control's SetConfigurationFile with the path as its only argument, reporting like any
  // call.
  return Invoke("call", {"call", "SetConfigurationFile", path});
}

int HostSession::ApplyConfigurationText(const std::string& document) {
  return Invoke("call", {"call", "SetConfiguration", document});
}

int HostSession::Params(const std::vector<std::string>& words) {
  ComPtr<IVXDiagnostics> diagnostics;
  // Needs the diagnostics interface; without it the command fails with kExitMemberFailed.
  if (FAILED(control_->QueryInterface(IID_IVXDiagnostics, diagnostics.putVoid()))) {
    std::fprintf(out_, "params: this control does not list its parameters\n");
    return kExitMemberFailed;
  }
  // With no GROUP an empty name is passed. An empty listing is treated as an unknown group, and
  // the group names are listed instead.
  std::vector<std::string> lines = diagnostics->ListParameters(words.size() == 2 ? words[1] : "");
  if (lines.empty()) {
    std::string groups;
    for (const std::string& name : diagnostics->ParameterGroupNames()) groups += " " + name;
    std::fprintf(out_, "params: no group %s (groups:%s)\n", words.size() == 2 ? words[1].c_str() : "",
                 groups.c_str());
    return kExitMemberFailed;
  }
  for (const std::string& line : lines) std::fprintf(out_, "%s\n", line.c_str());
  return kExitOk;
}

int HostSession::Help(const std::vector<std::string>& words) {
  // The name is padded to 32 columns (at least one space), then each way it can be used follows "
  // | ", and substr(3) drops the first separator. Example: a get with no parameters and a put
  // taking "long value" give "get | put long value".
  auto memberLine = [](const MemberEntry& m) {
    std::string ways;
    auto way = [](const char* verb, const std::vector<MemberParam>& params) {
      return std::string(" | ") + verb + (params.empty() ? "" : " " + paramList(params));
    };
    if (m.get) ways += way("get", *m.get);
    if (m.put) ways += way("put", *m.put);
    if (m.call) ways += way("call", *m.call);
    return m.name + std::string(m.name.size() < 32 ? 32 - m.name.size() : 1, ' ') + ways.substr(3);
  };
  // Parameters are listed by name, each followed by ": ENUM" when it has an enumeration.
  auto eventLine = [](const EventInfo& e) {
    std::string params;
    for (std::size_t i = 0; i < e.paramCount; ++i) {
      params += std::string(i ? ", " : "") + e.params[i].name;
      if (e.params[i].enumeration) params += std::string(": ") + e.params[i].enumeration->name;
    }
    return std::string(e.name) + "(" + params + ")";
  };
  // The name is tried as a member (ignoring case), then as an event, then as an enumeration;
  // failing all three, members and events are offered as suggestions.
  if (words.size() == 2) {
    const std::string& name = words[1];
    if (const MemberEntry* member = FindMember(name)) {
      std::fprintf(out_, "%s\n", memberLine(*member).c_str());
      return kExitOk;
    }
    if (const EventInfo* event = FindEvent(name)) {
      std::fprintf(out_, "%s\n", eventLine(*event).c_str());
      return kExitOk;
    }
    if (const EnumInfo* enumeration = typeInfo_ ? findEnum(*typeInfo_, name.c_str()) : nullptr) {
      for (std::size_t v = 0; v < enumeration->count; ++v) {
        std::fprintf(out_, "%s = %d\n", enumeration->values[v].name, enumeration->values[v].value);
      }
      return kExitOk;
    }
    std::vector<std::string> known = MemberNames();
    for (const std::string& event : EventNames()) known.push_back(event);
    return Unknown("no member or event", name, known);
  }
  std::fprintf(out_,
               "commands: get NAME [ARG...] | put NAME [ARG...] VALUE | call NAME [ARG...]\n"
               "          expect get NAME [ARG...] = VALUE | sleep MS | try COMMAND | params [GROUP] | help [NAME]\n"
               "          wait EVENT [PARAM=VALUE...] SECONDS [unless PARAM=VALUE...] [as NAME]\n"
               "          $NAME.PARAM is a parameter of the event kept as NAME; help ENUMERATION lists its values\n");
  if (members_.empty()) {
    std::fprintf(out_, "members: this control does not list them\n");
  } else {
    std::fprintf(out_, "members (arguments; a put's value is its last argument):\n");
    for (const MemberEntry& member : members_) std::fprintf(out_, "  %s\n", memberLine(member).c_str());
  }
  std::fprintf(out_, "events (parameters; an enumeration's values by name):\n");
  // Each name comes from EventNames, so FindEvent finds it.
  for (const std::string& name : EventNames()) std::fprintf(out_, "  %s\n", eventLine(*FindEvent(name)).c_str());
  return kExitOk;
}

// A word is the null string, an enumeration value's number, or text the control converts.
Variant HostSession::WordValue(const std::string& word) const {
  // Only words starting with an uppercase letter are looked up among the enumeration values, and
  // the first value of that name in any enumeration wins. Every other word is passed as text for
  // the control to convert, so "42" stays a string.
  if (word == kNullWord) return Variant::String(std::nullopt);
  for (std::size_t i = 0; typeInfo_ && i < typeInfo_->enumCount && !word.empty() && std::isupper(static_cast<unsigned char>(word[0])); ++i) {
    const EnumInfo& enumeration = *typeInfo_->enums[i];
    for (std::size_t v = 0; v < enumeration.count; ++v) {
      if (word == enumeration.values[v].name) return Variant::I4(enumeration.values[v].value);
    }
  }
  return Variant::String(word);
}

int HostSession::Invoke(const std::string& verb, const std::vector<std::string>& words, Variant* out) {
  const std::string& name = words[1];
  DISPID dispid = 0;
  // The control resolves the name itself, so members can be used even without type info.
  if (FAILED(control_->GetIDsOfNames(name, &dispid))) return Unknown("no member", name, MemberNames());
  std::vector<Variant> args;
  for (size_t i = 2; i < words.size(); ++i) args.push_back(WordValue(words[i]));
  // The verb picks the dispatch kind; a put's value is passed as its last argument, like any
  // other.
  WORD kind = verb == "get" ? DISPATCH_PROPERTYGET : verb == "put" ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD;
  Variant result;
  HRESULT hr = control_->Invoke(dispid, kind, args, &result);
  // Returned when the name exists but cannot be used this way, e.g. put on a read-only property.
  if (hr == DISP_E_MEMBERNOTFOUND) {
    std::fprintf(out_, "error: %s cannot be used with %s (see help %s)\n", name.c_str(), verb.c_str(), name.c_str());
    return kExitUsage;
  }
  if (FAILED(hr)) return ReportFailure(name, hr);
  // A call with no result prints "NAME ok".
  if (!result.isEmpty()) {
    std::fprintf(out_, "%s = %s\n", name.c_str(), result.display().c_str());
  } else {
    std::fprintf(out_, "%s ok\n", name.c_str());
  }
  // The flags of the Initialize in force, for initializing again after an address change.
  if (kind == DISPATCH_METHOD && ::strcasecmp(name.c_str(), "Initialize") == 0 && words.size() == 3) initFlags_ = words[2];
  // Clearing the flags means a later OnNetworkChanged schedules no Reinit.
  if (kind == DISPATCH_METHOD && ::strcasecmp(name.c_str(), "Uninitialize") == 0) initFlags_.reset();
  if (out) *out = std::move(result);
  return kExitOk;
}

int HostSession::Expect(const std::vector<std::string>& words) {
  // Expects the form "expect get NAME [ARG...] = VALUE". The words between "expect" and "=" are
  // run as a get, so read[1] is NAME.
  if (words[1] != "get" || words[words.size() - 2] != "=") {
    std::fprintf(out_, "error: expect get NAME [ARG...] = VALUE\n");
    return kExitUsage;
  }
  std::vector<std::string> read(words.begin() + 1, words.end() - 2);
  Variant result;
  if (int code = Invoke("get", read, &result); code != kExitOk) return code;
  const std::string& wanted = words.back();
  Variant wantedValue = WordValue(wanted);
  // The read matches when its displayed text equals VALUE. It also matches when VALUE names an
  // enumeration value with the same number: if X is 1, "= X" passes on a read of 1.
  bool same = result.display() == wanted || (wantedValue.type() == VT_I4 && result.display() == wantedValue.display());
  if (same) return kExitOk;
  std::fprintf(out_, "expect %s: reads %s, expected %s\n", read[1].c_str(), QuoteValue(result.display()).c_str(),
               QuoteValue(wanted).c_str());
  return kExitMemberFailed;
}

int HostSession::ReportFailure(const std::string& member, HRESULT hr) {
  std::string detail;
  DISPID errorId = 0;
  DISPID textId = 0;
  // Only a control with both Error and ErrorString properties adds detail, and the code is named
  // from tErrors when possible. Otherwise only the HRESULT is printed.
  if (SUCCEEDED(control_->GetIDsOfNames("Error", &errorId)) && SUCCEEDED(control_->GetIDsOfNames("ErrorString", &textId))) {
    std::vector<Variant> none;
    Variant code, text;
    control_->Invoke(errorId, DISPATCH_PROPERTYGET, none, &code);
    control_->Invoke(textId, DISPATCH_PROPERTYGET, none, &text);
    const EnumInfo* errors = typeInfo_ ? findEnum(*typeInfo_, "tErrors") : nullptr;
    detail = " " + Show(code, errors) + " (" + code.display() + "): " + text.display();
  }
  std::fprintf(out_, "%s failed: 0x%08x%s\n", member.c_str(), static_cast<unsigned>(hr), detail.c_str());
  return kExitMemberFailed;
}

std::string HostSession::Show(const Variant& value, const EnumInfo* enumeration) const {
  std::int32_t number = 0;
  // Returns the enumeration name when the value converts to a 32-bit integer listed in it, and the
  // displayed text otherwise; wait conditions are compared against this text.
  if (enumeration && SUCCEEDED(value.toI4(&number))) {
    if (const char* name = enumValueName(*enumeration, number)) return name;
  }
  return value.display();
}

template <typename Done>
bool HostSession::PumpUntil(Clock::time_point deadline, Done done) {
  for (;;) {
    RunDueActions();
    // done is checked before the deadline, so a condition already true succeeds even with a zero
    // limit; due actions run first on each pass.
    if (done()) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    // Example: 2000.3 ms left becomes 2001, and an action due in 500 ms shortens the wait to 500.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (int action = MsUntilNextAction(); action >= 0) left = std::min<long long>(left, action);
    // Events come as messages, and a due action shortened `left`: nothing else needs a wake-up.
    PumpMessage(static_cast<DWORD>(left));
  }
}

void HostSession::Schedule(LineAction action) {
  // Inserted before the first later action, so actions due at the same time run in the order
  // scheduled, and the front stays the earliest.
  auto at = std::find_if(actions_.begin(), actions_.end(), [&](const LineAction& a) { return a.due > action.due; });
  actions_.insert(at, std::move(action));
}

void HostSession::RunDueActions() {
  while (!actions_.empty() && actions_.front().due <= Clock::now()) {
    // The action is copied and removed before it runs, so actions_ stays consistent if running it
    // schedules more.
    LineAction action = actions_.front();
    actions_.erase(actions_.begin());
    if (beforePrint_) beforePrint_();
    // A Reinit action's line holds the Initialize flags, not a line id.
    if (action.member == "Reinit") {
      std::fprintf(out_, "reinit: the control asks to be initialized again\n");
      // Uninitialize clears initFlags_; a successful Initialize with its one argument sets them
      // again.
      Invoke("call", {"call", "Uninitialize"});
      // Without a usable address Initialize fails; the next change the control reports tries again.
      if (Invoke("call", {"call", "Initialize", action.line}) != kExitOk) initFlags_ = action.line;
    } else {
      // Answer and Drop take the line id from the event as their first argument, then the extra
      // arguments added below.
      std::vector<std::string> words = {"call", action.member, action.line};
      if (action.member == "Answer") words.push_back("1");  // audio
      if (action.member == "Drop") words.insert(words.end(), {"0", ""});
      Invoke("call", words);
    }
    std::fflush(out_);
    if (afterPrint_) afterPrint_();
  }
}

void HostSession::OnEvent(DISPID dispid, const std::vector<Variant>& args) {
  ReceivedEvent event;
  const EventInfo* info = nullptr;
  // The last event entry with this dispid wins; an event not found in the type info is named
  // DISPIDn, with parameters argN.
  for (size_t i = 0; typeInfo_ && i < typeInfo_->eventCount; ++i) {
    if (typeInfo_->events[i].dispid == dispid) info = &typeInfo_->events[i];
  }
  event.name = info ? info->name : "DISPID" + std::to_string(dispid);
  for (size_t i = 0; i < args.size(); ++i) {
    bool named = info && i < info->paramCount;
    event.paramNames.push_back(named ? info->params[i].name : "arg" + std::to_string(i));
    event.values.push_back(Show(args[i], named ? info->params[i].enumeration : nullptr));
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  char stamp[32];
  // Milliseconds since start_, right-aligned to six places, e.g. "  1234 ms ".
  std::snprintf(stamp, sizeof stamp, "%6lld ms ", static_cast<long long>(elapsed));
  Print(stamp + ("event " + describe(event)));
  // values[0] is taken as the line and values[1] as the state. Each state is compared by name and
  // by number, since Show gives the number when no enumeration name was found.
  if (event.name == "OnCallStateChanged" && event.values.size() >= 2) {
    const std::string& state = event.values[1];
    auto schedule = [&](const char* member, long long ms) {
      Schedule({Clock::now() + std::chrono::milliseconds(ms), member, event.values[0]});
    };
    // A negative autoAnswerMs_ disables answering; a Drop is due at once and runs at the next
    // pump.
    if (autoAnswerMs_ >= 0 && (state == "CALLSTATE_OFFERING" || state == "1")) schedule("Answer", autoAnswerMs_);
    if (autoDrop_ && (state == "CALLSTATE_DISCONNECTED" || state == "6")) schedule("Drop", 0);
  }
  // Like the desktop program: an address change or a wake that the engine cannot ride out.
  bool reinitAsked = event.name == "OnNetworkChanged" && !event.values.empty() && event.values[0] == "True";
  // At most one Reinit is pending at a time, and it needs reinit_ set and flags from an Initialize
  // in force.
  bool pending = std::any_of(actions_.begin(), actions_.end(), [](const LineAction& a) { return a.member == "Reinit"; });
  if (reinitAsked && reinit_ && initFlags_ && !pending) Schedule({Clock::now(), "Reinit", *initFlags_});
  // Every event is queued for waits, including those that scheduled actions.
  unclaimed_.push_back(std::move(event));
  if (unclaimed_.size() > kMaxUnclaimedEvents) unclaimed_.pop_front();
}

int HostSession::ReadConditions(const EventInfo* event, const std::string& eventName,
                                std::vector<std::string>::const_iterator begin,
                                std::vector<std::string>::const_iterator end, Conditions* conditions) {
  // Each word is split at its first '=', so a value may itself contain '='. Names are checked only
  // when the event is known, and an empty range is accepted.
  for (auto word = begin; word != end; ++word) {
    std::size_t eq = word->find('=');
    if (eq == std::string::npos) {
      std::fprintf(out_, "error: %s is not PARAM=VALUE (wait EVENT [PARAM=VALUE...] SECONDS)\n", word->c_str());
      return kExitUsage;
    }
    std::string param = word->substr(0, eq);
    std::vector<std::string> known = ParamNames(eventName);
    if (event && std::find(known.begin(), known.end(), param) == known.end()) {
      return Unknown(eventName + " has no parameter", param, known);
    }
    conditions->emplace_back(param, word->substr(eq + 1));
  }
  return kExitOk;
}

int HostSession::Wait(const std::vector<std::string>& words) {
  // Grammar: wait EVENT [PARAM=VALUE...] SECONDS [unless PARAM=VALUE...] [as NAME]. "as NAME" is
  // removed from the end first, then the words from the first "unless" after EVENT, leaving
  // SECONDS last.
  std::vector<std::string> head(words.begin(), words.end());
  std::string keepAs;
  if (head.size() >= 4 && head[head.size() - 2] == "as") {
    keepAs = head.back();
    head.resize(head.size() - 2);
    if (!isName(keepAs)) {
      std::fprintf(out_, "error: %s cannot name an event (letters, digits and _)\n", keepAs.c_str());
      return kExitUsage;
    }
  }
  auto unless = std::find(head.begin() + 2, head.end(), "unless");
  std::vector<std::string> unlessWords(unless == head.end() ? head.end() : unless + 1, head.end());
  if (unless != head.end() && unlessWords.empty()) {
    std::fprintf(out_, "error: unless needs PARAM=VALUE...\n");
    return kExitUsage;
  }
  head.erase(unless, head.end());
  const std::string& name = head[1];
  const EventInfo* info = FindEvent(name);
  // An unknown event is refused only when type info exists; without it any name can be waited for.
  if (!info && typeInfo_) return Unknown("no event", name, EventNames());
  double seconds = 0;
  if (head.size() < 3 || !parseSeconds(head.back(), &seconds)) {
    std::fprintf(out_, "error: wait %s needs SECONDS last (a number, may have decimals)\n", name.c_str());
    return kExitUsage;
  }
  Conditions wanted, refused;
  if (int code = ReadConditions(info, name, head.begin() + 2, head.end() - 1, &wanted); code != kExitOk) return code;
  if (int code = ReadConditions(info, name, unlessWords.begin(), unlessWords.end(), &refused); code != kExitOk) {
    return code;
  }
  // The `unless` values replace the wanted ones of the same parameter; the others still apply.
  Conditions failing = refused;
  for (const auto& condition : wanted) {
    bool replaced = std::any_of(refused.begin(), refused.end(), [&](const auto& r) { return r.first == condition.first; });
    if (!replaced) failing.push_back(condition);
  }
  std::optional<ReceivedEvent> taken;
  bool failed = false;
  // Scans oldest first, events queued before this wait included. An event matching `wanted`
  // succeeds; with `unless` given, one matching `failing` ends the wait as a failure; any other
  // event stays queued.
  auto take = [&] {
    for (auto it = unclaimed_.begin(); it != unclaimed_.end(); ++it) {
      if (it->name != name) continue;
      bool good = matches(*it, wanted);
      if (!good && (refused.empty() || !matches(*it, failing))) continue;
      failed = !good;
      taken = std::move(*it);
      unclaimed_.erase(it);  // only this one: what came before it stays for later waits
      return true;
    }
    return false;
  };
  // Capped at a day, with fractions of a millisecond dropped: 0.0005 s gives 0 ms, which still
  // checks the queued events once.
  auto limit = std::chrono::milliseconds(static_cast<long long>(std::min(seconds * 1000, double(kMaxWaitMs))));
  if (!PumpUntil(Clock::now() + limit, take)) {
    // A timeout keeps nothing, and the queue is left as it was.
    std::fprintf(out_, "wait %s: timed out after %g s\n", name.c_str(), seconds);
    return kExitWaitTimedOut;
  }
  if (failed) {
    std::fprintf(out_, "wait %s: %s came instead\n", name.c_str(), describe(*taken).c_str());
    return kExitMemberFailed;
  }
  // A later wait with the same name replaces the kept event.
  if (!keepAs.empty()) kept_[keepAs] = std::move(*taken);
  return kExitOk;
}

int HostSession::Sleep(const std::vector<std::string>& words) {
  long long ms = 0;
  // Only whole, non-negative milliseconds are accepted.
  if (!parseNumber(words[1], &ms) || ms < 0) {
    std::fprintf(out_, "error: sleep takes milliseconds, not %s\n", words[1].c_str());
    return kExitUsage;
  }
  // Sleeping keeps pumping, so events print and due actions run during it.
  Pump(std::min(ms, kMaxWaitMs));
  return kExitOk;
}

}  // namespace vx::host
