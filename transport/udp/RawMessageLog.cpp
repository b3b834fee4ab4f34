#include "transport/udp/RawMessageLog.hpp"

#include "runtime/log/Log.hpp"

namespace vx {
namespace {

constexpr std::string_view kKeyLine = "a=crypto:";
constexpr std::string_view kKeyMethod = "inline:";

// A key line keeps its tag and suite; the key is cut at its method's name, or the line after its name.
std::string_view withoutKey(std::string_view line) {
  if (line.substr(0, kKeyLine.size()) != kKeyLine) return line;
  std::size_t key = line.find(kKeyMethod);
  return line.substr(0, key == std::string_view::npos ? kKeyLine.size() : key + kKeyMethod.size());
}

}  // namespace

void logRawText(const char* channel, std::string_view text) {
  if (!LogEnabled()) return;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = withoutKey(line);
    Log(channel, LOG_TRACE, ">%.*s", static_cast<int>(line.size()), line.data());
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace vx
