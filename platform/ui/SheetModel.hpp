#pragma once
// The owner of a property sheet, as a backend drives it. Every call comes from the thread that
// runs the sheet; after each one the backend shows the fields again, since any call may change
// any field of any page.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/SheetForm.hpp"

namespace vx {

// Why an apply or a page change was refused: the message to show and the page to show it on.
struct SheetRefusal {
  std::size_t page;
  std::string message;
};

class SheetModel {
 public:
  virtual ~SheetModel() = default;

  virtual std::string Title() const = 0;
  // The texts of the sheet's OK, Cancel and Apply buttons in the owner's language.
  struct Buttons {
    std::string ok, cancel, apply;
  };
  virtual Buttons ButtonTexts() const = 0;
  virtual std::size_t PageCount() const = 0;
  virtual SheetPage& Page(std::size_t index) = 0;
  // The page the sheet opens on.
  virtual std::size_t InitialPage() const = 0;

  // `page` becomes the visible one.
  virtual void Activate(std::size_t page) = 0;
  // The user wants to leave `page`; a refusal keeps them there.
  virtual std::optional<SheetRefusal> Leave(std::size_t page) = 0;
  // The user changed the field's value (already written into the field).
  virtual void Changed(std::size_t page, int field) = 0;
  virtual void Clicked(std::size_t page, int field) = 0;
  // Called every TickIntervalMs() while `page` is visible.
  virtual void Tick(std::size_t page) = 0;
  virtual unsigned TickIntervalMs() const = 0;
  // Checks every shown page and, only when all pass, saves them all.
  virtual std::optional<SheetRefusal> Apply() = 0;
  // The sheet closes without OK.
  virtual void Cancel() = 0;

  // Work finished on another thread: `wake` asks the sheet's thread to call Collect() soon. The
  // backend sets it before the first page shows; it may be called from any thread.
  virtual void SetWake(std::function<void()> wake) = 0;
  virtual void Collect() = 0;

  // What a backend could not do (an answer naming no field); the owner logs it.
  virtual void Report(const std::string& line) = 0;
};

}  // namespace vx
