#include "desktop/core/updater/DownloadMeter.hpp"

#include <gtest/gtest.h>

#include "desktop/core/updater/UpdaterDefaults.hpp"

namespace vx::desktop {
namespace {

TEST(DownloadMeterTest, ReportsAfterEveryFiftiethPieceWhateverSizeTheReadsHave) {
  const std::uint64_t total = 200 * kDownloadPieceBytes;
  DownloadMeter meter(total);
  int reports = 0;
  // Reads of 1000 bytes: a report is due once 50 pieces of 1300 are complete.
  for (std::uint64_t read = 0; read < total / 1000; ++read) {
    if (auto progress = meter.add(1000)) {
      ++reports;
      EXPECT_EQ(progress->received / kDownloadPieceBytes / kPiecesPerProgress, static_cast<std::uint64_t>(reports));
    }
  }
  EXPECT_EQ(reports, 4);
  EXPECT_EQ(meter.progress().received, total);
}

TEST(DownloadMeterTest, PercentAndLine) {
  struct Case {
    std::uint64_t received;
    std::uint64_t total;
    int percent;
    const char* line;
  };
  const Case cases[] = {
      {0, 102400, 0, "0kB of 100 kB complete"},
      {51200, 102400, 50, "50kB of 100 kB complete"},
      {102399, 102400, 99, "99kB of 100 kB complete"},  // truncated, never rounded up
      {102400, 102400, 100, "100kB of 100 kB complete"},
      // No size in the answer: bytes only, at 0 %, never a division by zero.
      {0, 0, 0, "0kB kB complete"},
      {5 * 1024 * 1024, 0, 0, "5120kB kB complete"},
      // More than announced stays at 100 %.
      {300000, 102400, 100, "292kB of 100 kB complete"},
      // Large files: no overflow of the percentage.
      {kMaxInstallerBytes / 2, kMaxInstallerBytes, 50, "131072kB of 262144 kB complete"},
  };
  for (const Case& c : cases) {
    DownloadProgress progress{c.received, c.total};
    EXPECT_EQ(percentOf(progress), c.percent) << c.received << "/" << c.total;
    EXPECT_EQ(progressLine(progress, "kB complete"), c.line);
  }
}

}  // namespace
}  // namespace vx::desktop
