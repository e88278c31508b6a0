#include "extract/excerpt.h"

#include <cstdlib>

#include "extract/camera_selection.h"
#include "extract/output_file.h"
#include "extract/time_range.h"

namespace trimora::extract {

std::int64_t ExcerptSizeMB(std::int32_t first, std::int32_t last) {
  return (std::abs(std::int64_t{first} - last) + 1) * 2;
}

namespace {

const std::string kWorkingFolder = ".";

ExcerptPlan Refuse(Refusal why, std::string message) {
  ExcerptPlan plan;
  plan.refusal = why;
  plan.message = std::move(message);
  return plan;
}

}  // namespace

ExcerptPlan PlanExcerpt(platform::FileSystem& fs, const ExcerptRequest& r) {
  if (r.source.empty()) return Refuse(Refusal::NoSource, kSelectSourceFirstMessage);
  if (r.checkTarget) {
    if (r.target.empty()) return Refuse(Refusal::NoTarget, kSelectTargetFirstMessage);
    if (fs.SameFile(r.source, r.target)) return Refuse(Refusal::TargetIsSource, kTargetIsSourceMessage);
    const std::string named = platform::FolderOf(r.target);
    const std::string& folder = named.empty() ? kWorkingFolder : named;
    if (!fs.IsDirectory(folder))
      return Refuse(Refusal::TargetFolderMissing, "The target's folder does not exist: " + folder);
    switch (fs.KindOf(r.target)) {
      case platform::NameKind::Missing:
        break;
      case platform::NameKind::RegularFile:
        if (!r.replace) return Refuse(Refusal::TargetExists, TargetExistsMessage(r.target));
        break;
      case platform::NameKind::Folder:
      case platform::NameKind::Other:
        return Refuse(Refusal::TargetNotRegular, kTargetNotRegularMessage);
      case platform::NameKind::TooLong:
      case platform::NameKind::NotPermitted:
        return Refuse(Refusal::TargetNameUnusable,
                      "The target's name " + platform::NameProblem(fs.KindOf(r.target)) + ": " + r.target);
    }
    if (r.sizeMB > r.freeMB) return Refuse(Refusal::NotEnoughSpace, kNotEnoughSpaceMessage);
  }
  SaveFlags masks;  // the evaluation's own: the plan carries what it found
  const int verdict = EvaluateCameraSelection(r.present, r.checked, r.cameraSlots, masks);
  if (verdict == kNoCamera) return Refuse(Refusal::NoCamera, kSelectCameraMessage);
  if (SubsetDropsHighCameras(verdict, masks)) return Refuse(Refusal::HighCameras, kHighCamerasMessage);
  ExcerptPlan plan;
  plan.cameraFilter = verdict == kSomeCameras;
  plan.cameraMaskLow = masks.gCameraMaskLow;
  plan.cameraMaskHigh = masks.gCameraMaskHigh;
  plan.keptCameras = plan.cameraFilter ? (plan.cameraMaskLow & r.present) : r.present;
  return plan;
}

SaveResult RunExcerpt(capture::mdlFileProcessing& source, ImageTables& tables, ExcerptProgress& progress,
                      const ExcerptPlan& plan, const ExcerptJob& job, const CancelToken& cancel) {
  if (plan.cameraFilter) {
    // Indexed as it is written, a window at a time: the same excerpt, in
    // memory that does not grow with the range.
    tables = ImageTables{};
    tables.window = kIndexWindow;
    return WriteSelectedCameras(source, tables, plan.cameraMaskLow, cancel, progress, job.source, job.target,
                                job.first, job.last, job.options, job.readMode);
  }
  return CopyBlockRange(source, cancel, progress, job.source, job.target, job.first, job.last, job.options);
}

}  // namespace trimora::extract
