/*
 * Turns configuration text or a file into a parsed document and applies it to the groups. parse()
 * refuses oversized or too deeply nested input before the XML reader sees it. apply() then runs
 * the caller's parsed step and checks the root. It imports the login group and each group from
 * kParameterGroups in table order, then runs the billing and finish steps. The text and file entry
 * points share these two steps, and both log a decoding error when reading or parsing fails.
 */
#include "params/ConfigurationDocument.hpp"

#include <tinyxml.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "params/CVXApplicationParam.hpp"
#include "params/CVXAudioParam.hpp"
#include "params/CVXHandsetParam.hpp"
#include "params/CVXLoginParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "params/CVXSystemParam.hpp"
#include "params/ParamsConfig.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

using namespace paramsconfig;

// Pairs an element name under "Parameters" with the import of one group, so the table can drive a
// single loop.
struct GroupImport {
  const char* element;
  void (*import)(const TiXmlElement* element);
};

template <typename G>
void importGroup(const TiXmlElement* element) {
  G::Instance()->Import(element);
}

// The groups under "Parameters", in the order they are applied.
constexpr GroupImport kParameterGroups[] = {
    {"SIP", importGroup<CVXSIPParam>},         {"Audio", importGroup<CVXAudioParam>},
    {"App", importGroup<CVXApplicationParam>}, {"Handset", importGroup<CVXHandsetParam>},
    {"NAT", importGroup<CVXNatParam>},         {"Network", importGroup<CVXNetworkParam>},
    {"System", importGroup<CVXSystemParam>},
};

// Deepest element nesting, counted by a light scan of the tags.
std::size_t nestingDepth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t at = 0;
  // Moves `at` past the end marker, or to the end of the text when the marker is absent, so an
  // unclosed comment ends the scan.
  auto skipPast = [&](std::string_view end) {
    std::size_t found = text.find(end, at);
    at = found == std::string_view::npos ? text.size() : found + end.size();
  };
  // For example, "<a><b/><c></c></a>" opens a (depth 1), skips the self-closing b, opens c (depth
  // 2) and closes both, giving 2.
  while ((at = text.find('<', at)) != std::string_view::npos) {
    std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      skipPast(">");
    } else {
      std::size_t end = at + 1;
      char quote = 0;
      // Quotes are tracked so that a '>' inside an attribute value does not end the tag.
      for (; end < text.size(); ++end) {
        char c = text[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (rest.starts_with("</")) {
        // A stray closing tag cannot push the depth below zero.
        if (depth) --depth;
      } else if (end >= text.size() || text[end - 1] != '/') {
        deepest = std::max(deepest, ++depth);
      }
      at = end;
    }
  }
  return deepest;
}

// Parses a document the reader can take without running out of stack.
bool parse(TiXmlDocument& document, const std::string& text) {
  // The size check runs first, so an oversized text is never scanned.
  if (text.size() > kMaxDocumentBytes || nestingDepth(text) > kMaxDocumentDepth) return false;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  return !document.Error();
}

bool apply(const TiXmlDocument& document, const ConfigurationSteps& steps) {
  if (steps.parsed) steps.parsed(document);
  const TiXmlElement* root = document.RootElement();
  if (!root || root->ValueStr() != kDocumentRoot) {
    Log(kDocumentChannel, LOG_ERROR, "Invalid XML response format");
    return false;
  }
  // Login is read straight under the root rather than under "Parameters", and it is imported even
  // when "Parameters" is absent.
  CVXLoginParam::Instance()->Import(root->FirstChildElement(CVXLoginParam::kTraits.element));
  if (const TiXmlElement* parameters = root->FirstChildElement(kParametersElement)) {
    // A group whose element is missing is still called, with null.
    for (const GroupImport& group : kParameterGroups) group.import(parameters->FirstChildElement(group.element));
    if (steps.billing) steps.billing(parameters->FirstChildElement(kBillingElement));
  }
  if (steps.finish) steps.finish(root);
  return true;
}

std::optional<std::string> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char chunk[4096];
  // The loop also takes the short last chunk: read() fails on it, but gcount() still holds its
  // bytes.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Reading stops as soon as the limit is passed, so a huge file is never held whole.
    if (text.size() > kMaxDocumentBytes) return std::nullopt;
  }
  return text;
}

}  // namespace

bool ApplyConfigurationText(std::string_view text, const ConfigurationSteps& steps) {
  TiXmlDocument document;
  if (!parse(document, std::string(text))) {
    Log(kDocumentChannel, LOG_ERROR, "Error during XML decoding, size(%lu)", static_cast<unsigned long>(text.size()));
    return false;
  }
  return apply(document, steps);
}

bool ApplyConfigurationFile(const char* path, const ConfigurationSteps& steps) {
  TiXmlDocument document;
  // A null path counts as a failed read and is logged with an empty name.
  std::optional<std::string> text = path ? readFile(path) : std::nullopt;
  if (!text || !parse(document, *text)) {
    Log(kDocumentChannel, LOG_ERROR, "Error during XML decoding, file(%s)", path ? path : "");
    return false;
  }
  return apply(document, steps);
}

}  // namespace vx
