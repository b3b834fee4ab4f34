/*
 * Exports one C entry point that passes each row of the CVXSIP dispatch table, in table order, to
 * the caller's visitor.
 */
#include "control/VXSipAx/MemberCatalogue.hpp"

#include "control/ax/CVXSIP.hpp"
#include "platform/Export.hpp"

extern "C" VX_EXPORT void VXSipAxListMembers(vx::MemberVisitor visit, void* context) {
  if (!visit) return;
  for (const auto& member : vx::ControlDispatchTable<vx::CVXSIP>().members()) {
    vx::MemberRow row{member.dispid, member.name, member.kind, member.argCount, member.argTypes};
    visit(row, context);
  }
}
