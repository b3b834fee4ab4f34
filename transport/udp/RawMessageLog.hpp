#pragma once
// The raw text of a sent or received message, written to the log line by line.
#include <string_view>

namespace vx {

// Writes each line of `text` as ">line" at trace level on `channel`, only when anyone reads the log.
// The media keys of an SDP ("a=crypto:" lines) are secrets: only what precedes them is written.
void logRawText(const char* channel, std::string_view text);

}  // namespace vx
