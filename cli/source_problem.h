// The commands name a refused source's problem as capture/source_problem.h
// words it, the line after the program's own message.
#pragma once

#include "capture/source_problem.h"

namespace trimora::cli {

using capture::WhyNotASource;
using capture::WhyUnreadable;

}  // namespace trimora::cli
