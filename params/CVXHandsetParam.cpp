/*
 * Builds the handset group, with a table that is adjusted each time the group is constructed. The
 * Enable default depends on a probe function held in an atomic pointer, and SetForeignServiceProbe
 * swaps that pointer.
 */
#include "params/CVXHandsetParam.hpp"

#include <array>
#include <atomic>

#include "params/detail/ParameterRows.hpp"

namespace vx {
namespace {

using namespace detail;
using R = SVXHandsetParam;

constexpr DWORD kEnabled = 1;
constexpr DWORD kLeftToOtherService = 0;
constexpr std::size_t kEnableRow = 0;

constexpr std::array<ParameterSpec, 5> kParameters = {
    ulongRow("Enable", VX_FIELD(R, Enable), kEnabled),
    ulongRow("Vid", VX_FIELD(R, Vid), 0),
    ulongRow("Pid", VX_FIELD(R, Pid), 0),
    ulongRow("UseOnlySelected", VX_FIELD(R, UseOnlySelected), 0),
    ulongRow("TJNetTranslation", VX_FIELD(R, TJNetTranslation), 0),
};
static_assert(RowsCoverRecord<R>(kParameters), "one row per field of the record, in its order");

// The fallback probe. Since it stands in for null, gProbe always holds a callable function.
bool noForeignService() { return false; }

std::atomic<CVXHandsetParam::ForeignServiceProbe> gProbe{noForeignService};

// Copies the constant table, so the change to the Enable default never touches kParameters and
// lasts only for this group.
std::array<ParameterSpec, 5> parameters() {
  std::array<ParameterSpec, 5> rows = kParameters;
  // When the probe reports another service, a stored value of 0 becomes the default and is deleted
  // on save, while 1 is written.
  if (gProbe.load()()) rows[kEnableRow].number = kLeftToOtherService;
  return rows;
}

}  // namespace

const GroupTraits CVXHandsetParam::kTraits{"SVXHandsetParam", "Handset", RegistryHive::LocalMachine,
                                           "SOFTWARE\\Orvi Media\\Handset", true};

void CVXHandsetParam::SetForeignServiceProbe(ForeignServiceProbe probe) {
  gProbe.store(probe ? probe : noForeignService);
}

CVXHandsetParam::CVXHandsetParam(std::unique_ptr<CVXStorage> storage)
    : TVXArchive(kTraits.typeName, parameters(), std::move(storage)) {}

}  // namespace vx
