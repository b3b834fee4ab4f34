/*
 * Defines the system group: its parameter rows with their defaults, its registry location, and its
 * construction on a given storage. The rows must match VXSystemParam field for field and in order,
 * which the static_assert checks at compile time. The constructor installs the hook that runs
 * after each load.
 */
#include "params/CVXSystemParam.hpp"

#include "params/detail/ParameterRows.hpp"
#include "runtime/log/Assert.hpp"

namespace vx {
namespace {

using namespace detail;
using R = VXSystemParam;

// LogMask defaults to every bit set.
constexpr ParameterSpec kParameters[] = {
    ulongRow("AssertMode", VX_FIELD(R, AssertMode), kAssertDialog),
    ulongRow("LogMask", VX_FIELD(R, LogMask), 0xFFFFFFFF),
    ulongRow("LogCryptPwd", VX_FIELD(R, LogCryptPwd), 1),
};
static_assert(RowsCoverRecord<R>(kParameters), "one row per field of the record, in its order");

}  // namespace

const GroupTraits CVXSystemParam::kTraits{"VXSystemParam", "System", RegistryHive::LocalMachine,
                                          "SOFTWARE\\Orvi Media\\System", true};

CVXSystemParam::CVXSystemParam(std::unique_ptr<CVXStorage> storage)
    : TVXArchive(kTraits.typeName, kParameters, std::move(storage)) {
  SetLoadedHook([this] { SetAssertMode(AssertMode); });
}

}  // namespace vx
