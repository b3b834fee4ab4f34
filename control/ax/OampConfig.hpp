#pragma once
// Fixed values of the provisioning login, the upgrade offer and the logo cache, in one place.
#include <cstdint>

namespace vx::oampconfig {

inline constexpr const char* kChannel = "OAMP";

// Login request: product and version identity, and the kinds of login.
inline constexpr const char* kFirstLogin = "100";
inline constexpr const char* kRelogin = "200";
inline constexpr const char* kProductId = "183";
inline constexpr const char* kVersionId = "84231424";  // 5.05.69 packed as the bytes 5, 5, 69, 0
inline constexpr const char* kNoAddress = "255.255.255.255";
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// Bytes a form field carries unchanged; every other byte (the "+" too, which a form reader
// takes for a blank) travels as "%" and two lower-case hex digits.
inline constexpr const char* kFormSafeBytes =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ$-_.!*'(),";

// The login and the logo download wait this long to connect and at most this long per pause.
inline constexpr unsigned long kConnectTimeoutMs = 30000;
inline constexpr unsigned long kTransferTimeoutMs = 30000;

// Reply elements beyond the parameter groups.
inline constexpr const char* kBanner = "Banner";
inline constexpr const char* kBannerUri = "Uri";
inline constexpr const char* kBannerSize = "Size";
inline constexpr const char* kBannerSizePattern = "%15[0-9],%15[0-9]";
inline constexpr const char* kSystem = "System";
inline constexpr const char* kUpgrade = "Upgrade";
inline constexpr const char* kUpgradeType = "Type";
inline constexpr const char* kUpgradeUri = "Uri";
inline constexpr const char* kUpgradeComment = "Comment";
inline constexpr const char* kUpgradeRequired = "Required";
inline constexpr const char* kCurrency = "Currency";
inline constexpr const char* kAmountRemaining = "AmountRemaining";

// Locale texts of the upgrade prompt.
inline constexpr std::uint32_t kTextUpgradeOffered = 105;
inline constexpr std::uint32_t kTextUpgradeRequired = 106;
inline constexpr std::uint32_t kTextUpgradeCaption = 131;
// The error a refused mandatory upgrade leaves (no locale text exists for it).
inline constexpr const char* kUpgradeRefused = "A mandatory software upgrade was not installed.";

// Logo cache: the file name when the address ends in "/", and the folder under the user's data folder.
inline constexpr const char* kDefaultLogoName = "logo.bmp";
inline constexpr const char* kLogoFolder = "OrviMedia/softphone";

}  // namespace vx::oampconfig
