#pragma once
// The "Properties" section of the desktop program's settings: every value with its type and
// default, the readers that give a value its meaning, and the credentials, which are kept
// scrambled in the file or, for the password-like ones, in the keyring where one answers.
#include <span>
#include <string>
#include <string_view>

#include "desktop/core/ports/SecretStore.hpp"
#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop {

enum class ValueKind { Int, Text, Scrambled };

struct PropertyInfo {
  std::string_view name;
  ValueKind kind;
  int defaultInt;           // Int values
  std::string_view defaultText;  // Text and Scrambled values
  bool keyringFirst;        // Scrambled values kept in the keyring where one answers
};

std::span<const PropertyInfo> propertyTable();
const PropertyInfo* findProperty(std::string_view name);

class Properties {
 public:
  // `secrets` may be null: then every credential stays scrambled in the file.
  explicit Properties(SecretStore* secrets = nullptr) : secrets_(secrets) {}

  // Raw access with the table's default for a missing or mistyped value.
  int readInt(std::string_view name) const;
  std::string readText(std::string_view name) const;
  bool writeInt(std::string_view name, int value);
  bool writeText(std::string_view name, std::string_view value);
  // The four credentials in clear. Never logged.
  std::string readCredential(std::string_view name) const;
  bool writeCredential(std::string_view name, std::string_view value);
  // Credentials that should live in the keyring but were found scrambled in the file move there.
  void moveCredentialsToKeyring();

  // The values as their readers see them.
  bool toolbarMode() const { return readInt("ToolbarMode") != 0; }
  int toolbarSide() const;  // any stored value other than right reads as left
  Rect floatingRect(const Rect& screen, int width, int height) const;
  int unhideDelay() const { return readInt("UnhideDelay"); }
  int hideDelay() const { return readInt("HideDelay"); }
  bool showWindowOnCall() const { return readInt("ShowWindow") != 0; }
  bool autoHideAfterCall() const;  // a missing value hides again
  bool autoHideChecked() const;    // a missing value shows the box unchecked
  bool minimized() const { return readInt("Minimized") != 0; }
  bool windowEffects() const { return readInt("WindowEffects") != 0; }
  bool showBubbles() const { return readInt("ShowBubbles") != 0; }
  bool autoLogon() const { return readInt("AutoLogon") != 0; }
  bool useProxyCredentials() const { return readInt("UseProxyCredentials") != 0; }
  std::string language() const;  // upper-cased

 private:
  bool present(std::string_view name) const;
  SecretStore* secrets_;
};

}  // namespace vx::desktop
