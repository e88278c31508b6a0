#include "extract/progress.h"

#include <cmath>

namespace trimora::extract {

std::string PercentText(double p) { return std::to_string(std::llround(p)) + "%"; }

void ReportBlockDone(SaveView& view, std::int32_t block, std::int32_t blocks, double scale) {
  if (!view.IsOpen()) return;
  double p = static_cast<double>(block) / static_cast<double>(blocks) * scale;
  view.SetProgress(static_cast<float>(p));
  view.SetPercentText(PercentText(p));
  view.SetBlockProgress(block, blocks);
  view.Yield();
}

void YieldIfOpen(SaveView& view) {
  if (view.IsOpen()) view.Yield();
}

void ReportDone(SaveView& view, SaveFlags& flags) {
  if (view.IsOpen()) {
    view.SetProgress(100.0f);
    view.SetPercentText(PercentText(100));
    view.Yield();
  }
  if (view.IsOpen()) {
    view.StopAnimation();
    view.SetStatusText(kSavingDoneMessage);
    view.SetOpenButtonsEnabled(true);
    view.SetCancelCaption("Exit");
  }
  flags.gSaveRunning = false;
  if (view.IsOpen()) view.SetWaitPointer(false);
}

std::string DamageMessage(const SaveResult& result) {
  std::string text;
  if (result.damagedImages == 1) {
    text = "1 damaged image was left out.";
  } else if (result.damagedImages > 1) {
    text = std::to_string(result.damagedImages) + " damaged images were left out.";
  }
  if (result.damagedBlocks > 0) {
    if (!text.empty()) text += " ";
    text += result.damagedBlocks == 1
                ? std::string("The directory of 1 block is damaged; its images were left out.")
                : "The directories of " + std::to_string(result.damagedBlocks) +
                      " blocks are damaged; their images were left out.";
  }
  return text;
}

}  // namespace trimora::extract
