// One excerpt pipeline for every caller (Save File, trimora-cli cut, the CD
// wizard's copy): PlanExcerpt makes the checks in their order, with their
// messages, and returns the plan, a value: the engine, the camera masks and
// the cameras kept. RunExcerpt runs the engine a plan chose on the caller's
// progress view; nothing of the plan travels through shared flags.
#pragma once

#include <cstdint>
#include <string>

#include "capture/file_processing.h"
#include "extract/engines.h"
#include "extract/extraction.h"
#include "platform/files.h"

namespace trimora::extract {

inline constexpr const char* kSelectTargetFirstMessage = "Please select the target file first!";
inline constexpr const char* kNotEnoughSpaceMessage = "There is not enough space on the disk for the selected file!";

// What the caller knows when the operator asks for an excerpt.
struct ExcerptRequest {
  std::string source;  // trimmed path; "" when no source is loaded
  std::string target;  // trimmed path; "" when none is chosen
  // False for the wizard, which names its own file on the disc and checks
  // the disc's room itself: no target, folder or space checks.
  bool checkTarget = true;
  bool replace = false;  // an existing regular file under the target's name may be replaced
  std::int32_t first = 1, last = 1;
  std::uint32_t present = 0;  // enabled camera boxes, bit k-1 = slot k
  std::uint32_t checked = 0;  // checked camera boxes
  int cameraSlots = 16;            // 16, or 32 for a 32-camera source
  std::int64_t sizeMB = 0;    // the selection's size as shown (ExcerptSizeMB)
  std::int64_t freeMB = 0;    // the target volume's free space as shown (ShownFreeSpaceMB)
};

enum class Refusal {
  None,
  NoSource,
  NoTarget,
  TargetIsSource,
  TargetFolderMissing,
  TargetNotRegular,
  TargetNameUnusable,  // too long, or its folder may not be searched
  TargetExists,
  NotEnoughSpace,
  NoCamera,
  HighCameras,
};

struct ExcerptPlan {
  Refusal refusal = Refusal::None;
  std::string message;  // what the operator is told when refused
  bool cameraFilter = false;  // a subset: the camera filter; else whole blocks
  std::uint32_t cameraMaskLow = 0, cameraMaskHigh = 0;  // the selected slots: bit k-1 = slot k, k-17 for 17..32
  std::uint32_t keptCameras = 0;  // the cameras the excerpt holds, bit k-1 = slot k
  bool ok() const { return refusal == Refusal::None; }
};

// 2 MB per block of first..last (in either order).
std::int64_t ExcerptSizeMB(std::int32_t first, std::int32_t last);

// The checks, each stopping at the first failure: a source; a target that is
// not the source, lies in an existing folder, is a regular file if it
// exists at all, exists only when it may be replaced; the selection fits the
// free space; at least one present camera; a subset only of cameras 1 to 16.
// When accepted, the plan holds the engine, the masks and the cameras kept:
// the selected ones for the camera filter, every present one for whole
// blocks. It changes nothing but the plan it returns.
ExcerptPlan PlanExcerpt(platform::FileSystem& fs, const ExcerptRequest& request);

// One run of the engine a plan chose.
struct ExcerptJob {
  std::string source, target;
  std::int32_t first = 1, last = 1;
  EngineOptions options;
  ReadMode readMode = ReadMode::PerImage;
};

// Indexes the range and writes the selected cameras (plan.cameraMaskLow),
// or copies whole blocks, as plan.cameraFilter says. The run stops at the
// next block once cancel is cancelled.
SaveResult RunExcerpt(capture::mdlFileProcessing& source, ImageTables& tables, ExcerptProgress& progress,
                      const ExcerptPlan& plan, const ExcerptJob& job, const CancelToken& cancel = {});

}  // namespace trimora::extract
