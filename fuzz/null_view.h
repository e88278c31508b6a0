// The progress view the fuzz targets run the engines on: nothing shown;
// the cancelAt-th Yield (0: none) clears gSaveRunning, as a Cancel click
// would.
#pragma once

#include <cstdint>
#include <string>

#include "extract/extraction.h"

namespace trimora::fuzz {

class NullView : public extract::ExcerptProgress {
 public:
  explicit NullView(extract::SaveFlags& flags, int cancelAt = 0) : flags_(flags), cancelAt_(cancelAt) {}
  void Progress(double, std::int32_t, std::int32_t) override {}
  void Yield() override {
    if (++yields_ == cancelAt_) flags_.gSaveRunning = false;
  }
  void Message(const std::string&) override {}
  bool IsOpen() const override { return true; }

 private:
  extract::SaveFlags& flags_;
  int cancelAt_;
  int yields_ = 0;
};

}  // namespace trimora::fuzz
