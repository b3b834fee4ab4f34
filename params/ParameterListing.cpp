/*
 * Lists the parameter groups from one table, kGroups. The table pairs each group's traits with a
 * function that returns the group's shared instance as its core. ListParameters walks the table,
 * skips groups whose element name does not match, and asks each core for its parameters and their
 * text. ParameterGroupNames returns only the element names. The table order is the order of both
 * results.
 */
#include "params/ParameterListing.hpp"

#include <strings.h>

#include <memory>

#include "params/CVXApplicationParam.hpp"
#include "params/CVXAudioParam.hpp"
#include "params/CVXHandsetParam.hpp"
#include "params/CVXLoginParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "params/CVXSystemParam.hpp"

namespace vx {
namespace {

struct ListedGroup {
  const GroupTraits& traits;
  std::shared_ptr<CVXArchiveCore> (*instance)();
};

template <typename G>
std::shared_ptr<CVXArchiveCore> coreOf() {
  return G::Instance();
}

const ListedGroup kGroups[] = {
    {CVXSIPParam::kTraits, coreOf<CVXSIPParam>},         {CVXApplicationParam::kTraits, coreOf<CVXApplicationParam>},
    {CVXSystemParam::kTraits, coreOf<CVXSystemParam>},   {CVXNatParam::kTraits, coreOf<CVXNatParam>},
    {CVXNetworkParam::kTraits, coreOf<CVXNetworkParam>}, {CVXHandsetParam::kTraits, coreOf<CVXHandsetParam>},
    {CVXAudioParam::kTraits, coreOf<CVXAudioParam>},     {CVXLoginParam::kTraits, coreOf<CVXLoginParam>},
};

bool sameName(std::string_view a, const char* b) {
  // Lengths are compared first so that a prefix cannot match: "Net" against "Network" fails on
  // length even though the first three letters agree.
  return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

std::vector<std::string> ListParameters(std::string_view group) {
  std::vector<std::string> lines;
  for (const ListedGroup& listed : kGroups) {
    if (!group.empty() && !sameName(group, listed.traits.element)) continue;
    // The shared pointer keeps the group alive while its parameters are walked.
    std::shared_ptr<const CVXArchiveCore> core = listed.instance();
    for (const auto& parameter : core->Parameters()) {
      std::string line = listed.traits.element;
      // For example, group "SIP", section "Proxy" and key "Port" give "SIP.Proxy.Port=" followed
      // by the core's text for that parameter.
      if (!parameter->Section().empty()) line += "." + parameter->Section();
      line += "." + parameter->Key() + "=" + core->Text(*parameter);
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::vector<std::string> ParameterGroupNames() {
  std::vector<std::string> names;
  for (const ListedGroup& listed : kGroups) names.emplace_back(listed.traits.element);
  return names;
}

}  // namespace vx
