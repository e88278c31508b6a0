// The second line of a refused source: what is wrong with the file at path
// ("PATH: there is no file of that name", "PATH: is a folder, not a capture
// file", ...), for a reader who does not know the format. The first line is
// always the program's own message.
#pragma once

#include <string>

#include "platform/files.h"

namespace trimora::capture {

// Both look at path through fs. With shortLast, a size that ends in a
// short last block holding its directory (an excerpt as the camera filter
// writes it, which info reads) is a capture file's.
std::string WhyNotASource(platform::FileSystem& fs, const std::string& path, bool shortLast = false);
// "PATH: REASON" when path is missing, not a regular file or cannot be
// opened for reading; "" when it can be read.
std::string WhyUnreadable(platform::FileSystem& fs, const std::string& path);

}  // namespace trimora::capture
