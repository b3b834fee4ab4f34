#pragma once
// The provisioning server (stored encrypted), how its certificate is checked, and the result
// of the last login.
#include "params/TVXArchive.hpp"

namespace vx {

struct VXLoginParam {
  DWORD Status;
  char Message[4092];
  char Server[128];
  // Set only for a server whose certificate comes from a private authority: the login then
  // skips certificate checks and the password may reach whoever answers.
  DWORD IgnoreCertificateErrors;
};

class CVXLoginParam final : public TVXArchive<VXLoginParam>, public TVXParamGroup<CVXLoginParam> {
 public:
  static const GroupTraits kTraits;

 private:
  friend class TVXParamGroup<CVXLoginParam>;
  explicit CVXLoginParam(std::unique_ptr<CVXStorage> storage);
};

template <>
struct GroupOf<VXLoginParam> {
  using type = CVXLoginParam;
};

}  // namespace vx
