#pragma once
// The updater's resources, limits and download cadence.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vx::desktop {

using namespace std::chrono_literals;

// Below the service's base URL. Each resource has a detached Ed25519 signature at "<path>.sig".
inline constexpr const char* kVersionDocumentPath = "/update/version.xml";
inline constexpr const char* kInstallerPath = "/update/setup";
inline constexpr const char* kSignatureSuffix = ".sig";

inline constexpr const char* kUpdateUserAgent = "Vocarix Desktop";
inline constexpr const char* kUpdateAccept = "Accept: */*";
inline constexpr std::chrono::milliseconds kUpdateConnectTimeout = 15s;
// The version document and a signature are small; a larger answer is not one of ours.
inline constexpr std::chrono::milliseconds kUpdateDocumentTimeout = 60s;
inline constexpr std::size_t kMaxVersionDocumentBytes = 64 * 1024;
inline constexpr std::size_t kMaxSignatureBytes = 1024;
// The installer's download has no total time limit, but one that stalls this long fails.
inline constexpr std::chrono::seconds kDownloadStallTimeout = 60s;
// An installer is read whole to check its signature, so its size is bounded.
inline constexpr std::uint64_t kMaxInstallerBytes = 256ull * 1024 * 1024;

// The version a document names when it has no minimum.
inline constexpr const char* kDefaultMinimumVersion = "1.9.19";
// Parts of a dotted version that are compared.
inline constexpr int kComparedVersionParts = 3;

// The download is counted in pieces; progress is reported after every so many of them.
inline constexpr std::size_t kDownloadPieceBytes = 1300;
inline constexpr std::size_t kPiecesPerProgress = 50;

// The installer's private folder in the temporary directory: "<prefix>XXXXXX".
inline constexpr const char* kInstallerFolderPrefix = "vocarixupdate-";
inline constexpr const char* kInstallerFileName = "setup";

// Starting the installer failed: "UpdateDesktop failed with error <errno>: <text>".
inline constexpr const char* kInstallerStartName = "UpdateDesktop";
inline constexpr const char* kInstallerStartCaption = "vocarix communicator";

}  // namespace vx::desktop
