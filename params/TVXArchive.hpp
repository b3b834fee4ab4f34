#pragma once
// A parameter group: a record of fixed-size fields that callers read and change directly,
// the descriptors of those fields, and the storage they load from and save to. The record
// itself is not locked: it is written on the host's thread while no engine thread reads it.
// Its lifetime is shared: whoever got a group from Instance() keeps it alive, so a Release
// on the host's thread never frees a group an engine thread still reads.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "params/CVXArchiveParameter.hpp"
#include "params/CVXStorage.hpp"
#include "params/ParamsConfig.hpp"

class TiXmlElement;

namespace vx {

// The part of a group that does not depend on its record type.
class CVXArchiveCore {
 public:
  CVXArchiveCore(const CVXArchiveCore&) = delete;
  CVXArchiveCore& operator=(const CVXArchiveCore&) = delete;

  void Load();
  void Save(const char* section, const char* key);
  void Save(const char* key);
  // Saves the parameter whose field sits `offset` bytes into the record, under its row's key.
  void SaveAt(std::size_t offset);
  void SaveAll();
  // Deletes the stored value and loads the parameter again, which gives its default.
  void Reset(const char* section, const char* key);
  void Reset(const char* key);
  void ResetAll();
  // Loads and saves go to `storage` until it is set again; null selects the group's own storage.
  void SetStorage(CVXStorage* storage);

  // Loads what one element of a configuration document holds (a missing element holds
  // nothing) and saves the whole group to its own storage.
  void Import(const TiXmlElement* element);

  // A read-only group refuses saves and resets with an assertion.
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool ReadOnly() const { return readOnly_; }

  const char* TypeName() const { return typeName_; }
  CVXStorage& Storage() const { return *storage_; }
  const std::vector<std::unique_ptr<CVXArchiveParameter>>& Parameters() const { return parameters_; }
  // The current value of a parameter as text, passwords masked.
  std::string Text(const CVXArchiveParameter& parameter) const { return parameter.Text(record_); }

 protected:
  CVXArchiveCore(const char* typeName, void* record, std::span<const ParameterSpec> specs,
                 std::unique_ptr<CVXStorage> storage);
  ~CVXArchiveCore();
  // Called after every load or reset, with the record as it now stands.
  void SetLoadedHook(std::function<void()> hook) { loaded_ = std::move(hook); }

 private:
  // By section and key, or by key alone (first match) when `section` is null.
  CVXArchiveParameter* find(const char* section, const char* key) const;
  // The parameter to save or reset, or null after reporting why there is none.
  CVXArchiveParameter* target(const char* section, const char* key, paramsconfig::FaultSite readOnlySite,
                              paramsconfig::FaultSite missingSite) const;

  const char* typeName_;
  void* record_;
  bool readOnly_ = false;
  std::vector<std::unique_ptr<CVXArchiveParameter>> parameters_;  // in creation order
  void Loaded() {
    if (loaded_) loaded_();
  }

  std::unique_ptr<CVXStorage> ownStorage_;
  CVXStorage* storage_;
  std::function<void()> loaded_;
};

// A group with record type T: the fields of T are members of the group.
template <typename T>
class TVXArchive : public T, public CVXArchiveCore {
 public:
  T& Record() { return *this; }
  const T& Record() const { return *this; }

  // Saves the parameter kept in `field`; its row gives the key, so callers need not name it.
  template <typename F>
  void SaveField(F T::*field) {
    SaveAt(static_cast<std::size_t>(reinterpret_cast<const char*>(&(Record().*field)) -
                                    reinterpret_cast<const char*>(&Record())));
  }

 protected:
  TVXArchive(const char* typeName, std::span<const ParameterSpec> specs, std::unique_ptr<CVXStorage> storage)
      : T{}, CVXArchiveCore(typeName, static_cast<T*>(this), specs, std::move(storage)) {}
};

// The group that keeps records of type Record: each group header names its own.
template <typename Record>
struct GroupOf;

enum class RegistryHive { LocalMachine, CurrentUser };

// Where a group lives: its registry key, its element in a configuration document, and
// whether its registry switch starts on.
struct GroupTraits {
  const char* typeName;
  const char* element;
  RegistryHive hive;
  const char* keyPath;
  bool registryByDefault;
};

namespace detail {
// The storage a group is created with: its registry key, or nothing when the switch is off.
std::unique_ptr<CVXStorage> makeGroupStorage(const GroupTraits& traits, bool useRegistry);
}  // namespace detail

// The process-wide instance of group G, created and loaded on first use. G provides
// `static const GroupTraits kTraits` and a constructor taking its storage.
template <typename G>
class TVXParamGroup {
 public:
  static std::shared_ptr<G> Instance() {
    std::lock_guard guard(slot().mutex);
    if (!slot().owner) {
      std::shared_ptr<G> group(new G(detail::makeGroupStorage(G::kTraits, slot().useRegistry.load())));
      group->Load();
      slot().owner = std::move(group);
    }
    return slot().owner;
  }

  // Lets the group go; it is deleted when the last holder drops it, and the next use creates
  // and loads it again.
  static void Release() {
    std::shared_ptr<G> released;
    std::lock_guard guard(slot().mutex);
    released.swap(slot().owner);
  }

  // The group's record as its defaults give it, read from no storage and shared with no one: what
  // a layer that is handed its settings starts from when no one hands it any.
  static auto Defaults() {
    static const auto defaults = [] {
      G group(detail::makeGroupStorage(G::kTraits, false));
      group.Load();
      return group.Record();
    }();
    return defaults;
  }

  // Selects the registry (on) or a dummy storage (off) for the next creation of the group.
  static void UseRegistry(bool on) { slot().useRegistry.store(on); }
  static bool UsesRegistry() { return slot().useRegistry.load(); }

 private:
  struct Slot {
    std::recursive_mutex mutex;  // guards owner; a load that asserts may come back for the group
    std::shared_ptr<G> owner;
    std::atomic<bool> useRegistry{G::kTraits.registryByDefault};
  };
  // Never destroyed, like every process-wide object: an engine thread may ask for a group at exit.
  static Slot& slot() {
    static Slot* instance = new Slot;
    return *instance;
  }
};

}  // namespace vx
