/*
 * Keeps one process-wide queue of scripted answer lines and plays it against a SheetModel when a
 * sheet runs headless. ScriptSheetAnswers and LoadSheetAnswers fill the queue under its mutex,
 * capped at ui::kMaxSheetAnswers lines. RunScriptedSheet builds a ScriptedRun that takes lines one
 * at a time, so lines left after an OK stay queued for the next sheet. Each line sets a field as
 * PAGE.FIELD=VALUE, switching pages through Leave and Activate, or is Apply, OK or Cancel; a
 * malformed or unusable line is reported to the model and skipped.
 */
#include "platform/ui/SheetAnswers.hpp"

#include <charconv>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/ui/UiDefaults.hpp"

namespace vx {
namespace {

struct Answers {
  std::mutex mutex;
  std::deque<std::string> lines;  // guarded by mutex
};

Answers& answers() {
  static Answers* instance = new Answers;
  return *instance;
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // Strips spaces, tabs and carriage returns from both ends; a line of only these becomes empty,
  // which Run skips.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::string> nextAnswer() {
  std::lock_guard guard(answers().mutex);
  if (answers().lines.empty()) return std::nullopt;
  std::string line = answers().lines.front();
  answers().lines.pop_front();
  return line;
}

// "#N" picks entry N by index: with three entries "#2" gives 2 and "#3" gives nullopt. A bare "#"
// or any other value must equal an entry's text exactly.
std::optional<int> entryIndex(const SheetField& field, const std::string& value) {
  if (value.size() > 1 && value[0] == '#') {
    int index = -1;
    auto [end, error] = std::from_chars(value.data() + 1, value.data() + value.size(), index);
    // The whole rest must parse: for "#1x" end stops before the x, so it fails.
    if (error == std::errc() && end == value.data() + value.size() && index >= 0 &&
        static_cast<std::size_t>(index) < field.entries.size()) {
      return index;
    }
    return std::nullopt;
  }
  for (std::size_t i = 0; i < field.entries.size(); ++i) {
    if (field.entries[i].text == value) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Radios of one page form one group: checking one clears the others, as a radio group does.
void checkRadio(SheetPage& page, SheetField& chosen) {
  for (SheetField& field : page.fields) {
    if (field.kind == FieldKind::Radio) field.checked = false;
  }
  chosen.checked = true;
}

class ScriptedRun {
 public:
  explicit ScriptedRun(SheetModel& model) : model_(model), current_(model.InitialPage()) {
    model_.SetWake([] {});
    model_.Activate(current_);
  }

  SheetOutcome Run() {
    while (std::optional<std::string> line = nextAnswer()) {
      std::string answer = trimmed(*line);
      // Blank lines and lines starting with '#' are comments in the answers.
      if (answer.empty() || answer[0] == '#') continue;
      if (answer == "Cancel") break;
      if (answer == "Apply" || answer == "OK") {
        // A refusal moves current_ to the refusing page without calling Activate, and the loop
        // goes on, so later answers and a later OK can still succeed.
        if (std::optional<SheetRefusal> refusal = model_.Apply()) {
          current_ = refusal->page;
          continue;  // the user would stay on the sheet: the next answers may mend it
        }
        // An Apply that succeeds keeps the sheet open; only OK returns Ok.
        if (answer == "OK") return SheetOutcome::Ok;
        continue;
      }
      set(answer);
    }
    // Running out of answers ends the sheet like Cancel, so a headless sheet never waits.
    model_.Cancel();
    return SheetOutcome::Cancelled;
  }

 private:
  void set(const std::string& answer) {
    std::size_t dot = answer.find('.');
    std::size_t equals = answer.find('=');
    // The first '.' ends the page and the first '=' starts the value, so the value may hold
    // either: "Net.Host=a.b=c" gives page Net, field Host, value "a.b=c".
    if (dot == std::string::npos || equals == std::string::npos || equals < dot) {
      // Not echoed: a mistyped line may hold a password.
      return model_.Report("a sheet answer is not PAGE.FIELD=VALUE, Apply, OK or Cancel");
    }
    std::string pageName = answer.substr(0, dot);
    std::string fieldName = answer.substr(dot + 1, equals - dot - 1);
    std::string value = answer.substr(equals + 1);
    std::optional<std::size_t> page;
    // When pages share a name, the last one wins.
    for (std::size_t i = 0; i < model_.PageCount(); ++i) {
      if (model_.Page(i).name == pageName) page = i;
    }
    SheetField* field = page ? model_.Page(*page).Find(fieldName) : nullptr;
    if (!field || !field->visible) return model_.Report("sheet answer names no field: " + pageName + "." + fieldName);
    // A true result from Leave means the page in view refused; the answer is then dropped and
    // current_ stays put.
    if (*page != current_) {
      if (model_.Leave(current_)) return model_.Report("sheet answer not taken, the page in view refused to leave");
      current_ = *page;
      model_.Activate(current_);
    }
    // Enabled is checked after the switch, so the page still changes when the answer is then
    // refused.
    if (!field->enabled) return model_.Report("sheet answer for a disabled field: " + pageName + "." + fieldName);
    apply(model_.Page(current_), *field, value);
  }

  void apply(SheetPage& page, SheetField& field, const std::string& value) {
    switch (field.kind) {
      case FieldKind::Button:
        return model_.Clicked(current_, field.id);
      case FieldKind::Text:
        return model_.Report("sheet answer for a read-only field: " + page.name + "." + field.name);
      case FieldKind::Radio:
        if (value != "1") return model_.Report("a radio is only ever chosen (=1): " + page.name + "." + field.name);
        checkRadio(page, field);
        break;
      case FieldKind::Check:
        if (value != "1" && value != "0") return model_.Report("a check takes 1 or 0: " + page.name + "." + field.name);
        field.checked = value == "1";
        break;
      case FieldKind::Choice: {
        std::optional<int> index = entryIndex(field, value);
        if (!index) return model_.Report("no such entry in " + page.name + "." + field.name + ": " + value);
        field.selected = *index;
        break;
      }
      default:
        // Other kinds take the value as text, cut to maxLength when it is nonzero: maxLength 4
        // turns "abcdef" into "abcd".
        field.text = field.maxLength ? value.substr(0, field.maxLength) : value;
    }
    // Reached only after a value was set; a button returns after Clicked and each refused answer
    // returns before.
    model_.Changed(current_, field.id);
  }

  SheetModel& model_;
  std::size_t current_;
};

}  // namespace

void ScriptSheetAnswers(const std::vector<std::string>& lines) {
  std::lock_guard guard(answers().mutex);
  for (const std::string& line : lines) {
    // The cap counts lines already queued; lines past it are dropped without a report.
    if (answers().lines.size() >= ui::kMaxSheetAnswers) break;
    answers().lines.push_back(line);
  }
}

bool LoadSheetAnswers(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<std::string> lines;
  std::string line;
  // Reading stops at the cap as well, and one overlong line rejects the whole file before anything
  // is queued.
  while (lines.size() < ui::kMaxSheetAnswers && std::getline(in, line)) {
    if (line.size() > ui::kMaxSheetAnswerBytes) return false;
    lines.push_back(line);
  }
  // bad() means a read error; the loop ending at end of file is normal.
  if (in.bad()) return false;
  ScriptSheetAnswers(lines);
  return true;
}

bool HasSheetAnswers() {
  std::lock_guard guard(answers().mutex);
  return !answers().lines.empty();
}

void ClearSheetAnswers() {
  std::lock_guard guard(answers().mutex);
  answers().lines.clear();
}

SheetOutcome RunScriptedSheet(SheetModel& model) {
  // A model with no pages is cancelled without calling Cancel and without taking any answer.
  if (model.PageCount() == 0) return SheetOutcome::Cancelled;
  return ScriptedRun(model).Run();
}

}  // namespace vx
