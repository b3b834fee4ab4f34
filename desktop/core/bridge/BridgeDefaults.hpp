#pragma once
// The bridge's limits and fixed texts, in one place.
#include <cstddef>

namespace vx::bridge {

// A page request larger than this is dropped unread; the largest real one (exported billing
// data in pieces) stays far below it.
inline constexpr std::size_t kMaxInvokeBytes = 16 * 1024 * 1024;
// At most this many arguments are kept from one request; the largest function takes six.
inline constexpr std::size_t kMaxInvokeArguments = 64;
// A billing export buffer grows to at most this many bytes; more is refused.
inline constexpr std::size_t kMaxExportBytes = 64 * 1024 * 1024;

// Extensions a page may name for exported data.
inline constexpr std::size_t kMaxExtensionLength = 16;

// Whole numbers taken from a page must lie in this range (window sizes, indexes, shifts).
inline constexpr double kMaxPageInteger = 1'000'000;
inline constexpr double kMinPageInteger = -1'000'000;
// Volumes from a page.
inline constexpr double kMaxVolume = 100;

inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kProgramCaption = "vocarix communicator";
inline constexpr const char* kFlashCallErrorCaption = "Flash call error";
inline constexpr const char* kSeriousError = "Serious error 1045";
inline constexpr const char* kNoParentWindow = "This window has no parent";

// What "whichBrowser" tells a page.
inline constexpr const char* kBrowserName = "vocarix desktop";
inline constexpr const char* kVersionText = " 2.0.2";
inline constexpr const char* kBuildKind = "release";
inline constexpr int kBrowserGeneration = 1;

// Reply texts.
inline constexpr const char* kReplyDone = "<Number>0</Number>";
inline constexpr const char* kReplyNotImplemented = "<Number>1</Number>";
inline constexpr const char* kReplyTrue = "<true/>";
inline constexpr const char* kReplyOk = "<string>OK</string>";
inline constexpr const char* kReplyAppended = "<number>1</number>";

// Names of the secondary windows in the window registry.
inline constexpr const char* kSearchWindow = "vmSearch";
inline constexpr const char* kBillingWindow = "vmBilling";
inline constexpr const char* kCardWindowPrefix = "_CContactCardWnd_";

// How far each further contact card moves from the last, in pixels, so cards cascade.
inline constexpr int kCardCascade = 50;

// The phone page only ever uses the first line.
inline constexpr int kLine = 0;

}  // namespace vx::bridge
