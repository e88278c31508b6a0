// The camera evaluation of "Save File" and "Save To CD": the checked boxes of
// the present (enabled) cameras turned into a verdict and the two masks.
#pragma once

#include <cstdint>

#include "extract/extraction.h"

namespace trimora::extract {

inline constexpr const char* kSelectCameraMessage = "Please select at least one camera!";
// The camera-filtered writer keeps cameras 1 to 16 only: a subset that holds
// any of 17 to 32 would silently lose them, so it is refused with this.
inline constexpr const char* kHighCamerasMessage =
    "Cameras 17 to 32 can only be saved with all cameras selected. Please select all cameras, or cameras "
    "among 1 to 16 only!";

enum CameraSelection : int {
  kNoCamera = 0,     // no present camera selected
  kAllCameras = 1,   // every present camera selected: copy whole blocks
  kSomeCameras = 2,  // a subset: the camera-filtered writer
};

// enabled and checked: bit k-1 = camera slot k. slots is 16, or 32 for a
// 32-camera source (type byte 0x20). Sets gCameraMaskLow (slots 1..16) and
// gCameraMaskHigh (slots 17..32) to the slots both enabled and checked.
int EvaluateCameraSelection(std::uint32_t enabled, std::uint32_t checked, int slots, SaveFlags& flags);

// True when the verdict is a subset that holds one of cameras 17 to 32.
inline bool SubsetDropsHighCameras(int verdict, const SaveFlags& flags) {
  return verdict == kSomeCameras && flags.gCameraMaskHigh != 0;
}

}  // namespace trimora::extract
