/*
 * Declares the NAT record filled by offset, its group class and its GroupOf mapping.
 */
#pragma once
// NAT traversal settings.
#include "params/TVXArchive.hpp"

namespace vx {

struct VXNatParam {
  DWORD HasNAT;
  DWORD PortRefresh;
  char NATExternalIP[16];
  DWORD UseSDPPrivateAttribute;
  DWORD NATMask;
};

class CVXNatParam final : public TVXArchive<VXNatParam>, public TVXParamGroup<CVXNatParam> {
 public:
  static const GroupTraits kTraits;

 private:
  friend class TVXParamGroup<CVXNatParam>;
  explicit CVXNatParam(std::unique_ptr<CVXStorage> storage);
};

template <>
struct GroupOf<VXNatParam> {
  using type = CVXNatParam;
};

}  // namespace vx
