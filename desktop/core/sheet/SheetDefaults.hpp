#pragma once
// The settings sheet's ranges and the texts of its pages.
namespace vx::desktop {

// The Toolbar page's sliders.
inline constexpr int kMinDelay = 1;
inline constexpr int kMaxUnhideDelay = 1000;
inline constexpr int kMaxHideDelay = 2000;

// Pages in the order the sheet shows them; the sheet opens on the one asked for.
inline constexpr int kLogonPage = 0;
inline constexpr int kGeneralPage = 1;
inline constexpr int kToolbarPage = 2;
inline constexpr int kProxyPage = 3;

struct SheetTexts {
  const char* logon = "Logon";
  const char* autoLogon = "Use these credentials to automatic log on next time";
  const char* userName = "User name";
  const char* password = "Password";
  const char* general = "General";
  const char* language = "Language";
  const char* showWindow = "On incoming call, open window";
  const char* autoHide = "After call finishes hide window";
  const char* minimized = "Start minimized";
  const char* effects = "Show window effects";
  const char* bubbles = "Show bubbles";
  const char* toolbar = "Toolbar";
  const char* toolbarMode = "Toolbar mode";
  const char* side = "Side";
  const char* unhideDelay = "Unhide delay";
  const char* hideDelay = "Hide delay";
  const char* low = "Low";
  const char* high = "High";
  const char* proxy = "Proxy";
  const char* systemProxy = "Use the system proxy";
  const char* proxyCredentials = "Use these proxy credentials";
  const char* ok = "OK";
  const char* cancel = "Cancel";
  const char* apply = "Apply";
};

}  // namespace vx::desktop
