#include "platform/com/Variant.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/HResult.hpp"

namespace vx {
namespace {

// Numbers a host may pass for a 32-bit argument; those without a 32-bit value are refused, never
// converted (a NaN or out-of-range double cast to an integer is undefined behaviour).
TEST(VariantTest, NumbersConvertToThirtyTwoBitsOrAreRefusedAsOverflow) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    Variant input;
    HRESULT i4Result;
    std::int32_t i4;
    HRESULT ui4Result;
    std::uint32_t ui4;
  };
  const Case cases[] = {
      {Variant::R8(41.6), S_OK, 42, S_OK, 42u},
      {Variant::R8(-1), S_OK, -1, S_OK, 0xFFFFFFFFu},
      {Variant::R8(4294967295.0), S_OK, -1, S_OK, 0xFFFFFFFFu},
      {Variant::R8(4294967296.0), DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
      {Variant::R8(-2147483649.0), DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
      {Variant::R8(1e300), DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
      {Variant::R8(kNaN), DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
      {Variant::R8(kInf), DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
      {Variant::R8(-kInf), DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
      {Variant::String("twelve"), DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
      {Variant::String("12"), S_OK, 12, S_OK, 12u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.display());
    std::int32_t i4 = 0;
    std::uint32_t ui4 = 0;
    EXPECT_EQ(c.input.toI4(&i4), c.i4Result);
    if (c.i4Result == S_OK) {
      EXPECT_EQ(i4, c.i4);
    }
    EXPECT_EQ(c.input.toUI4(&ui4), c.ui4Result);
    if (c.ui4Result == S_OK) {
      EXPECT_EQ(ui4, c.ui4);
    }
  }
}

}  // namespace
}  // namespace vx
