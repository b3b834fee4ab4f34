#pragma once
// One page of the configuration sheet: its fields, loaded from and saved to the parameter
// groups. The sheet calls Open once, then Activate and Check as the user moves between pages,
// and Save only after every shown page passed its Check.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "control/sheet/SheetServices.hpp"
#include "platform/ui/SheetForm.hpp"

namespace vx {

class ConfigurationPage {
 public:
  ConfigurationPage(const char* name, std::uint32_t dialog, SheetServices& services);
  virtual ~ConfigurationPage() = default;
  ConfigurationPage(const ConfigurationPage&) = delete;
  ConfigurationPage& operator=(const ConfigurationPage&) = delete;

  SheetPage& Form() { return form_; }
  bool Shown() const { return shown_; }

  virtual void Open() = 0;
  void Activate() {
    shown_ = true;
    Activated();
  }
  // The message that keeps the user on the page, or nothing when its values may be saved.
  virtual std::optional<std::string> Check() { return std::nullopt; }
  virtual void Save() = 0;
  virtual void Changed(int /*id*/) {}
  virtual void Clicked(int /*id*/) {}
  virtual void Tick() {}
  // Takes the results of work done on other threads.
  virtual void Collect() {}
  // The sheet closes without saving.
  virtual void Cancel() {}
  // Asks the sheet's thread to call Collect soon; callable from any thread.
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

 protected:
  virtual void Activated() {}
  // The field `id`; every page creates its fields in its constructor.
  SheetField& Field(int id);
  SheetField& Add(int id, const char* name, FieldKind kind);

  SheetServices& services_;
  std::function<void()> wake_;

 private:
  SheetPage form_;
  bool shown_ = false;
};

}  // namespace vx
