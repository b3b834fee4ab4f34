#pragma once
// Numbers of the desktop program's texts. English is built into the program; the other
// languages are tables in the data folder (strings/<CODE>.tsv) that mirror it.
namespace vx::desktop::strings {

inline constexpr int kAbout = 101;
inline constexpr int kOpen = 102;
inline constexpr int kConfigure = 103;
inline constexpr int kLogin = 104;
inline constexpr int kExit = 105;
inline constexpr int kError = 108;
inline constexpr int kLoginSuccessful = 116;
inline constexpr int kInfo = 117;
inline constexpr int kConnectionLost = 118;
inline constexpr int kConnectionRecovered = 119;
inline constexpr int kProxyRefused = 137;
inline constexpr int kLogout = 138;
// The language list: "(XX) name", XX being the code stored in "Lang".
inline constexpr int kFirstLanguageName = 300;
inline constexpr int kLastLanguageName = 305;
inline constexpr int kAboutCaption = 400;
inline constexpr int kAboutNotice = 401;
inline constexpr int kOk = 402;
inline constexpr int kNoConnectionHeading = 410;
inline constexpr int kNoConnectionText = 411;
inline constexpr int kNoConnectionRetry = 412;

}  // namespace vx::desktop::strings
