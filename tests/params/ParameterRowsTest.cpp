// A group's rows must give each field of its record one row, in the record's order, under keys
// that differ, and a row takes only a field of its own type: what slips past these checks would
// load, save or list one setting under another's key.
#include <gtest/gtest.h>

#include "params/detail/ParameterRows.hpp"

namespace vx::detail {
namespace {

struct Record {
  DWORD number;
  char text[6];  // the next number is padded to its alignment
  DWORD other;
};

constexpr ParameterSpec kWhole[] = {
    ulongRow("Number", VX_FIELD(Record, number), 1),
    textRow("Text", VX_FIELD(Record, text), ""),
    ulongRow("Other", VX_FIELD(Record, other), 2),
};
constexpr ParameterSpec kOutOfOrder[] = {
    ulongRow("Other", VX_FIELD(Record, other), 2),
    textRow("Text", VX_FIELD(Record, text), ""),
    ulongRow("Number", VX_FIELD(Record, number), 1),
};
constexpr ParameterSpec kFieldMissing[] = {
    ulongRow("Number", VX_FIELD(Record, number), 1),
    textRow("Text", VX_FIELD(Record, text), ""),
};
constexpr ParameterSpec kFieldTwice[] = {
    ulongRow("Number", VX_FIELD(Record, number), 1),
    textRow("Text", VX_FIELD(Record, text), ""),
    ulongRow("Other", VX_FIELD(Record, other), 2),
    ulongRow("Again", VX_FIELD(Record, other), 2),
};
constexpr ParameterSpec kKeyTwice[] = {
    ulongRow("Number", VX_FIELD(Record, number), 1),
    textRow("Text", VX_FIELD(Record, text), ""),
    ulongRow("Number", VX_FIELD(Record, other), 2),
};
constexpr ParameterSpec kKeyInTwoSections[] = {
    ulongRow("Number", VX_FIELD(Record, number), 1),
    textRow("Text", VX_FIELD(Record, text), ""),
    inSection("Rtp", ulongRow("Number", VX_FIELD(Record, other), 2)),
};

TEST(ParameterRowsTest, RowsMustCoverTheirRecordFieldByField) {
  static_assert(RowsCoverRecord<Record>(kWhole));
  static_assert(RowsCoverRecord<Record>(kKeyInTwoSections));
  static_assert(!RowsCoverRecord<Record>(kOutOfOrder));
  static_assert(!RowsCoverRecord<Record>(kFieldMissing));
  static_assert(!RowsCoverRecord<Record>(kFieldTwice));
  static_assert(!RowsCoverRecord<Record>(kKeyTwice));
  EXPECT_EQ(kWhole[1].size, sizeof Record::text);  // a text row's capacity is its field's
}

}  // namespace
}  // namespace vx::detail
