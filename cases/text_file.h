// Small text files of a case (the case file, the package's manifest,
// report and lists), read whole and written whole.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/files.h"

namespace trimora::cases {

// The whole of the regular file path into *text, when it holds at most
// maxBytes. No error on success, else what failed (a file too large says
// so in the error's detail); *text is then empty.
platform::Error ReadSmallFile(platform::FileSystem& fs, const std::string& path, std::int64_t maxBytes,
                              std::string* text);

// Writes text as a new file in path's folder that takes the name path once
// complete and flushed (with replace, an earlier regular file of that name
// goes in the same step; a folder, link or device is never replaced), the
// folder flushed after it. No error on success, else what failed; nothing
// is left under any name then.
platform::Error PublishTextFile(platform::FileSystem& fs, const std::string& path, const std::string& text,
                                bool replace);

}  // namespace trimora::cases
