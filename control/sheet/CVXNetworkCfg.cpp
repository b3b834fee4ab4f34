/*
 * Runs the network page. Open fills the connection-type and adapter lists from the network
 * parameters and the address entries the services report. It also keeps the opened record, so
 * Cancel can undo the fields Changed writes straight into the live parameters. Each adapter item
 * encodes an adapter number plus kAddressIndexStep times the address's position within that
 * adapter; entryOf decodes an item back to its entry in entries_. Check validates a custom RTP
 * range, and Save writes everything and saves the network and NAT groups. Clicked starts a network
 * test on a worker thread that posts its result into a shared slot; Collect takes the result on
 * the page's side, joins the worker and shows the outcome.
 */
#include "control/sheet/CVXNetworkCfg.hpp"

#include <arpa/inet.h>
#include <pthread.h>

#include <cstring>

#include "engineapi/Constants.hpp"
#include "engineapi/LocaleText.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "control/sheet/PageLayout.hpp"
#include "control/sheet/SheetDefaults.hpp"
#include "control/sheet/SheetInputs.hpp"

namespace vx {
namespace {

struct Tooltip {
  int id;
  std::uint32_t text;
};
// Each field's tooltip string id, applied through PageText on every Open.
constexpr Tooltip kTooltips[] = {
    {CVXNetworkCfg::kAdapter, 2102},         {CVXNetworkCfg::kUseNat, 2103},      {CVXNetworkCfg::kForceRelay, 2104},
    {CVXNetworkCfg::kCheckNetwork, 2105},    {CVXNetworkCfg::kConnectionType, 2106}, {CVXNetworkCfg::kAudioCodec, 2107},
    {CVXNetworkCfg::kRtpAutomatic, 2109},    {CVXNetworkCfg::kRtpCustom, 2110},   {CVXNetworkCfg::kRtpPortMin, 2111},
    {CVXNetworkCfg::kRtpPortMax, 2112},
};

// Formats a value laid out as in_addr's s_addr as dotted IPv4 text. The buffer starts zeroed, so a
// failed inet_ntop yields an empty string.
std::string dotted(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{address};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

// A selection outside the entries counts as the gone-adapter marker. Save uses this helper for the
// coder, connection-type and adapter lists.
std::int64_t selectedItem(const SheetField& list) {
  if (list.selected < 0 || static_cast<std::size_t>(list.selected) >= list.entries.size()) return sheet::kItemGoneAdapter;
  return list.entries[static_cast<std::size_t>(list.selected)].data;
}

// Shortens the text to fit the buffer together with its terminator, and copies the terminator
// along.
void copyText(char* target, std::size_t size, const std::string& text) {
  std::string stored = sheet::StoredText(text, size - 1);
  std::memcpy(target, stored.c_str(), stored.size() + 1);
}

}  // namespace

CVXNetworkCfg::CVXNetworkCfg(SheetServices& services) : ConfigurationPage("Network", sheet::kNetworkDialog, services) {
  Add(kAdapter, "Adapter", FieldKind::Choice);
  Add(kUseNat, "UseNat", FieldKind::Check);
  Add(kCheckNetwork, "CheckNetwork", FieldKind::Button);
  Add(kForceRelay, "ForceIpRelay", FieldKind::Check);
  Add(kStatus, "Status", FieldKind::Text);
  Add(kDetails, "Details", FieldKind::Text);
  Add(kConnectionType, "ConnectionType", FieldKind::Choice);
  Add(kAudioCodec, "AudioCodec", FieldKind::Choice);
  Add(kRtpAutomatic, "RtpAutomatic", FieldKind::Radio);
  Add(kRtpCustom, "RtpCustom", FieldKind::Radio);
  Add(kRtpPortMin, "RtpPortMin", FieldKind::Number).maxLength = sheet::kMaxPortDigits;
  Add(kRtpPortMax, "RtpPortMax", FieldKind::Number).maxLength = sheet::kMaxPortDigits;
}

// Joins any running test first, because destroying a joinable std::thread calls std::terminate.
CVXNetworkCfg::~CVXNetworkCfg() { joinTest(); }

void CVXNetworkCfg::Open() {
  for (const Tooltip& tip : kTooltips) Field(tip.id).tooltip = PageText(tip.text);
  VXNetworkParam network = CVXNetworkParam::Instance()->Record();
  // Baseline for Cancel, which restores the connection type and adapter from it.
  opened_ = network;

  SheetField& types = Field(kConnectionType);
  // Selects the entry whose index equals the stored ConnectionType. If none matched and selected
  // is still negative, the last type is chosen; for example, with 4 types a stored 9 selects index
  // 3.
  for (std::uint32_t type = 0; type < sheet::kConnectionTypes; ++type) {
    types.entries.push_back({PageText(sheet::kTextFirstConnectionType + type), type});
    if (type == network.ConnectionType) types.selected = static_cast<int>(type);
  }
  if (types.selected < 0) types.selected = static_cast<int>(sheet::kConnectionTypes) - 1;

  fillAdapters(network);
  selectAdapter(network);

  // Both bounds zero means automatic. The boxes then show the kShown defaults, disabled, and Save
  // writes zeros back.
  bool custom = network.RtpPortMin != 0 || network.RtpPortMax != 0;
  Field(kRtpCustom).checked = custom;
  Field(kRtpAutomatic).checked = !custom;
  Field(kRtpPortMin).text = std::to_string(custom ? network.RtpPortMin : sheet::kShownRtpPortMin);
  Field(kRtpPortMax).text = std::to_string(custom ? network.RtpPortMax : sheet::kShownRtpPortMax);
  Field(kRtpPortMin).enabled = Field(kRtpPortMax).enabled = custom;
  // The NAT and relay boxes are forced off and hidden on every Open.
  for (int hidden : {kUseNat, kForceRelay}) {
    Field(hidden).checked = false;
    Field(hidden).visible = false;
  }
  showStatus();
}

// The list begins with the preferred-adapter marker, then the external-address marker if one is
// stored. A disconnected entry (address 0) carries the disconnected label, and its data is just
// the adapter number. A connected address gets adapter + kAddressIndexStep times its position.
// Positions at or beyond kMaxAddressesPerAdapter are left out of the list.
void CVXNetworkCfg::fillAdapters(const VXNetworkParam& network) {
  entries_ = services_.addressEntries ? services_.addressEntries() : std::vector<AddressEntry>{};
  SheetField& list = Field(kAdapter);
  list.entries.push_back({PageText(sheet::kTextPreferredAdapter), sheet::kItemPreferredAdapter});
  if (network.AdapterExternalAddress != 0) {
    list.entries.push_back({LocaleString(sheet::kTextExternalAddress, {dotted(network.AdapterExternalAddress)}),
                            sheet::kItemExternalAddress});
  }
  std::int64_t addressIndex = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const AddressEntry& entry = entries_[i];
    // The position counts up while neighbouring entries share an adapter and resets to 0
    // otherwise. For example, three addresses of adapter 5 in a row get items 5, 5 + step and 5 +
    // 2 × step.
    addressIndex = i > 0 && entries_[i - 1].adapter == entry.adapter ? addressIndex + 1 : 0;
    if (entry.address == 0) {
      list.entries.push_back({"(" + PageText(sheet::kTextDisconnected) + ") " + entry.name, entry.adapter});
    } else if (addressIndex < static_cast<std::int64_t>(sheet::kMaxAddressesPerAdapter)) {
      list.entries.push_back({"(" + dotted(entry.address) + ") " + entry.name,
                              entry.adapter + sheet::kAddressIndexStep * addressIndex});
    }
  }
}

// With no stored hardware address, the preferred marker stays selected unless the stored address
// equals the external one; then the external marker is chosen. Otherwise the adapter is found by
// hardware address. A stored address of 0 picks that adapter's first entry, and any other address
// picks the entry with that exact address. If neither is found, a gone marker goes first and is
// selected, its text depending on whether only the address or the whole adapter is missing.
void CVXNetworkCfg::selectAdapter(const VXNetworkParam& network) {
  SheetField& list = Field(kAdapter);
  list.selected = 0;
  if (network.AdapterMac[0] == '\0') {
    if (network.AdapterAddress != 0 && network.AdapterAddress == network.AdapterExternalAddress) {
      for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i].data == sheet::kItemExternalAddress) list.selected = static_cast<int>(i);
      }
    }
    return;
  }
  // The adapter by hardware address; of several sharing it, the one of the stored name.
  std::int32_t adapter = -1;
  for (const AddressEntry& entry : entries_) {
    if (entry.hardwareAddress != network.AdapterMac) continue;
    // The first match sets adapter, and a later one replaces it only when its name equals the
    // stored name. So a name match beats the first match, and among several name matches the last
    // one wins.
    if (adapter < 0 || entry.name == network.AdapterName) adapter = entry.adapter;
  }
  std::optional<std::size_t> first, exact;
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    // Items with negative data are skipped without decoding; the rest go through entryOf.
    const AddressEntry* entry = list.entries[i].data >= 0 ? entryOf(list.entries[i].data) : nullptr;
    if (!entry || entry->adapter != adapter) continue;
    if (!first) first = i;
    if (entry->address == network.AdapterAddress && !exact) exact = i;
  }
  if (first && network.AdapterAddress == 0) {
    list.selected = static_cast<int>(*first);
  } else if (exact) {
    list.selected = static_cast<int>(*exact);
  } else {
    std::uint32_t gone = first ? sheet::kTextAddressGone : sheet::kTextAdapterGone;
    list.entries.insert(list.entries.begin(), {PageText(gone), sheet::kItemGoneAdapter});
    list.selected = 0;
  }
}

