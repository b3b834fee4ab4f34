#pragma once
// Scripted answers for headless property sheets. One answer a line; blank lines and lines
// starting with '#' are skipped:
//   PAGE.FIELD=VALUE  sets a field: text for an edit, 1 or 0 for a check, 1 for a radio, the entry's
//                     text or #INDEX for a list; any value clicks a button
//   Apply             checks and saves the shown pages, the sheet stays open
//   OK | Cancel       closes the sheet; one run of a sheet takes the answers up to here
// A field of another page first leaves the page in view, as a user switching pages would. A run
// that finds no answers left is cancelled. What cannot be done is reported to the sheet's owner,
// never with a value typed for a field.
#include <string>
#include <vector>

#include "platform/Export.hpp"
#include "platform/ui/PropertySheet.hpp"

namespace vx {

// Adds answers after those still queued.
VX_EXPORT void ScriptSheetAnswers(const std::vector<std::string>& lines);
// Reads answers from a file; false when it cannot be read.
VX_EXPORT bool LoadSheetAnswers(const std::string& path);
VX_EXPORT bool HasSheetAnswers();
VX_EXPORT void ClearSheetAnswers();

// The headless backend: runs `model` on the queued answers.
VX_EXPORT SheetOutcome RunScriptedSheet(SheetModel& model);

}  // namespace vx
