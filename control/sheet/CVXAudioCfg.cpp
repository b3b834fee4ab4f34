/*
 * Runs the audio page of the configuration sheet. Open fills the recording and playback lists from
 * the devices the sheet's services report, and selects the entry that matches the stored name.
 * Changed writes the device type and the processing switches into the live audio parameters as
 * soon as they change. Save writes the devices and switches and then saves the whole group. Each
 * list entry's data is either a device index or a marker item, and storeDevice uses that value to
 * decide whether to replace, clear or keep the stored device name. The module summary is rebuilt
 * after Open and after every change.
 */
#include "control/sheet/CVXAudioCfg.hpp"

#include <strings.h>

#include <cstring>

#include "engineapi/Constants.hpp"
#include "engineapi/LocaleText.hpp"
#include "params/CVXAudioParam.hpp"
#include "control/sheet/PageLayout.hpp"
#include "control/sheet/SheetDefaults.hpp"
#include "control/sheet/SheetInputs.hpp"
#include "mediaengine/include/VXSSip.h"
#include "media/stream/StmRules.hpp"

namespace vx {
namespace {

// The device-type radios with the DeviceType each stands for.
struct DeviceTypeRadio {
  int id;
  std::uint32_t type;
};
// Open checks the radio whose type equals DeviceType, and Changed maps a newly checked radio back
// to its type. Save does not use this table; it has its own chain.
constexpr DeviceTypeRadio kDeviceTypes[] = {
    {CVXAudioCfg::kHeadphones, stm::kHeadset},
    {CVXAudioCfg::kDesktopSpeakers, stm::kSpeakerphone},
    {CVXAudioCfg::kTelephone, stm::kHandset},
};

// The signal-processing modules the summary names, in its order.
struct ModuleName {
  unsigned bit;
  std::uint32_t text;
};
// The order here is the order the names appear in the summary. A module is named when its bit is
// set in the value from services_.moduleBits.
constexpr ModuleName kModules[] = {
    {VX_MODULE_AEC, sheet::kTextAec},
    {VX_MODULE_AGC, sheet::kTextAgc},
    {VX_MODULE_VAD, sheet::kTextVad},
    {VX_MODULE_NR, sheet::kTextNr},
};

// Case-insensitive prefix test. A stored name that storeDevice shortened to kStoredDeviceBytes
// still matches the full device name; for example, stored "usb mic" selects "USB Mic Array".
bool startsWith(const std::string& text, const char* prefix) {
  std::size_t length = std::strlen(prefix);
  return text.size() >= length && ::strncasecmp(text.c_str(), prefix, length) == 0;
}

// A selection outside the entries counts as the gone-device marker, so storeDevice leaves the
// stored name unchanged.
std::int64_t selectedItem(const SheetField& list) {
  if (list.selected < 0 || static_cast<std::size_t>(list.selected) >= list.entries.size()) return sheet::kItemGoneDevice;
  return list.entries[static_cast<std::size_t>(list.selected)].data;
}

// The preferred-device marker stores an empty name. A real device stores its list text, cut to the
// smaller of the buffer size minus its terminator and kStoredDeviceBytes. The copy includes the
// terminator.
void storeDevice(const SheetField& list, char* target, std::size_t size) {
  std::int64_t item = selectedItem(list);
  if (item == sheet::kItemGoneDevice) return;  // keeps the stored name
  std::string name = item == sheet::kItemPreferredDevice ? std::string() : list.entries[static_cast<std::size_t>(list.selected)].text;
  std::string stored = sheet::StoredText(name, std::min(size - 1, sheet::kStoredDeviceBytes));
  std::memcpy(target, stored.c_str(), stored.size() + 1);
}

}  // namespace

CVXAudioCfg::CVXAudioCfg(SheetServices& services) : ConfigurationPage("Audio", sheet::kAudioDialog, services) {
  Add(kRecording, "Recording", FieldKind::Choice);
  Add(kPlayback, "Playback", FieldKind::Choice);
  Add(kUseOnlySelected, "UseOnlySelected", FieldKind::Check);
  Add(kHeadphones, "Headphones", FieldKind::Radio);
  Add(kDesktopSpeakers, "DesktopSpeakers", FieldKind::Radio);
  Add(kTelephone, "Telephone", FieldKind::Radio);
  Add(kUseVad, "UseVAD", FieldKind::Check);
  Add(kUseNr, "UseNR", FieldKind::Check);
  Add(kSummary, "Summary", FieldKind::Text);
  Add(kUseAgc, "UseAGC", FieldKind::Check).visible = false;
  Add(kUseAec, "UseAEC", FieldKind::Check).visible = false;
}

// Each device entry's data is its device index. The preferred-device marker goes in front; when
// there are no devices it is the only entry and carries noDeviceText. Either way index 0 is the
// default selection, and an empty configured name keeps it.
void CVXAudioCfg::fillDevices(int id, const std::vector<std::string>& devices, std::uint32_t noDeviceText,
                              const char* configured, bool onlySelected) {
  SheetField& list = Field(id);
  for (std::size_t i = 0; i < devices.size(); ++i) list.entries.push_back({devices[i], static_cast<std::int64_t>(i)});
  if (devices.empty()) {
    list.entries.push_back({PageText(noDeviceText), sheet::kItemPreferredDevice});
  } else {
    list.entries.insert(list.entries.begin(), {PageText(sheet::kTextPreferredDevice), sheet::kItemPreferredDevice});
  }
  list.selected = 0;
  if (configured[0] == '\0') return;
  // The first prefix match wins, and the marker at index 0 is tested too. With "USB Mic" and "USB
  // Mic 2" listed and "USB Mic" stored, the first device is chosen.
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    if (startsWith(list.entries[i].text, configured)) {
      list.selected = static_cast<int>(i);
      return;
    }
  }
  // Nothing matched, so a gone-device marker goes in front. selected is still 0 and now points at
  // it, so Save keeps the stored name. The marker's text depends on UseOnlySelected.
  std::uint32_t gone = onlySelected ? sheet::kTextDeviceGone : sheet::kTextDeviceReplaced;
  list.entries.insert(list.entries.begin(), {PageText(gone), sheet::kItemGoneDevice});
}