// Reverses the encoding used in fillAdapters. The remainder is the adapter number and the quotient
// is the position among that adapter's entries in entries_; for example, with a step of 1000, item
// 2005 is the third entry of adapter 5. This needs adapter numbers below kAddressIndexStep. It
// returns null when the adapter has fewer entries than the position.
const AddressEntry* CVXNetworkCfg::entryOf(std::int64_t item) const {
  std::int64_t adapter = item % sheet::kAddressIndexStep;
  std::int64_t addressIndex = item / sheet::kAddressIndexStep;
  std::int64_t seen = 0;
  for (const AddressEntry& entry : entries_) {
    if (entry.adapter != adapter) continue;
    if (seen++ == addressIndex) return &entry;
  }
  return nullptr;
}

// Rebuilt on every activation. It lists the coders the services report, then the default-order
// item last, and selects the first entry.
void CVXNetworkCfg::fillCoders() {
  SheetField& list = Field(kAudioCodec);
  list.entries.clear();
  if (services_.coders) {
    for (const SheetCoder& coder : services_.coders()) list.entries.push_back({coder.displayName, coder.coder});
  }
  list.entries.push_back({PageText(sheet::kTextDefaultOrder), sheet::kItemDefaultCoderOrder});
  list.selected = 0;
}

// Shows the status only when the callback answers kCodeNetworkStatus with something other than
// kUnanswered, and in that case it also disables the check button. Any other kind clears both
// texts. Without an answer the page is left as it was.
void CVXNetworkCfg::showStatus() {
  NetworkStatus status;
  bool valid = services_.callback && services_.callback(sheet::kCodeNetworkStatus, &status) &&
               status.kind != NetworkStatus::kUnanswered;
  if (!valid) return;
  Field(kCheckNetwork).enabled = false;
  std::string local = status.local.getIpName().str();
  if (status.kind == NetworkStatus::kDirect) {
    Field(kStatus).text = PageText(sheet::kTextFullAccess);
    Field(kDetails).text = local;
  } else if (status.kind == NetworkStatus::kStaticNat) {
    Field(kStatus).text = PageText(sheet::kTextStaticNat);
    Field(kDetails).text = local + " -> " + status.publicAddress.getIpName().str();
  } else {
    Field(kStatus).text.clear();
    Field(kDetails).text.clear();
  }
}

