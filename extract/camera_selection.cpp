#include "extract/camera_selection.h"

namespace trimora::extract {

int EvaluateCameraSelection(std::uint32_t enabled, std::uint32_t checked, int slots, SaveFlags& flags) {
  flags.gCameraMaskLow = 0;
  flags.gCameraMaskHigh = 0;
  int enabledCount = 0, checkedCount = 0;
  for (int k = 1; k <= slots && k <= 32; ++k) {
    const std::uint32_t bit = 1u << (k - 1);
    if (!(enabled & bit)) continue;
    ++enabledCount;
    if (!(checked & bit)) continue;
    ++checkedCount;
    if (k <= 16) {
      flags.gCameraMaskLow |= bit;
    } else {
      flags.gCameraMaskHigh |= 1u << (k - 17);
    }
  }
  if (checkedCount == 0) return kNoCamera;
  return checkedCount == enabledCount ? kAllCameras : kSomeCameras;
}

}  // namespace trimora::extract