// A missing device service counts as an empty device list, which leaves only the no-device entry.
void CVXAudioCfg::Open() {
  auto audio = CVXAudioParam::Instance();
  std::vector<std::string> none;
  fillDevices(kRecording, services_.recordingDevices ? services_.recordingDevices() : none,
              sheet::kTextNoRecordingDevice, audio->Recording, audio->UseOnlySelected != 0);
  fillDevices(kPlayback, services_.playbackDevices ? services_.playbackDevices() : none,
              sheet::kTextNoPlaybackDevice, audio->Playback, audio->UseOnlySelected != 0);
  for (const DeviceTypeRadio& radio : kDeviceTypes) Field(radio.id).checked = audio->DeviceType == radio.type;
  Field(kUseOnlySelected).checked = audio->UseOnlySelected != 0;
  Field(kUseVad).checked = audio->UseVAD != 0;
  Field(kUseNr).checked = audio->UseNR != 0;
  // AEC and AGC are compared with the sheet's on/off constants rather than 0/1. Their boxes are
  // hidden, and Save never writes them; only Changed does.
  Field(kUseAec).checked = audio->UseAEC == sheet::kSwitchOn;
  Field(kUseAgc).checked = audio->UseAGC == sheet::kSwitchOn;
  showSummary();
}

// Device type and processing take effect at once, and stay after Cancel until the group is saved.
void CVXAudioCfg::Changed(int id) {
  auto audio = CVXAudioParam::Instance();
  for (const DeviceTypeRadio& radio : kDeviceTypes) {
    if (radio.id == id && Field(id).checked) audio->DeviceType = radio.type;
  }
  if (id == kUseVad) audio->UseVAD = Field(kUseVad).checked ? 1 : 0;
  if (id == kUseNr) audio->UseNR = Field(kUseNr).checked ? 1 : 0;
  if (id == kUseAec) audio->UseAEC = Field(kUseAec).checked ? sheet::kSwitchOn : sheet::kSwitchOff;
  if (id == kUseAgc) audio->UseAGC = Field(kUseAgc).checked ? sheet::kSwitchOn : sheet::kSwitchOff;
  showSummary();
}

// Empty when no module bit is set. Otherwise the localized product sentence, then each set
// module's text after a space, in kModules order, then a full stop. For example, with AEC and NR
// set the result is the sentence, " " plus the AEC text, " " plus the NR text, and ".".
void CVXAudioCfg::showSummary() {
  unsigned bits = services_.moduleBits ? services_.moduleBits(CVXAudioParam::Instance()->Record()) : 0;
  std::string names;
  for (const ModuleName& module : kModules) {
    if (bits & module.bit) names += " " + PageText(module.text);
  }
  Field(kSummary).text = names.empty() ? std::string() : LocaleString(sheet::kTextSummary, {control::kProduct}) + names + ".";
}

void CVXAudioCfg::Save() {
  auto audio = CVXAudioParam::Instance();
  storeDevice(Field(kRecording), audio->Recording, sizeof audio->Recording);
  storeDevice(Field(kPlayback), audio->Playback, sizeof audio->Playback);
  // Headphones first, then telephone; if neither radio is checked, the type becomes speakerphone.
  audio->DeviceType = Field(kHeadphones).checked ? stm::kHeadset : Field(kTelephone).checked ? stm::kHandset : stm::kSpeakerphone;
  audio->UseOnlySelected = Field(kUseOnlySelected).checked ? 1 : 0;
  audio->UseVAD = Field(kUseVad).checked ? 1 : 0;
  audio->UseNR = Field(kUseNr).checked ? 1 : 0;
  // Saves the whole group, including the device type and the AEC/AGC/VAD/NR switches that Changed
  // may already have written.
  audio->SaveAll();
}

}  // namespace vx
