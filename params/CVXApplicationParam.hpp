/*
 * Declares the branding record of fixed-size char arrays that the archive reads and writes by
 * field offset. GroupOf maps the record type to its group class.
 */
#pragma once
// Branding and links of the host application; kept per user.
#include "params/TVXArchive.hpp"

namespace vx {

struct VXApplicationParam {
  // The 260-byte fields hold at most 259 characters and the 16-byte fields at most 15, because
  // loading and setting defaults keep room for the NUL.
  char UrlLogo[260];
  char LogoName[260];
  char LabelAbout[260];
  char UrlAbout[260];
  char ToolTipAbout[260];
  char AlphaRed[16];
  char AlphaGreen[16];
  char AlphaBlue[16];
  char BannerLink[260];
  char BannerWidth[16];
  char BannerHeight[16];
  char VoiceMailNumber[260];
};

class CVXApplicationParam final : public TVXArchive<VXApplicationParam>, public TVXParamGroup<CVXApplicationParam> {
 public:
  static const GroupTraits kTraits;

 private:
  friend class TVXParamGroup<CVXApplicationParam>;
  explicit CVXApplicationParam(std::unique_ptr<CVXStorage> storage);
};

template <>
struct GroupOf<VXApplicationParam> {
  using type = CVXApplicationParam;
};

}  // namespace vx
