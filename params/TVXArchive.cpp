/*
 * Keeps a record's fields in step with a storage through one parameter object per table row. The
 * constructor builds those objects and writes each default into the record. Load, Save, Reset and
 * their whole-group forms then work through storage_, which is the group's own storage unless
 * SetStorage points it elsewhere. Saves and resets by key find their parameter through target,
 * which reports a fault and yields null for a read-only group or an unknown key. Import borrows an
 * XML-backed storage for one load, then saves the result to the group's own storage.
 */
#include "params/TVXArchive.hpp"

#include <cstring>

#include "params/CVXStorageDummy.hpp"
#include "params/CVXStorageRegistry.hpp"
#include "params/CVXStorageXml.hpp"
#include "params/detail/Fault.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

using namespace paramsconfig;

}  // namespace

CVXArchiveCore::CVXArchiveCore(const char* typeName, void* record, std::span<const ParameterSpec> specs,
                               std::unique_ptr<CVXStorage> storage)
    : typeName_(typeName), record_(record), ownStorage_(std::move(storage)), storage_(ownStorage_.get()) {
  parameters_.reserve(specs.size());
  for (const ParameterSpec& spec : specs) {
    parameters_.push_back(CVXArchiveParameter::Create(spec));
    // Defaults go into the record here, so it holds valid values even before the first Load.
    parameters_.back()->SetDefault(record_);
  }
}

CVXArchiveCore::~CVXArchiveCore() = default;

void CVXArchiveCore::SetStorage(CVXStorage* storage) { storage_ = storage ? storage : ownStorage_.get(); }

void CVXArchiveCore::Load() {
  Log(kArchiveChannel, LOG_INFO, "Loading %s parameters from %s...", typeName_, storage_->Name());
  // The batch lives until Load returns, so it also spans the loaded hook.
  auto batch = storage_->BeginBatch();  // reading drops stored defaults: writes too
  for (const auto& parameter : parameters_) parameter->Load(record_, *storage_);
  Loaded();
}

CVXArchiveParameter* CVXArchiveCore::find(const char* section, const char* key) const {
  for (const auto& parameter : parameters_) {
    if (parameter->Key() != (key ? key : "")) continue;
    // A null section takes the first key match in any section; an empty section matches only rows
    // that have no section.
    if (!section || parameter->Section() == section) return parameter.get();
  }
  return nullptr;
}

CVXArchiveParameter* CVXArchiveCore::target(const char* section, const char* key, FaultSite readOnlySite,
                                            FaultSite missingSite) const {
  // Read-only is checked before the lookup, so an unknown key on a read-only group reports the
  // read-only site, not the missing one.
  if (readOnly_) {
    detail::reportFault(readOnlySite);
    return nullptr;
  }
  CVXArchiveParameter* parameter = find(section, key);
  if (!parameter) detail::reportFault(missingSite);
  return parameter;
}

void CVXArchiveCore::Save(const char* section, const char* key) {
  Log(kArchiveChannel, LOG_INFO, "Saving %s parameter %s to %s...", typeName_, key ? key : "", storage_->Name());
  // A null section becomes empty here, unlike Save(key), so only rows without a section can match.
  if (CVXArchiveParameter* parameter = target(section ? section : "", key, kSaveSectionReadOnly, kSaveSectionMissing)) {
    parameter->Save(record_, *storage_);
  }
}

void CVXArchiveCore::Save(const char* key) {
  Log(kArchiveChannel, LOG_INFO, "Saving %s parameter %s to %s...", typeName_, key ? key : "", storage_->Name());
  if (CVXArchiveParameter* parameter = target(nullptr, key, kSaveKeyReadOnly, kSaveKeyMissing)) {
    parameter->Save(record_, *storage_);
  }
}

void CVXArchiveCore::SaveAt(std::size_t offset) {
  for (const auto& parameter : parameters_) {
    // The row's own section and key select it again through Save, which also applies the read-only
    // check; an offset that no row has reports the missing-key site.
    if (parameter->Offset() == offset) return Save(parameter->Section().c_str(), parameter->Key().c_str());
  }
  detail::reportFault(kSaveKeyMissing);
}

void CVXArchiveCore::SaveAll() {
  Log(kArchiveChannel, LOG_INFO, "Saving %s parameters to %s...", typeName_, storage_->Name());
  if (readOnly_) {
    detail::reportFault(kSaveAllReadOnly);
    return;
  }
  auto batch = storage_->BeginBatch();
  for (const auto& parameter : parameters_) parameter->Save(record_, *storage_);
}

void CVXArchiveCore::Reset(const char* section, const char* key) {
  Log(kArchiveChannel, LOG_INFO, "Reset %s parameter %s to %s...", typeName_, key ? key : "", storage_->Name());
  if (CVXArchiveParameter* parameter =
          target(section ? section : "", key, kResetSectionReadOnly, kResetSectionMissing)) {
    // Deleting first makes the following Load fall back to the parameter's default.
    parameter->Delete(*storage_);
    parameter->Load(record_, *storage_);
    Loaded();
  }
}

void CVXArchiveCore::Reset(const char* key) {
  Log(kArchiveChannel, LOG_INFO, "Reset %s parameter %s to %s...", typeName_, key ? key : "", storage_->Name());
  if (CVXArchiveParameter* parameter = target(nullptr, key, kResetKeyReadOnly, kResetKeyMissing)) {
    parameter->Delete(*storage_);
    parameter->Load(record_, *storage_);
    Loaded();
  }
}

void CVXArchiveCore::ResetAll() {
  Log(kArchiveChannel, LOG_INFO, "Reset %s parameters to %s...", typeName_, storage_->Name());
  if (readOnly_) {
    detail::reportFault(kResetAllReadOnly);
    return;
  }
  auto batch = storage_->BeginBatch();
  for (const auto& parameter : parameters_) {
    parameter->Delete(*storage_);
    parameter->Load(record_, *storage_);
    // The hook runs once per parameter, so with three rows it runs three times during one
    // ResetAll.
    Loaded();
  }
}

void CVXArchiveCore::Import(const TiXmlElement* element) {
  CVXStorageXml document(element);
  // The XML storage lives on this stack frame, so storage_ must be set back to the group's own
  // storage before returning.
  SetStorage(&document);
  Load();
  SetStorage(nullptr);
  // Saving after the switch back writes the imported values to the group's own storage; on a
  // read-only group this reports a fault after the record has already changed.
  SaveAll();
}

namespace detail {

std::unique_ptr<CVXStorage> makeGroupStorage(const GroupTraits& traits, bool useRegistry) {
  if (!useRegistry) return std::make_unique<CVXStorageDummy>();
  HKEY root = traits.hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  return std::make_unique<CVXStorageRegistry>(root, traits.keyPath);
}

}  // namespace detail
}  // namespace vx
