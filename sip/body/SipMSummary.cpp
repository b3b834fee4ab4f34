#include "sip/body/SipMSummary.hpp"

#include <string_view>

#include "runtime/log/Log.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {
namespace {

constexpr std::string_view kBlanks = " \t";

// The message classes by their line names, in the order of SipMessageClass.
constexpr std::string_view kClassNames[kSipMessageClassCount] = {
    "Voice-Message", "Fax-Message", "Multimedia-Message", "Pager-Message", "Text-Message", "None",
};

std::string_view trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The next line without its line end; false when the text is used up.
bool nextLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  std::size_t lf = text.find('\n');
  line = text.substr(0, lf);
  text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// "name: value" cut at the first colon, both trimmed; false for a line without one.
bool splitField(std::string_view line, std::string_view& name, std::string_view& value) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  name = trim(line.substr(0, colon));
  value = trim(line.substr(colon + 1));
  return true;
}

// new "/" old, optionally followed by "(" urgent new "/" urgent old ")". A part that is missing
// leaves its counts empty; a missing ")" lets the urgent pair run to the end of the line.
SipMessageCounts readCounts(std::string_view value) {
  SipMessageCounts counts;
  std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return counts;
  counts.newCount.assign(trim(value.substr(0, slash)));
  std::string_view rest = value.substr(slash + 1);
  std::size_t open = rest.find('(');
  counts.oldCount.assign(trim(rest.substr(0, open)));
  if (open == std::string_view::npos) return counts;
  std::string_view urgent = rest.substr(open + 1);
  urgent = urgent.substr(0, urgent.find(')'));
  std::size_t urgentSlash = urgent.find('/');
  if (urgentSlash == std::string_view::npos) return counts;
  counts.urgentNew.assign(trim(urgent.substr(0, urgentSlash)));
  counts.urgentOld.assign(trim(urgent.substr(urgentSlash + 1)));
  return counts;
}

}  // namespace

SipMSummary::SipMSummary(const Data& text)
    : SipContentData("application", "simple-message-summary"), text_(text) {
  parse();
}

const SipMessageCounts& SipMSummary::getCounts(SipMessageClass messageClass) const {
  static const SipMessageCounts kNone;
  auto index = static_cast<std::size_t>(messageClass);
  return index < counts_.size() ? counts_[index] : kNone;
}

void SipMSummary::parse() {
  std::string_view rest = text_.view();
  std::string_view line;
  std::string_view name;
  std::string_view value;
  if (!nextLine(rest, line) || !splitField(line, name, value) || !Data::equalsNoCase(name, "Messages-Waiting")) {
    Log(kSipLogChannel, LOG_TRACE, "message summary does not begin with Messages-Waiting");
    return;
  }
  valid_ = true;
  messagesWaiting_.assign(value);
  while (nextLine(rest, line)) {
    if (!splitField(line, name, value)) continue;
    if (Data::equalsNoCase(name, "Message-Account")) {
      account_ = SipUrl(Data(value));
      continue;
    }
    for (std::size_t i = 0; i < kSipMessageClassCount; ++i) {
      if (Data::equalsNoCase(name, kClassNames[i])) counts_[i] = readCounts(value);
    }
  }
}

}  // namespace vx
