/*
 * Runs the SIP page. Five text fields are bound through member pointers to VXSIPParam char arrays,
 * so Open and Save each copy them in a single loop. The signaling port is automatic when stored as
 * 0, and otherwise custom and editable. Check validates the URI and a custom port. Tick refreshes
 * the registration status line through the sheet callback each time it is called.
 */
#include "control/sheet/CVXSIPCfg.hpp"

#include "engineapi/Constants.hpp"
#include "params/CVXSIPParam.hpp"
#include "control/sheet/PageLayout.hpp"
#include "control/sheet/SheetDefaults.hpp"
#include "control/sheet/SheetInputs.hpp"

namespace vx {
namespace {

// The texts the page edits, with the parameter each one holds.
struct TextBinding {
  int id;
  // Points to a 128-char member of VXSIPParam and is applied to the live instance in Open and
  // Save.
  char (VXSIPParam::*field)[128];
};
constexpr TextBinding kTexts[] = {
    {CVXSIPCfg::kName, &VXSIPParam::UserAgentName},
    {CVXSIPCfg::kUri, &VXSIPParam::UserAgentURI},
    {CVXSIPCfg::kProxyAddress, &VXSIPParam::ProxyAddress},
    {CVXSIPCfg::kRegistrationUser, &VXSIPParam::RegistrationUser},
    {CVXSIPCfg::kRegistrationPassword, &VXSIPParam::RegistrationPassword},
};

// States 0 to 3 map to the disconnected, connecting, connected and registration-error texts. A
// failed callback gives the unknown text, and any other state gives an empty line.
std::string statusText(bool valid, std::int32_t state) {
  if (!valid) return PageText(sheet::kTextUnknown);
  switch (state) {
    case 0: return PageText(sheet::kTextDisconnected);
    case 1: return PageText(sheet::kTextConnecting);
    case 2: return PageText(sheet::kTextConnected);
    case 3: return PageText(sheet::kTextRegistrationError);
    default: return {};
  }
}

}  // namespace

CVXSIPCfg::CVXSIPCfg(SheetServices& services) : ConfigurationPage("SIP", sheet::kSipDialog, services) {
  Add(kName, "UserAgentName", FieldKind::Edit).maxLength = sheet::kEditChars;
  Add(kUri, "UserAgentURI", FieldKind::Edit).maxLength = sheet::kEditChars;
  Add(kPortAutomatic, "PortAutomatic", FieldKind::Radio);
  Add(kPortCustom, "PortCustom", FieldKind::Radio);
  Add(kPort, "Port", FieldKind::Number).maxLength = sheet::kMaxPortDigits;
  Add(kRegistrationUser, "RegistrationUser", FieldKind::Edit).maxLength = sheet::kEditChars;
  Add(kRegistrationPassword, "RegistrationPassword", FieldKind::Password).maxLength = sheet::kEditChars;
  Add(kStatus, "Status", FieldKind::Text);
  Add(kProxyAddress, "ProxyAddress", FieldKind::Edit).maxLength = sheet::kEditChars;
  // The version text is set once here; Open does not touch it.
  Add(kVersion, "Version", FieldKind::Text).text = control::kVersion;
}

void CVXSIPCfg::Open() {
  auto sip = CVXSIPParam::Instance();
  // Each char array is read as a C string, up to its terminator.
  for (const TextBinding& binding : kTexts) Field(binding.id).text = (sip.get()->*binding.field);
  // 0 means automatic: the box shows kShownSignalingPort, disabled, and Save writes 0 back.
  bool custom = sip->UserAgentPort != 0;
  Field(kPortCustom).checked = custom;
  Field(kPortAutomatic).checked = !custom;
  Field(kPort).text = std::to_string(custom ? sip->UserAgentPort : sheet::kShownSignalingPort);
  Field(kPort).enabled = custom;
  // The proxy is kept as it is: loaded, hidden, written back unchanged.
  Field(kProxyAddress).visible = false;
}

std::optional<std::string> CVXSIPCfg::Check() {
  // Checked as it would be stored: trailing blanks go.
  if (!sheet::IsParsableSipUri(sheet::StoredText(Field(kUri).text, sheet::kStoredTextBytes))) return PageText(sheet::kTextUserAgentUri);
  // A custom port must parse and pass IsAcceptedSignalingPort. In automatic mode the port is not
  // checked.
  if (Field(kPortCustom).checked) {
    std::optional<std::uint32_t> port = sheet::ParsePort(Field(kPort).text);
    if (!port || !sheet::IsAcceptedSignalingPort(*port)) return PageText(sheet::kTextSignalingPort);
  }
  return std::nullopt;
}

void CVXSIPCfg::Save() {
  auto sip = CVXSIPParam::Instance();
  // An unparsable custom port is stored as 0, the automatic value.
  sip->UserAgentPort = Field(kPortCustom).checked ? sheet::ParsePort(Field(kPort).text).value_or(0) : 0;
  for (const TextBinding& binding : kTexts) {
    std::string stored = sheet::StoredText(Field(binding.id).text, sheet::kStoredTextBytes);
    char* target = sip.get()->*binding.field;
    // std::string::copy writes no terminator, so one is placed right after the copied characters.
    stored.copy(target, sheet::kStoredTextBytes);
    target[stored.size()] = '\0';
  }
  sip->SaveAll();
}

void CVXSIPCfg::Changed(int id) {
  if (id == kPortAutomatic || id == kPortCustom) Field(kPort).enabled = Field(kPortCustom).checked;
}

// Reads the registration state through the callback on each tick. With no callback, or when the
// call fails, the line shows the unknown text.
void CVXSIPCfg::Tick() {
  std::int32_t state = 0;
  bool valid = services_.callback && services_.callback(sheet::kCodeRegistrationState, &state);
  Field(kStatus).text = statusText(valid, state);
}

}  // namespace vx
