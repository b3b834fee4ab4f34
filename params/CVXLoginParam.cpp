/*
 * Builds the login group's table, in which the server address is an encrypted text row.
 */
#include "params/CVXLoginParam.hpp"

#include "params/detail/ParameterRows.hpp"

namespace vx {
namespace {

using namespace detail;
using R = VXLoginParam;

// While Status is still 400, Save deletes the stored value. Any other status is written.
constexpr DWORD kNoLoginYet = 400;

constexpr ParameterSpec kParameters[] = {
    ulongRow("Status", VX_FIELD(R, Status), kNoLoginYet),
    textRow("Message", VX_FIELD(R, Message), ""),
    cryptedRow("Server", VX_FIELD(R, Server), ""),
    ulongRow("IgnoreCertificateErrors", VX_FIELD(R, IgnoreCertificateErrors), 0),
};
static_assert(RowsCoverRecord<R>(kParameters), "one row per field of the record, in its order");

}  // namespace

const GroupTraits CVXLoginParam::kTraits{"VXLoginParam", "Login", RegistryHive::LocalMachine,
                                         "SOFTWARE\\Orvi Media\\Login", true};

CVXLoginParam::CVXLoginParam(std::unique_ptr<CVXStorage> storage)
    : TVXArchive(kTraits.typeName, kParameters, std::move(storage)) {}

}  // namespace vx
