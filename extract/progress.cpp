#include "extract/progress.h"

#include <cmath>

namespace trimora::extract {

namespace {

std::string Count(std::int32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string PercentText(double p) { return std::to_string(std::llround(p)) + "%"; }

void ReportBlockDone(ExcerptProgress& progress, std::int32_t block, std::int32_t blocks, double from, double to) {
  if (!progress.IsOpen()) return;
  progress.Progress(from + static_cast<double>(block) / static_cast<double>(blocks) * (to - from), block, blocks);
  progress.Yield();
}

void YieldIfOpen(ExcerptProgress& progress) {
  if (progress.IsOpen()) progress.Yield();
}

void ReportCompleted(ExcerptProgress& progress, const CancelToken& cancel, std::int32_t blocks, SaveResult& result) {
  result.outcome = LeftOutMessage(result).empty() ? SaveOutcome::Done : SaveOutcome::Incomplete;
  if (progress.IsOpen()) {
    progress.Progress(100.0, 0, blocks);
    progress.Yield();
  }
  cancel.Ended();
  if (progress.IsOpen()) progress.SetWaitPointer(false);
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

std::string LeftOutMessage(const SaveResult& result) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (result.readErrors > 0) {
    if (result.unreadImages > 0) {
      add("Reads came up short in " + Count(result.readErrors, "block", "blocks") + ": " +
          Count(result.unreadImages, "image was", "images were") + " left out.");
    } else {
      add(Count(result.readErrors, "block", "blocks") + " could not be read " +
          (result.readErrors == 1 ? "and was" : "and were") + " left out.");
    }
  }
  const std::string damage = DamageMessage(result);
  if (!damage.empty()) add(damage);
  return text.empty() ? text : "Incomplete: " + text;
}

}  // namespace trimora::extract
