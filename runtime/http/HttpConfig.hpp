#pragma once
// Limits and fixed texts of the HTTP client, in one place.
#include <cstddef>

namespace vx::httpconfig {

inline constexpr const char* kChannel = "HTTPCLIENT";
inline constexpr const char* kAgent = "CVXHttpClient";
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// The body grows in steps of this size when the server sends no length.
inline constexpr std::size_t kBodyStep = 1024;
// An answer bigger than this is refused: the client keeps the whole body in memory.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
// Cookie headers are read up to this many bytes.
inline constexpr std::size_t kMaxCookieHeader = 4096;
// Redirections followed before a request fails; an https request is never sent on to http.
inline constexpr long kMaxRedirects = 3;

// Cookie attributes that are not cookies.
inline constexpr const char* kCookieAttributes[] = {"expires", "domain", "path", "secure", "httponly"};

}  // namespace vx::httpconfig
