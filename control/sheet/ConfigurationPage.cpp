/*
 * Builds the form of one configuration page. The constructor names the page and fills its caption
 * and layout from the locale template. Pages then add their fields and look them up by id.
 */
#include "control/sheet/ConfigurationPage.hpp"

#include "control/sheet/PageLayout.hpp"
#include "runtime/log/Assert.hpp"

namespace vx {

ConfigurationPage::ConfigurationPage(const char* name, std::uint32_t dialog, SheetServices& services)
    : services_(services) {
  form_.name = name;
  LoadPageLayout(dialog, &form_);
}

// A missing id asserts, so a page that asks for a field before it has added that field fails here.
SheetField& ConfigurationPage::Field(int id) {
  SheetField* field = form_.Find(id);
  VX_ASSERT(field != nullptr);
  return *field;
}

SheetField& ConfigurationPage::Add(int id, const char* name, FieldKind kind) {
  SheetField field;
  field.id = id;
  field.name = name;
  field.kind = kind;
  form_.fields.push_back(std::move(field));
  // The reference points into form_.fields. It stays valid only until the next Add, because
  // push_back may move the vector's elements.
  return form_.fields.back();
}

}  // namespace vx
