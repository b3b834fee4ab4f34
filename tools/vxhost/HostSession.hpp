#pragma once
// A scriptable host of one automation control: it creates the control through the registry,
// connects an event sink, and runs commands against it.
//
//   get NAME [ARG...]                 read a property, print "NAME = value"
//   put NAME [ARG...] VALUE           write a property
//   call NAME [ARG...]                call a method, print its result if it has one
//   expect get NAME [ARG...] = VALUE  read a property and fail unless it reads VALUE
//   wait EVENT [P=V...] SECONDS [unless P=V...] [as NAME]
//                                     take the first event EVENT with those values that no wait
//                                     has taken; fail at once when one with the `unless` values
//                                     comes first; `as NAME` keeps it for $NAME.P in later commands
//   sleep MS                          pump events for MS milliseconds
//   try COMMAND                       run COMMAND; a failure is reported but does not stop the script
//   params [GROUP]                    print the control's parameters as "Group.Key=value", passwords masked
//   help [NAME]                       list the members and events with their parameters
//
// Arguments are words or "quoted text"; @null is the null string, an enumeration value's name
// stands for its number, and $NAME.P is parameter P of the event kept as NAME. Member, event and
// parameter names the control does not know are refused (usage error) with the closest names.
// Every event is printed as "<ms since start> ms event NAME(PARAM=value, ...)", enumerations by
// name, values quoted where they hold a comma, a parenthesis, a quote or a blank.
//
// While events are pumped the session can act as a phone's user would: answer every offered
// call after a delay (auto-answer), clear a DISCONNECTED line at once (auto-drop), and initialize
// the control again when it asks to after an address change or a wake (re-init).
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.hpp"
#include "platform/com/Dispatch.hpp"
#include "platform/com/TypeInfo.hpp"

namespace vx::host {

enum ExitCode { kExitOk = 0, kExitMemberFailed = 1, kExitWaitTimedOut = 2, kExitUsage = 3 };

struct ReceivedEvent {
  std::string name;
  std::vector<std::string> paramNames;
  std::vector<std::string> values;  // as printed (unquoted): enum names where the parameter has one
};

// A member of the control as its dispatch table lists it: one entry per name, with the arguments
// of each way it can be invoked (empty optional: not invokable that way).
struct MemberParam {
  std::string name;  // empty where the control does not name it
  VARTYPE type;
};
struct MemberEntry {
  std::string name;
  std::optional<std::vector<MemberParam>> get, put, call;
};

// Adds one dispatch row (DISPATCH_METHOD, _PROPERTYGET or _PROPERTYPUT) to `members`; the rows of
// one property share an entry.
void AddMemberRow(std::vector<MemberEntry>& members, const std::string& name, WORD kind, std::vector<MemberParam> params);

// Adds the members a control's type information lists, with their parameter names.
void AddTypeInfoMembers(const TypeInfo& info, std::vector<MemberEntry>& members);

class HostSession {
 public:
  explicit HostSession(std::FILE* out) : out_(out) {}
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Creates the control by ProgID or "{CLSID}" and connects to its events; kExitOk or kExitUsage.
  int Create(const std::string& progId, const std::string& clsid);
  // Applies a configuration document through the control's SetConfigurationFile.
  int ApplyConfiguration(const std::string& path);
  // Applies a configuration document given as text through SetConfiguration.
  int ApplyConfigurationText(const std::string& document);
  // Runs one command line; returns an exit code (kExitOk to go on).
  int Run(const std::string& line);
  // Pumps events (and due actions) for `ms` milliseconds.
  void Pump(long long ms);
  // Handles the events that have arrived and the actions that are due, without waiting.
  void PumpPending();
  // Readable while events may be pending, for a caller that also waits for input.
  static int EventFd();
  // How long such a caller may wait before a line action falls due: milliseconds (0 when one is
  // due now), or -1 when none is waiting and only an event or input can give work.
  int MsUntilNextAction() const;

