/*
 * Declares the audio record that the archive fills by offset, with its group class and the GroupOf
 * mapping from record to group.
 */
#pragma once
// Sound devices and voice processing switches.
#include "params/TVXArchive.hpp"

namespace vx {

struct VXAudioParam {
  // A device name longer than 31 characters is cut to 31 when loaded or set.
  char Playback[32];
  char Recording[32];
  DWORD UseOnlySelected;
  DWORD UseVAD;
  DWORD UseAEC;
  DWORD UseAGC;
  DWORD UseNR;
  DWORD DeviceType;  // a tAudioDeviceType
};

class CVXAudioParam final : public TVXArchive<VXAudioParam>, public TVXParamGroup<CVXAudioParam> {
 public:
  static const GroupTraits kTraits;

 private:
  friend class TVXParamGroup<CVXAudioParam>;
  explicit CVXAudioParam(std::unique_ptr<CVXStorage> storage);
};

template <>
struct GroupOf<VXAudioParam> {
  using type = CVXAudioParam;
};

}  // namespace vx
