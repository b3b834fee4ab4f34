#pragma once
// Assertion and logging switches. Each load hands AssertMode to the assertion routine, which
// keeps its own copy.
#include "params/TVXArchive.hpp"

namespace vx {

struct VXSystemParam {
  DWORD AssertMode;
  DWORD LogMask;
  DWORD LogCryptPwd;
};

class CVXSystemParam final : public TVXArchive<VXSystemParam>, public TVXParamGroup<CVXSystemParam> {
 public:
  static const GroupTraits kTraits;

 private:
  friend class TVXParamGroup<CVXSystemParam>;
  explicit CVXSystemParam(std::unique_ptr<CVXStorage> storage);
};

template <>
struct GroupOf<VXSystemParam> {
  using type = CVXSystemParam;
};

}  // namespace vx
