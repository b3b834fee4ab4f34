#pragma once
// Message boxes and the about box. They never block the caller: the UI loop keeps running.
#include <string>

namespace vx::desktop {

enum class MessageIcon { Information, Error };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void messageBox(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
  // `identity` is "title version"; the notice is the line below it.
  virtual void about(const std::string& caption, const std::string& identity, const std::string& notice,
                     const std::string& okLabel) = 0;
};

}  // namespace vx::desktop
