#pragma once
// The UI seam's names and limits.
namespace vx::ui {

// Set to this, VX_UI keeps every sheet headless even on a display.
inline constexpr const char* kUiVariable = "VX_UI";
inline constexpr const char* kHeadless = "headless";
// The GTK backend: a library beside libvxplatform.so, loaded on the first sheet on a display.
inline constexpr const char* kGtkBackendLibrary = "libvxuigtk.so";
inline constexpr const char* kGtkBackendEntry = "vx_ui_gtk_install";
// Scripted answers a file may hold, and the longest line read from it.
inline constexpr unsigned kMaxSheetAnswers = 4096;
inline constexpr unsigned kMaxSheetAnswerBytes = 4096;

}  // namespace vx::ui