// Only a custom range is checked. Both ends must parse and reach kMinRtpPort, or the bounds
// message is returned; after that, IsAcceptedRtpPortRange judges the pair.
std::optional<std::string> CVXNetworkCfg::Check() {
  if (!Field(kRtpCustom).checked) return std::nullopt;
  std::optional<std::uint32_t> low = sheet::ParsePort(Field(kRtpPortMin).text);
  std::optional<std::uint32_t> high = sheet::ParsePort(Field(kRtpPortMax).text);
  if (!low || !high || *low < control::kMinRtpPort || *high < control::kMinRtpPort) {
    return PageText(sheet::kTextRtpRangeBounds);
  }
  if (!control::IsAcceptedRtpPortRange(*low, *high)) return PageText(sheet::kTextRtpRangeInvalid);
  return std::nullopt;
}

// The gone marker keeps the stored adapter, and so does an item entryOf cannot decode. The
// preferred or external marker clears the hardware address and name, and sets the address to the
// external address or 0. A real entry stores its hardware address and name, plus its address, or 0
// when onlyAddress is set.
void CVXNetworkCfg::storeAdapter(VXNetworkParam& network) {
  std::int64_t item = selectedItem(Field(kAdapter));
  if (item == sheet::kItemGoneAdapter) return;
  if (item == sheet::kItemPreferredAdapter || item == sheet::kItemExternalAddress) {
    network.AdapterMac[0] = '\0';
    network.AdapterName[0] = '\0';
    network.AdapterAddress = item == sheet::kItemExternalAddress ? network.AdapterExternalAddress : 0;
    return;
  }
  const AddressEntry* entry = entryOf(item);
  if (!entry) return;
  copyText(network.AdapterMac, sizeof network.AdapterMac, entry->hardwareAddress);
  copyText(network.AdapterName, sizeof network.AdapterName, entry->name);
  network.AdapterAddress = entry->onlyAddress ? 0 : entry->address;
}

