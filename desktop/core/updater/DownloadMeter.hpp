#pragma once
// Counts a download in pieces and says when its progress is due, and how it reads.
#include <cstdint>
#include <optional>
#include <string>

#include "desktop/core/ports/Downloader.hpp"

namespace vx::desktop {

class DownloadMeter {
 public:
  explicit DownloadMeter(std::uint64_t total) : progress_{0, total} {}
  // Counts `bytes` as they arrive; the progress when a report is due.
  std::optional<DownloadProgress> add(std::uint64_t bytes);
  const DownloadProgress& progress() const { return progress_; }

 private:
  DownloadProgress progress_;
  std::uint64_t pendingBytes_ = 0;  // of the piece not yet complete
  std::uint64_t pieces_ = 0;
};

// Percent done, 0 while the size is unknown or nothing is expected, never above 100.
int percentOf(const DownloadProgress& progress);
// "<received>kB of <total>kB <unit>"; with an unknown size only "<received>kB <unit>".
std::string progressLine(const DownloadProgress& progress, const std::string& unit);

}  // namespace vx::desktop
