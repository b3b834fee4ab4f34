#pragma once
// What a property sheet shows: pages of named fields, each field the state of one control. The
// owner of a sheet (its model) reads and writes these fields; a backend only mirrors them into
// widgets and writes back what the user changed. Nothing here knows GTK. The radios of a page form
// one group; a layout widget named c<id>-group (a frame) shows and hides with field <id>.
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

enum class FieldKind {
  Edit,      // one line of text
  Password,  // one line of text that is never shown or logged
  Number,    // one line of digits
  Radio,     // one choice of a group: `checked`
  Check,     // a switch: `checked`
  Choice,    // a drop list: `entries` and `selected`
  Text,      // read-only text
  Button,    // a push button: clicked, holds no value
};

struct ChoiceEntry {
  std::string text;
  std::int64_t data;  // the entry's item data
};

struct SheetField {
  int id;            // the control's number; the page layout names its widget "c<id>"
  std::string name;  // the name scripted answers use ("RegistrationUser")
  FieldKind kind;
  std::string text;  // Edit, Password, Number, Text
  bool checked = false;
  std::vector<ChoiceEntry> entries;
  int selected = -1;  // index into entries, -1 none
  bool enabled = true;
  bool visible = true;
  std::size_t maxLength = 0;  // characters an edit takes, 0 no limit
  std::string tooltip;
};

struct SheetPage {
  std::string name;     // the page's script name ("SIP"), the same in every language
  std::string caption;  // the tab's text in the current language
  std::string layout;   // GTK builder description with every text filled in
  std::vector<SheetField> fields;

  SheetField* Find(int id) {
    for (SheetField& field : fields) {
      if (field.id == id) return &field;
    }
    return nullptr;
  }
  SheetField* Find(const std::string& fieldName) {
    for (SheetField& field : fields) {
      if (field.name == fieldName) return &field;
    }
    return nullptr;
  }
};

}  // namespace vx
