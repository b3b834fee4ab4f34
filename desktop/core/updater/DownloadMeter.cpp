/*
 * Counts the bytes of the installer download and reports progress only once every
 * kPiecesPerProgress whole pieces. It also turns a progress value into the percentage and the kB
 * line the updater's dialog shows.
 */
#include "desktop/core/updater/DownloadMeter.hpp"

#include <algorithm>

#include "desktop/core/updater/UpdaterDefaults.hpp"

namespace vx::desktop {

std::optional<DownloadProgress> DownloadMeter::add(std::uint64_t bytes) {
  bool due = false;
  progress_.received += bytes;
  pendingBytes_ += bytes;
  // Whole pieces are counted across calls, with the remainder carried in pendingBytes_. One call
  // that completes several pieces still produces at most one report.
  while (pendingBytes_ >= kDownloadPieceBytes) {
    pendingBytes_ -= kDownloadPieceBytes;
    if (++pieces_ % kPiecesPerProgress == 0) due = true;
  }
  if (!due) return std::nullopt;
  return progress_;
}

int percentOf(const DownloadProgress& progress) {
  if (progress.total == 0) return 0;
  // Clamped so that a download overrunning its announced size shows 100. For example, 3 of 4 bytes
  // gives 75.
  std::uint64_t received = std::min(progress.received, progress.total);
  return static_cast<int>(received * 100 / progress.total);
}

std::string progressLine(const DownloadProgress& progress, const std::string& unit) {
  // Sizes are whole kB, rounded down, so 1536 bytes read as 1kB.
  std::string received = std::to_string(progress.received / 1024) + "kB";
  if (progress.total == 0) return received + " " + unit;
  return received + " of " + std::to_string(progress.total / 1024) + " " + unit;
}

}  // namespace vx::desktop