  // Answers every offered call `ms` after it was offered; a negative value does not answer.
  void SetAutoAnswer(long long ms) { autoAnswerMs_ = ms; }
  // Drops every line that becomes DISCONNECTED, so the next call is not refused as busy.
  void SetAutoDrop(bool on) { autoDrop_ = on; }
  // Initializes the control again (with the flags of the last Initialize) when OnNetworkChanged
  // asks for it; on by default.
  void SetReinit(bool on) { reinit_ = on; }
  // Called around every line the session prints by itself (events, automatic actions), so an
  // interactive prompt can step aside and come back.
  void SetPrintGuard(std::function<void()> before, std::function<void()> after) {
    beforePrint_ = std::move(before);
    afterPrint_ = std::move(after);
  }

  // Names for completion: the commands, the members, the events, an event's parameters and the
  // value names of one of them.
  static const std::vector<std::string>& Verbs();
  std::vector<std::string> MemberNames() const;
  std::vector<std::string> EventNames() const;
  std::vector<std::string> ParamNames(const std::string& event) const;
  std::vector<std::string> ValueNames(const std::string& event, const std::string& param) const;

  // Called by the sink for every event, on this thread.
  void OnEvent(DISPID dispid, const std::vector<Variant>& args);

 private:
  struct LineAction {
    std::chrono::steady_clock::time_point due;
    std::string member;  // "Answer", "Drop" or "Reinit"
    std::string line;
  };
  using Conditions = std::vector<std::pair<std::string, std::string>>;
  int RunWords(std::vector<std::string> words, bool tolerant);
  int RunVerb(const std::vector<std::string>& words);
  bool Substitute(std::vector<std::string>& words);
  // Pumps until `done` holds or the deadline passes, running due line actions on the way.
  template <typename Done>
  bool PumpUntil(std::chrono::steady_clock::time_point deadline, Done done);
  void RunDueActions();
  void Schedule(LineAction action);
  int Invoke(const std::string& verb, const std::vector<std::string>& words, Variant* result = nullptr);
  int Expect(const std::vector<std::string>& words);
  int Wait(const std::vector<std::string>& words);
  int Sleep(const std::vector<std::string>& words);
  int Params(const std::vector<std::string>& words);
  int Help(const std::vector<std::string>& words);
  int ReportFailure(const std::string& member, HRESULT hr);
  // kExitOk with the conditions, or kExitUsage after saying what is wrong.
  int ReadConditions(const EventInfo* event, const std::string& eventName,
                     std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end,
                     Conditions* conditions);
  int Unknown(const std::string& what, const std::string& name, const std::vector<std::string>& known);
  std::string Show(const Variant& value, const EnumInfo* enumeration) const;
  Variant WordValue(const std::string& word) const;
  const EventInfo* FindEvent(const std::string& name) const;
  const MemberEntry* FindMember(const std::string& name) const;
  void LoadMembers();
  void Print(const std::string& line);

  std::FILE* out_;
  ComPtr<IDispatch> control_;
  ComPtr<IDispatch> sink_;
  const TypeInfo* typeInfo_ = nullptr;
  DWORD cookie_ = 0;
  std::vector<MemberEntry> members_;            // empty when the control's library does not list them
  std::deque<ReceivedEvent> unclaimed_;         // events no wait has taken yet, oldest first
  std::map<std::string, ReceivedEvent> kept_;  // events kept by `wait ... as NAME`
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  long long autoAnswerMs_ = -1;
  bool autoDrop_ = false;
  bool reinit_ = true;
  std::optional<std::string> initFlags_;  // the flags of the Initialize in force, if any
  std::vector<LineAction> actions_;       // auto-answer, auto-drop and re-init, in due order
  std::function<void()> beforePrint_, afterPrint_;
};

// Splits a command line into words: blanks separate, double quotes group, \" and \\ escape.
std::vector<std::string> SplitWords(const std::string& line);
// An event value as printed: quoted (with \" and \\) when it holds a comma, a parenthesis, a
// quote, a backslash, a blank or a control character, so SplitWords reads it back whole.
std::string QuoteValue(const std::string& value);
// The names among `known` closest to `name` (spelling slips, case, a part of the name), best first.
std::vector<std::string> ClosestNames(const std::string& name, const std::vector<std::string>& known);

}  // namespace vx::host