void CVXNetworkCfg::Save() {
  // The default-order item is passed as -1, and nothing is passed when no coder is selected.
  std::int64_t coder = selectedItem(Field(kAudioCodec));
  if (services_.preferCoder && Field(kAudioCodec).selected >= 0) {
    services_.preferCoder(coder == sheet::kItemDefaultCoderOrder ? -1 : static_cast<int>(coder));
  }
  auto network = CVXNetworkParam::Instance();
  network->ConnectionType = static_cast<std::uint32_t>(selectedItem(Field(kConnectionType)));
  storeAdapter(*network);
  bool custom = Field(kRtpCustom).checked;
  // An unparsable custom bound is stored as 0.
  network->RtpPortMin = custom ? sheet::ParsePort(Field(kRtpPortMin).text).value_or(0) : 0;
  network->RtpPortMax = custom ? sheet::ParsePort(Field(kRtpPortMax).text).value_or(0) : 0;
  network->SaveAll();
  CVXNatParam::Instance()->SaveAll();
  // Moves the Cancel baseline to what was just saved, so a later Cancel restores these values.
  opened_ = network->Record();
}

// Connection type and adapter go straight into the live parameters, and Cancel undoes them. A new
// connection type also refills the coder list. The RTP radios only enable or disable the port
// boxes.
void CVXNetworkCfg::Changed(int id) {
  auto network = CVXNetworkParam::Instance();
  switch (id) {
    case kConnectionType:
      network->ConnectionType = static_cast<std::uint32_t>(selectedItem(Field(kConnectionType)));
      fillCoders();
      break;
    case kAdapter:
      storeAdapter(*network);
      break;
    case kRtpAutomatic:
    case kRtpCustom:
      Field(kRtpPortMin).enabled = Field(kRtpPortMax).enabled = Field(kRtpCustom).checked;
      break;
    default:
      break;
  }
}

