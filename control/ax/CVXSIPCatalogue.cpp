// The members of the catalogue that do more than read or write one parameter. The dispatch
// table runs them inside the member wrapper, after the rules of their rows.
#include <arpa/inet.h>

#include <algorithm>
#include <iterator>

#include "control/ax/CVXSIP.hpp"
#include "control/ax/ControlParameters.hpp"
#include "locale/VXLocale.hpp"
#include "media/handset/CVXHandset.hpp"
#include "media/network/CVXNetworkAdapter.hpp"
#include "media/stream/CVXStm.hpp"
#include "params/CVXNetworkParam.hpp"
#include "ua/digitmap/VXDigitMap.hpp"

namespace vx {
namespace {

using namespace settings;

// What the media engine's recording formats are, by the name it gives them.
struct RecordFormat {
  // Matched by exact string against the name the media engine reports for a format. A format whose
  // name is absent here still gets its name and display name, but no figures.
  const char* name;
  const char* displayName;
  std::int32_t sampleRate;  // Hz
  std::int32_t bitRate;     // bit/s
  std::int32_t channels;
};
constexpr RecordFormat kRecordFormats[] = {
    {"PCM 16 bit", "WAV, PCM 16 bit, 16 kHz, mono", 16000, 256000, 1},
    {"u-law", "WAV, G.711 u-law, 8 kHz, mono", 8000, 64000, 1},
    {"A-law", "WAV, G.711 A-law, 8 kHz, mono", 8000, 64000, 1},
};

// Takes the address in network byte order, as inet_pton stores it. The zeroed buffer leaves an
// empty string if inet_ntop fails. Zero prints as 0.0.0.0.
std::string dotted(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// A dotted IPv4 address in network order; false for anything else.
bool parseAddress(const std::string& text, std::uint32_t* address) {
  // The length test runs first, so an overlong text is refused before parsing. inet_pton returns 1
  // only for a complete dotted quad. It returns 0 for malformed text, and then the caller must not
  // use *address.
  return text.size() <= control::kMaxNatAddress && inet_pton(AF_INET, text.c_str(), address) == 1;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "é" is C3 A9:
// C3 counts and A9 does not, giving 1 for 2 bytes.
std::size_t characters(const std::string& utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// A value is valid exactly when the enum table has a name for it, so gaps in an enum's numbering
// are refused too.
bool validEnum(const EnumInfo& info, std::int32_t value) { return enumValueName(info, value) != nullptr; }

// A mask is contiguous ones from the top: 255.255.255.0, never 255.0.255.0.
bool contiguousMask(std::uint32_t networkOrder) {
  std::uint32_t host = ntohl(networkOrder);
  return (~host & (~host + 1)) == 0;
}

// The engine's coders under the network's connection type as it stands.
std::vector<CVXStmCoder> engineCoders() { return CVXStm::Coders(CVXNetworkParam::Instance()->ConnectionType); }

}  // namespace

// The user agent fills *account. When it reports false, this returns E_FAIL and sets no error
// here.
HRESULT CVXSIP::DoSIPAccount(std::int32_t line, std::int32_t* account) {
  return UserAgent()->GetAccountOfLine(line, account) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoInfoSend(std::int32_t line, const std::string& contentType, const std::string& content) {
  // The limit counts characters, not bytes, so multi-byte UTF-8 text is not penalised. The check
  // runs before anything reaches the user agent.
  if (characters(content) > control::kMaxMessageCharacters) {
    SetError(ERROR_INVALIDVALUE, control::kTextMessageTooLong);
    return E_FAIL;
  }
  return UserAgent()->InfoSend(line, contentType, content) ? S_OK : E_FAIL;
}

// Read from the control's own line bits, not from the engine.
bool CVXSIP::DoMusicOnHold(std::int32_t line) { return lines_.Bit(LineBit::MusicOnHold, line); }

HRESULT CVXSIP::DoSetMusicOnHold(std::int32_t line, bool on) {
  // The bit is stored first, so the setting reads back even though the user agent's answer is not
  // consulted. This method also backs the MusicOnHold case of DoSetLineSwitch.
  lines_.SetBit(LineBit::MusicOnHold, line, on);
  UserAgent()->SetMusicOnHold(line, on);
  return S_OK;
}

std::string CVXSIP::DoDigitMap() { return ParamText<&VXSIPParam::DigitMap>(); }

HRESULT CVXSIP::DoSetDigitMap(const std::string& map) {
  // A throwaway VXDigitMap only validates the text. A map that fails to parse leaves the stored
  // map unchanged.
  if (!VXDigitMap().parse(map)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidDigitMap);
    return E_FAIL;
  }
  // Calls placed from now on read the map from the parameter, or one too long for it from memory.
  StoreDigitMap(map);
  return S_OK;
}

// Micro and Speakers are switches (true = on), kept as mute bits.
bool CVXSIP::DoLineSwitch(LineBit bit, std::int32_t line) {
  // For example, a set MicroMuted bit reads as false (micro off). A set MusicOnHold bit reads as
  // true.
  bool set = lines_.Bit(bit, line);
  bool mute = bit == LineBit::MicroMuted || bit == LineBit::SpeakersMuted;
  return mute ? !set : set;
}

HRESULT CVXSIP::DoSetLineSwitch(LineBit bit, std::int32_t line, bool on) {
  auto userAgent = UserAgent();
  switch (bit) {
    case LineBit::MicroMuted:
      // The stored bit and the user agent both receive the inverse of on: switching the micro on
      // clears its mute.
      lines_.SetBit(bit, line, !on);
      userAgent->SetMicroMute(line, !on);
      break;
    case LineBit::SpeakersMuted:
      lines_.SetBit(bit, line, !on);
      userAgent->SetSpeakersMute(line, !on);
      break;
    case LineBit::UsesAudioDevice: {
      // One line owns the device at most: taking it clears it everywhere else first.
      std::size_t owner = lines_.Entry(line);
      // Lines at or beyond the engine's count exist only in lines_. They are cleared there but
      // never passed to the user agent.
      std::int32_t engineLines = userAgent->GetNumLines();
      if (on) {
        for (std::size_t other = 0; other < lines_.Count(); ++other) {
          if (other == owner) continue;
          lines_.SetBit(bit, static_cast<std::int32_t>(other), false);
          auto otherLine = static_cast<std::int32_t>(other);
          if (otherLine < engineLines) userAgent->SetUseAudioDevice(otherLine, false);
        }
      }
      lines_.SetBit(bit, line, on);
      // The user agent is addressed by the entry index that lines_ maps this line to, not by the
      // line number passed in.
      userAgent->SetUseAudioDevice(static_cast<std::int32_t>(owner), on);
      break;
    }
    case LineBit::MusicOnHold:
      // This returns directly, so music on hold follows exactly the same path as the dedicated
      // member.
      return DoSetMusicOnHold(line, on);
  }
  return S_OK;
}

HRESULT CVXSIP::DoLevel(bool micro, std::int32_t* level) {
  auto userAgent = UserAgent();
  // The getter is chosen by micro. The level is written through the pointer only as far as the
  // user agent does so.
  return (micro ? userAgent->GetLevelMicro(level) : userAgent->GetLevelSpeakers(level)) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoSetLevel(bool micro, std::int32_t level) {
  // The accepted range is inclusive at both ends: 0 and kMaxLevel are allowed, while −1 and
  // kMaxLevel+1 are refused before the user agent is touched.
  if (level < 0 || level > control::kMaxLevel) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  auto userAgent = UserAgent();
  return (micro ? userAgent->SetLevelMicro(level) : userAgent->SetLevelSpeakers(level)) ? S_OK : E_FAIL;
}

std::int32_t CVXSIP::DoAudioAdapterCount(bool recording) {
  // Both the index checks and the device lookups depend on this count.
  return recording ? CVXStm::InputDeviceCount() : CVXStm::OutputDeviceCount();
}

HRESULT CVXSIP::DoAudioAdapterName(bool recording, std::int32_t index, std::string* name) {
  // The index is checked against the live device count, so an index that was valid can fail once a
  // device is unplugged.
  if (index < 0 || index >= DoAudioAdapterCount(recording)) {
    SetError(ERROR_INVALIDID, control::kTextInvalidAudioAdapter);
    return E_FAIL;
  }
  *name = recording ? CVXStm::InputDeviceName(index) : CVXStm::OutputDeviceName(index);
  return S_OK;
}

HRESULT CVXSIP::DoAudioAdapter(bool recording, std::int32_t* index) {
  // Devices are stored by name, not by index, so the choice survives devices being renumbered.
  std::string configured = recording ? ParamText<&VXAudioParam::Recording>() : ParamText<&VXAudioParam::Playback>();
  *index = control::kSystemPreferredDevice;
  // An empty name means the system's preferred device, which is what DoSetAudioAdapter stores for
  // kSystemPreferredDevice.
  if (configured.empty()) return S_OK;
  std::int32_t count = DoAudioAdapterCount(recording);
  for (std::int32_t i = 0; i < count; ++i) {
    // Names are compared exactly, and the first device with that name wins.
    if ((recording ? CVXStm::InputDeviceName(i) : CVXStm::OutputDeviceName(i)) == configured) {
      *index = i;
      return S_OK;
    }
  }
  // The device is gone: the system's choice is used, unless only the selected one may be.
  if (ParamNumber<&VXAudioParam::UseOnlySelected>() != 0) SetError(ERROR_INVALIDID, control::kTextAudioDevicesGone);
  return S_OK;
}

HRESULT CVXSIP::DoSetAudioAdapter(bool recording, std::int32_t index) {
  std::string name;
  // kSystemPreferredDevice skips the lookup and leaves name empty, which clears the stored device.
  // A bad index returns before any parameter changes.
  if (index != control::kSystemPreferredDevice) {
    if (FAILED(DoAudioAdapterName(recording, index, &name))) return E_FAIL;
  }
  if (recording) {
    SetParamText<&VXAudioParam::Recording>(name);
  } else {
    SetParamText<&VXAudioParam::Playback>(name);
  }
  return S_OK;
}

HRESULT CVXSIP::DoSetAudioDeviceType(std::int32_t type) {
  // Only the enum check runs here. What the device type does is left to whoever reads
  // VXAudioParam::DeviceType.
  if (!validEnum(kAudioDeviceTypeInfo, type)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidAudioDeviceType);
    return E_FAIL;
  }
  SetParamNumber<&VXAudioParam::DeviceType>(static_cast<std::uint32_t>(type));
  return S_OK;
}

HRESULT CVXSIP::DoSetActivation(bool aec, std::int32_t type) {
  if (!validEnum(kActivationTypeInfo, type)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  // One entry point serves both switches: aec selects the echo-cancellation parameter, otherwise
  // the gain-control one. Both share the activation enum.
  if (aec) {
    SetParamNumber<&VXAudioParam::UseAEC>(static_cast<std::uint32_t>(type));
  } else {
    SetParamNumber<&VXAudioParam::UseAGC>(static_cast<std::uint32_t>(type));
  }
  return S_OK;
}

// Coders are numbered in the engine's own order, whatever their priorities: an index keeps naming
// the same coder while the host reorders them.
namespace {
// engineCoders() comes in priority order. Sorting by the coder field gives indexes that stay
// fixed, and stable_sort keeps the engine's order for any equal coder values.
std::vector<CVXStmCoder> codersByNumber() {
  std::vector<CVXStmCoder> coders = engineCoders();
  std::stable_sort(coders.begin(), coders.end(), [](const auto& a, const auto& b) { return a.coder < b.coder; });
  return coders;
}
// Priority of an active coder: the count of active coders below it plus one; 0 when inactive.
std::int32_t priorityOf(const std::vector<CVXStmCoder>& byPriority, int coder) {
  // The count assumes that active coders precede inactive ones in priority order. For example,
  // with three active coders, rank 0 gets 3, rank 1 gets 2 and rank 2 gets 1, so a larger number
  // means preferred.
  std::int32_t active = 0;
  for (const auto& c : byPriority) active += c.active;
  for (std::size_t rank = 0; rank < byPriority.size(); ++rank) {
    if (byPriority[rank].coder == coder) return byPriority[rank].active ? active - static_cast<std::int32_t>(rank) : 0;
  }
  return 0;
}
}  // namespace

// The count of all coders, including inactive ones, matching the size of the index space.
std::int32_t CVXSIP::DoAudioCoderCount() { return static_cast<std::int32_t>(engineCoders().size()); }

HRESULT CVXSIP::DoAudioCoderInfo(std::int32_t index, int what, Variant* value) {
  std::vector<CVXStmCoder> coders = codersByNumber();
  if (index < 0 || static_cast<std::size_t>(index) >= coders.size()) {
    SetError(ERROR_INVALIDID, control::kTextInvalidCoder);
    return E_FAIL;
  }
  const CVXStmCoder& coder = coders[static_cast<std::size_t>(index)];
  switch (what) {
    // An empty display name falls back to the IANA name, so index 0 never returns an empty string
    // when a name exists.
    case 0: *value = Variant::String(coder.displayName.empty() ? coder.name : coder.displayName); break;
    case 1: *value = Variant::String(coder.name); break;
    case 2: *value = Variant::I4(static_cast<std::int32_t>(coder.bandwidth)); break;
    // Priority comes from a fresh priority-ordered list, since codersByNumber has lost that order.
    // Any what above 3 falls to the default case and reports the active flag.
    case 3: *value = Variant::I4(priorityOf(engineCoders(), coder.coder)); break;
    default: *value = Variant::Bool(coder.active); break;
  }
  return S_OK;
}

HRESULT CVXSIP::DoSetAudioCoderPriority(std::int32_t index, std::int32_t priority) {
  std::vector<CVXStmCoder> coders = codersByNumber();
  if (index < 0 || static_cast<std::size_t>(index) >= coders.size()) {
    SetError(ERROR_INVALIDID, control::kTextInvalidCoder);
    return E_FAIL;
  }
  const CVXStmCoder& coder = coders[static_cast<std::size_t>(index)];
  // This counts active coders across the whole list. Order does not matter for the count.
  auto active = static_cast<std::int32_t>(
      std::count_if(coders.begin(), coders.end(), [](const CVXStmCoder& c) { return c.active; }));
  // Inactive coders have no priority to set, and priority 0 is what priorityOf reports for an
  // inactive coder, so it is refused as input.
  if (!coder.active || priority < 1) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  // This inverts priorityOf. With 3 active coders, priority 3 gives rank 0 (first) and priority 1
  // gives rank 2. Priority 10 is clamped to 3, giving rank 0.
  int rank = static_cast<int>(active - std::min(priority, active));
  if (CVXStm::SetCoderPriority(coder.coder, rank)) return S_OK;
  SetError(ERROR_INVALIDSTREAMCOMPONENT, control::kTextInvalidValues);
  return E_FAIL;
}

HRESULT CVXSIP::DoAudioCoder(std::int32_t* index) {
  std::vector<CVXStmCoder> byPriority = engineCoders();
  std::vector<CVXStmCoder> byNumber = codersByNumber();
  *index = -1;
  // −1 means no usable coder: either the list is empty or even the top-priority coder is inactive.
  if (byPriority.empty() || !byPriority.front().active) return S_OK;
  for (std::size_t i = 0; i < byNumber.size(); ++i) {
    // This translates the top-priority coder into its stable number, the same index that
    // DoAudioCoderInfo takes.
    if (byNumber[i].coder == byPriority.front().coder) *index = static_cast<std::int32_t>(i);
  }
  return S_OK;
}

HRESULT CVXSIP::DoSetAudioCoder(std::int32_t index) {
  if (index == -1) {
    // −1 gives up the host's choice and returns the coders to the engine's own order.
    if (CVXStm::RestoreCoderOrder()) return S_OK;
    SetError(ERROR_INVALIDSTREAMCOMPONENT, control::kTextInvalidValues);
    return E_FAIL;
  }
  std::vector<CVXStmCoder> coders = codersByNumber();
  if (index < 0 || static_cast<std::size_t>(index) >= coders.size()) {
    SetError(ERROR_INVALIDID, control::kTextInvalidCoder);
    return E_FAIL;
  }
  const CVXStmCoder& coder = coders[static_cast<std::size_t>(index)];
  if (!coder.active) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  // Choosing a coder moves it to rank 0, which is the top priority. The others keep their relative
  // order as far as SetCoderPriority preserves it.
  if (CVXStm::SetCoderPriority(coder.coder, 0)) return S_OK;
  SetError(ERROR_INVALIDSTREAMCOMPONENT, control::kTextInvalidValues);
  return E_FAIL;
}

HRESULT CVXSIP::DoPlay(std::int32_t line, const std::string& file, bool local) {
  // Line -1 is no call: only the device can hear it.
  if (line == -1 && !local) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  return UserAgent()->Play(line, file, local) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoRecord(std::int32_t line, const std::string& file, std::int32_t format) {
  // The format is checked against the engine's live recorder count before the user agent sees it.
  if (format < 0 || format >= DoRecordFormatCount()) {
    SetError(ERROR_INVALIDID, control::kTextInvalidRecordFormat);
    return E_FAIL;
  }
  return UserAgent()->Record(line, file, format) ? S_OK : E_FAIL;
}

std::int32_t CVXSIP::DoRecordFormatCount() { return CVXStm::RecorderFormatCount(); }

HRESULT CVXSIP::DoRecordFormatInfo(std::int32_t format, int what, Variant* value) {
  if (format < 0 || format >= DoRecordFormatCount()) {
    SetError(ERROR_INVALIDID, control::kTextInvalidRecordFormat);
    return E_FAIL;
  }
  // The figures are looked up by the engine's name for the format, not by its number. If names
  // repeated in the table, the last match would win.
  std::string name = CVXStm::RecorderFormatName(format);
  const RecordFormat* known = nullptr;
  for (const RecordFormat& f : kRecordFormats) {
    if (name == f.name) known = &f;
  }
  switch (what) {
    // Name and display name are answered for any format. The display name falls back to the
    // engine's name when the format is not in the table.
    case 0: *value = Variant::String(name); return S_OK;
    case 1: *value = Variant::String(known ? known->displayName : name); return S_OK;
    default: break;
  }
  if (!known) {  // a format this control does not know the figures of
    SetErrorFields(ERROR_NOTSUPPORTED, "The media engine does not describe this recording format.");
    return E_FAIL;
  }
  *value = Variant::I4(what == 2 ? known->sampleRate : what == 3 ? known->bitRate : known->channels);
  return S_OK;
}

HRESULT CVXSIP::DoSetAudioFile(std::int32_t type, const Bstr& file) {
  if (!validEnum(kAudioFileTypeInfo, type)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  // A null and an empty Bstr are both refused with the same file-access error as a failed engine
  // call. Short-circuiting means the engine is never asked about them.
  if (!file || file->empty() || CVXStm::SetAudioFile(type, file->c_str()) != ERROR_NONE) {
    SetError(ERROR_FILEACCESS, control::kTextAudioFile);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVXSIP::DoUnsetAudioFile(std::int32_t type) {
  if (!validEnum(kAudioFileTypeInfo, type)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  // Passing a null path is how the engine is told to drop the file of this type.
  if (CVXStm::SetAudioFile(type, nullptr) == ERROR_NONE) return S_OK;
  SetError(ERROR_INVALIDSTREAMCOMPONENT, control::kTextInvalidValues);
  return E_FAIL;
}

HRESULT CVXSIP::DoSetAudioProperties(std::int32_t type, std::int32_t gain, bool augmenting) {
  if (!validEnum(kAudioFileTypeInfo, type)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  // The engine's answer is not checked, so any type that passes the enum check returns S_OK.
  CVXStm::SetAudioProperties(type, gain, augmenting);
  return S_OK;
}

HRESULT CVXSIP::DoEngine(bool (IVXUserAgent::*operation)(std::int32_t), std::int32_t value) {
  // The shared_ptr temporary keeps the user agent alive until the call returns. When the operation
  // reports false, the user agent is expected to have set the error.
  return (UserAgent().get()->*operation)(value) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoEngine2(bool (IVXUserAgent::*operation)(std::int32_t, std::int32_t), std::int32_t a,
                          std::int32_t b) {
  return (UserAgent().get()->*operation)(a, b) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoEnginePause(bool (IVXUserAgent::*operation)(std::int32_t, bool), std::int32_t line, bool pause) {
  return (UserAgent().get()->*operation)(line, pause) ? S_OK : E_FAIL;
}

std::int32_t CVXSIP::DoNetworkAdapterCount() {
  // Entries are rebuilt on every call, so indexes follow the adapters present at that moment.
  return static_cast<std::int32_t>(CVXNetworkAdapter::AddressEntries().size());
}

HRESULT CVXSIP::DoNetworkAdapterInfo(std::int32_t entry, int what, Variant* value) {
  // For what 3, the system-preferred entry reports the address the stack would choose now. For any
  // other what, the special entries go through the range check below.
  if (what == 3 && entry == network::kEntrySystemPreferred) {
    std::uint32_t local = CVXNetworkAdapter::LocalAddress(nullptr, CVXNetworkParam::Instance()->Record());
    *value = Variant::String(dotted(local == network::kNoAddress ? 0 : local));
    return S_OK;
  }
  if (what == 3 && entry == network::kEntryExternal) {
    *value = Variant::String(dotted(ParamNumber<&VXNetworkParam::AdapterExternalAddress>()));
    return S_OK;
  }
  std::vector<AddressEntry> entries = CVXNetworkAdapter::AddressEntries();
  if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) {
    SetError(ERROR_INVALIDID, control::kTextInvalidAdapter);
    return E_FAIL;
  }
  const AddressEntry& e = entries[static_cast<std::size_t>(entry)];
  switch (what) {
    case 0: *value = Variant::String(e.name); break;
    case 1: *value = Variant::String(e.hardwareAddress); break;
    case 2:
      *value = Variant::I4(e.address == 0 ? NETWORKADAPTERSTATUS_DISCONNECTED : NETWORKADAPTERSTATUS_CONNECTED);
      break;
    default: *value = Variant::String(dotted(e.address)); break;
  }
  return S_OK;
}

HRESULT CVXSIP::DoNetworkAdapter(std::int32_t* entry) {
  std::string mac = ParamText<&VXNetworkParam::AdapterMac>();
  std::string name = ParamText<&VXNetworkParam::AdapterName>();
  std::uint32_t address = ParamNumber<&VXNetworkParam::AdapterAddress>();
  // With no adapter identity stored, the chosen address tells the two special entries apart. It
  // means external only when it is non-zero and equals the external address.
  if (mac.empty() && name.empty()) {
    std::uint32_t external = ParamNumber<&VXNetworkParam::AdapterExternalAddress>();
    *entry = address != 0 && address == external ? network::kEntryExternal : network::kEntrySystemPreferred;
    return S_OK;
  }
  std::vector<AddressEntry> entries = CVXNetworkAdapter::AddressEntries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AddressEntry& e = entries[i];
    // An empty stored name or a zero address acts as a wildcard, but the hardware address must
    // always match.
    bool sameAdapter = e.hardwareAddress == mac && (name.empty() || e.name == name);
    if (sameAdapter && (address == 0 || e.address == address)) {
      *entry = static_cast<std::int32_t>(i);
      return S_OK;
    }
  }
  *entry = network::kEntrySystemPreferred;
  SetError(ERROR_INVALIDID, control::kTextInvalidAdapter);
  return E_FAIL;
}

HRESULT CVXSIP::DoSetNetworkAdapter(std::int32_t entry) {
  std::vector<AddressEntry> entries = CVXNetworkAdapter::AddressEntries();
  auto network = CVXNetworkParam::Instance();
  // ChooseAddressEntry writes the chosen identity into the shared network parameters. Only once it
  // succeeds are the four adapter fields saved.
  if (!CVXNetworkAdapter::ChooseAddressEntry(entries, entry, *network)) {
    SetError(ERROR_INVALIDID, control::kTextInvalidAdapter);
    return E_FAIL;
  }
  network->SaveField(&VXNetworkParam::AdapterMac);
  network->SaveField(&VXNetworkParam::AdapterName);
  network->SaveField(&VXNetworkParam::AdapterAddress);
  network->SaveField(&VXNetworkParam::AdapterExternalAddress);
  return S_OK;
}

std::string CVXSIP::DoNetworkAdapterExternalAddress() {
  std::uint32_t external = ParamNumber<&VXNetworkParam::AdapterExternalAddress>();
  return external == 0 ? std::string() : dotted(external);
}

HRESULT CVXSIP::DoSetNetworkAdapterExternalAddress(const std::string& text) {
  std::uint32_t address = 0;
  // An empty text is accepted and leaves address at 0, which clears the external address.
  if (!text.empty() && !parseAddress(text, &address)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  // Where no adapter is chosen, the external address is the one announced; an adapter keeps its own.
  bool externalChosen =
      ParamText<&VXNetworkParam::AdapterMac>().empty() && ParamText<&VXNetworkParam::AdapterName>().empty();
  SetParamNumber<&VXNetworkParam::AdapterExternalAddress>(address);
  // This keeps the rule DoNetworkAdapter relies on: address equal to external means the external
  // entry is selected.
  if (externalChosen) SetParamNumber<&VXNetworkParam::AdapterAddress>(address);
  return S_OK;
}

HRESULT CVXSIP::DoSetNetworkAdapterType(std::int32_t type) {
  if (!validEnum(kNetworkAdapterTypeInfo, type)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidAdapterType);
    return E_FAIL;
  }
  SetParamNumber<&VXNetworkParam::ConnectionType>(static_cast<std::uint32_t>(type));
  return S_OK;
}

HRESULT CVXSIP::DoSetNATStatic(const std::string& text) {
  // The parameter holds 15 characters: a longer text would be cut into another address.
  if (text.size() > control::kMaxNatAddress) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  SetParamText<&VXNatParam::NATExternalIP>(text);
  // HasNAT follows the text: an empty text turns static NAT off, and any other text turns it on.
  SetParamNumber<&VXNatParam::HasNAT>(text.empty() ? 0 : 1);
  return S_OK;
}

// An unset mask prints as 0.0.0.0.
std::string CVXSIP::DoNATPrivateMask() { return dotted(ParamNumber<&VXNatParam::NATMask>()); }

HRESULT CVXSIP::DoSetNATPrivateMask(const Bstr& mask) {
  std::uint32_t parsed = 0;
  bool empty = !mask || mask->empty();
  // A null or empty mask is accepted and clears the setting. A non-empty mask must parse and be
  // contiguous.
  if (!empty && (!parseAddress(*mask, &parsed) || !contiguousMask(parsed))) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  // The private-attribute switch follows the mask: clearing the mask turns the attribute off and
  // stores mask 0.
  SetParamNumber<&VXNatParam::UseSDPPrivateAttribute>(empty ? 0 : 1);
  SetParamNumber<&VXNatParam::NATMask>(parsed);
  return S_OK;
}

std::string CVXSIP::DoRTPPortRange() {
  // The result has the form "min,max", for example "10000,20000"; with no range it reads "0,0".
  return std::to_string(ParamNumber<&VXNetworkParam::RtpPortMin>()) + "," +
         std::to_string(ParamNumber<&VXNetworkParam::RtpPortMax>());
}

HRESULT CVXSIP::DoSetRTPPortRange(std::int32_t minimum, std::int32_t maximum) {
  // The pair 0,0 means no range and bypasses the range rule. Any other pair, including one that is
  // zero at only one end, must pass IsAcceptedRtpPortRange.
  bool none = minimum == 0 && maximum == 0;
  if (!none && !control::IsAcceptedRtpPortRange(minimum, maximum)) {
    SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  SetParamNumber<&VXNetworkParam::RtpPortMin>(static_cast<std::uint32_t>(minimum));
  SetParamNumber<&VXNetworkParam::RtpPortMax>(static_cast<std::uint32_t>(maximum));
  return S_OK;
}

HRESULT CVXSIP::DoSetLanguage(std::int32_t language) {
  // A negative value is refused before the unsigned cast, so it cannot wrap to a large language
  // number. The locale must both know the language and switch to it before anything is stored.
  if (language < 0 || !locale::FindLanguage(static_cast<std::uint32_t>(language)) ||
      VXLocaleSetLanguage(static_cast<std::uint32_t>(language)) != locale::kLocaleSuccess) {
    SetError(ERROR_INVALIDVALUE, control::kTextLanguageNotSupported);
    return E_FAIL;
  }
  // The parameter is written only after the locale switched successfully, so the stored language
  // and the active one agree.
  SetParamNumber<&VXSIPParam::Language>(static_cast<std::uint32_t>(language));
  return S_OK;
}

std::string CVXSIP::DoHandsetName() { return CVXHandset::HandsetName(); }

// Login is required exactly when a login server is configured.
bool CVXSIP::DoIsLoginRequired() { return !settings::LoginServer().empty(); }

}  // namespace vx
