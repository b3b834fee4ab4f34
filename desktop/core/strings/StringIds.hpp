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
// The updater's dialogs and its failure box.
inline constexpr int kUpdateDownloading = 121;
inline constexpr int kUpdateUnit = 122;
inline constexpr int kUpdateCancel = 123;
inline constexpr int kUpdateInstall = 124;
inline constexpr int kUpdateFailed = 125;
inline constexpr int kUpdateAvailable = 127;
inline constexpr int kUpdateMandatory = 128;
inline constexpr int kUpdateYes = 129;
inline constexpr int kUpdateNo = 130;
inline constexpr int kUpdateExit = 131;
// The settings sheet: the toolbar's sides and its caption.
inline constexpr int kSideLeft = 132;
inline constexpr int kSideRight = 133;
inline constexpr int kConfiguration = 134;
// Captions of the question and of the progress dialog.
inline constexpr int kUpdateCaption = 420;
inline constexpr int kUpdateProgressCaption = 421;
// The crash report's question and its answer.
inline constexpr int kCrashQuestion = 135;
inline constexpr int kCrashSaved = 136;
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
