/*
 * Builds the branding group's parameters and traits. Each record field gets one text row with its
 * default, and the constructor passes the table and storage to TVXArchive.
 */
#include "params/CVXApplicationParam.hpp"

#include "params/detail/ParameterRows.hpp"

namespace vx {
namespace {

using namespace detail;
using R = VXApplicationParam;

// The colour components and banner sizes are text rows too. A value like "177" is stored and
// compared with its default as a string, so "0177" counts as changed and gets written.
constexpr ParameterSpec kParameters[] = {
    textRow("UrlLogo", VX_FIELD(R, UrlLogo), ""),
    textRow("LogoName", VX_FIELD(R, LogoName), "<None>"),
    textRow("LabelAbout", VX_FIELD(R, LabelAbout), ""),
    textRow("UrlAbout", VX_FIELD(R, UrlAbout), ""),
    textRow("ToolTipAbout", VX_FIELD(R, ToolTipAbout), ""),
    textRow("AlphaRed", VX_FIELD(R, AlphaRed), "177"),
    textRow("AlphaGreen", VX_FIELD(R, AlphaGreen), "194"),
    textRow("AlphaBlue", VX_FIELD(R, AlphaBlue), "220"),
    textRow("BannerLink", VX_FIELD(R, BannerLink), ""),
    textRow("BannerWidth", VX_FIELD(R, BannerWidth), "0"),
    textRow("BannerHeight", VX_FIELD(R, BannerHeight), "0"),
    textRow("VoiceMailNumber", VX_FIELD(R, VoiceMailNumber), ""),
};
// Adding or moving a field in VXApplicationParam needs a matching row at the same position, or
// this check stops the build.
static_assert(RowsCoverRecord<R>(kParameters), "one row per field of the record, in its order");

}  // namespace

// These traits use the per-user hive, unlike the other groups in this code, which use
// LocalMachine.
const GroupTraits CVXApplicationParam::kTraits{
    "VXApplicationParam", "App", RegistryHive::CurrentUser,
    "Software\\VB and VBA Program Settings\\Orvi Media\\SIP Orvi Phone SDK Ordane", true};

// Private, so the group is built only through TVXParamGroup, which is a friend.
CVXApplicationParam::CVXApplicationParam(std::unique_ptr<CVXStorage> storage)
    : TVXArchive(kTraits.typeName, kParameters, std::move(storage)) {}

}  // namespace vx
