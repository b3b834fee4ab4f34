#pragma once
// The call's rules that need no dialog: which account a dialled text uses and the URL it names,
// what host text may reach a header, and the DTMF signal numbers of INFO.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::call {

struct DialTarget {
  int account = 0;
  std::string url;  // the target URL as text
};

// "#0..." selects account 0 and "#1..." account 1 when it exists (the prefix removed, text of
// at least 3 characters); a text of number characters becomes "sip:<digits>@<host>;user=phone"
// with blanks, dots, dashes, slashes and parentheses dropped and "#" written "%23"; anything
// else must read as a SIP URL. Nothing for a text that gives no URL.
std::optional<DialTarget> dialTarget(std::string_view text, std::string_view accountHost, bool hasAccount1);

// Host text for a header: CR, LF and every other control character removed.
std::string headerSafe(std::string_view text);
// A reason code for rejecting a call: 0 and anything outside 400..699 give 480.
std::int32_t rejectCode(std::int32_t code);

// The INFO body of a DTMF digit ("Signal = n"), nothing for a character that has no signal.
std::optional<std::string> infoSignalBody(char digit);
// The digit of an INFO body "Signal = n", nothing for another body or a signal above 16.
std::optional<char> infoSignalDigit(std::string_view body);

// A name cut to whole UTF-8 characters: a truncated or broken sequence is dropped.
std::string validUtf8(std::string_view text);

}  // namespace vx::call
