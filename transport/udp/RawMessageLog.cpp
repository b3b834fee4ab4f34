#include "transport/udp/RawMessageLog.hpp"

#include "runtime/log/Log.hpp"

namespace vx {

void logRawText(const char* channel, std::string_view text) {
  if (!LogEnabled()) return;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Log(channel, LOG_TRACE, ">%.*s", static_cast<int>(line.size()), line.data());
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace vx