// Restores only what Changed writes at once, since the ports and the coder are written only by
// Save. applyBandwidth runs after the restore, and only if the connection type had changed.
void CVXNetworkCfg::Cancel() {
  auto network = CVXNetworkParam::Instance();
  bool typeChanged = network->ConnectionType != opened_.ConnectionType;
  network->ConnectionType = opened_.ConnectionType;
  std::memcpy(network->AdapterMac, opened_.AdapterMac, sizeof opened_.AdapterMac);
  std::memcpy(network->AdapterName, opened_.AdapterName, sizeof opened_.AdapterName);
  network->AdapterAddress = opened_.AdapterAddress;
  if (typeChanged && services_.applyBandwidth) services_.applyBandwidth();
}

// Clicks are ignored while worker_ is joinable. Because only Collect or the destructor joins it, a
// finished test whose result has not been collected also blocks a new one.
void CVXNetworkCfg::Clicked(int id) {
  if (id != kCheckNetwork || worker_.joinable() || !services_.networkTest) return;
  // The address starts at 0 and is filled in on the worker by configuredAddress.
  NetworkTestInput input{0, static_cast<std::uint16_t>(CVXSIPParam::Instance()->UserAgentPort),
                         CVXNatParam::Instance()->HasNAT != 0, CVXNatParam::Instance()->NATExternalIP};
  VXNetworkParam network = CVXNetworkParam::Instance()->Record();
  // Re-enabled by Collect once a result has been taken.
  Field(kCheckNetwork).enabled = false;
  // The worker owns copies of everything it reads: the sheet may close before it ends.
  worker_ = std::thread([slot = test_, services = services_, wake = wake_, network, input]() mutable {
    ::pthread_setname_np(::pthread_self(), "VXSheet test");
    input.address = services.configuredAddress ? services.configuredAddress(network) : 0;
    NetworkTestResult result = services.networkTest(input);
    {
      // Only the hand-off of the result is locked; the test itself runs without the lock.
      std::lock_guard guard(slot->mutex);
      slot->result = std::move(result);
    }
    // wake, if set, is called only after the result is in the slot.
    if (wake) wake();
  });
}

// Takes the result out of the slot under the lock and leaves the slot empty, so each result is
// shown once. With no result it returns at once. With one, the worker has already stored it, so
// the join only waits for wake and the thread's exit.
void CVXNetworkCfg::Collect() {
  std::optional<NetworkTestResult> result;
  {
    std::lock_guard guard(test_->mutex);
    result.swap(test_->result);
  }
  if (!result) return;
  joinTest();
  Field(kCheckNetwork).enabled = true;
  switch (result->outcome) {
    case NetworkTestResult::Outcome::Bound:
      // For a bound test, static NAT shows "local -> public"; any other kind shows just the local
      // side.
      Field(kStatus).text = PageText(result->kind == NetworkStatus::kStaticNat ? sheet::kTextStaticNat : sheet::kTextFullAccess);
      Field(kDetails).text = result->kind == NetworkStatus::kStaticNat ? result->local + " -> " + result->publicSide : result->local;
      break;
    case NetworkTestResult::Outcome::PortInUse:
      Field(kStatus).text = PageText(sheet::kTextPortInUse);
      Field(kDetails).text = result->local;
      break;
    case NetworkTestResult::Outcome::InvalidAdapter:
      Field(kStatus).text = PageText(sheet::kTextUnusableAdapter);
      Field(kDetails).text.clear();
      break;
  }
}

void CVXNetworkCfg::joinTest() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace vx
