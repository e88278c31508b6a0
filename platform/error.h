// The one error value of the program: which operation failed, on which path,
// and the system's error number. It travels from the platform seam up to the
// edge, where the windows keep their own words and the command line adds its
// reason.
#pragma once

#include <string>

namespace trimora::platform {

struct Error {
  std::string operation;  // what was asked: "open", "create", "write", "read", "flush", "name" ...
  std::string path;       // the file or folder it was asked of
  int code = 0;           // errno; 0 when the system gave none (a file that ended early, not a regular file)
  std::string detail{};   // without a code: what was found instead ("the file ends at byte 2097152")

  // False for "no error".
  explicit operator bool() const { return !operation.empty(); }
  bool operator==(const Error&) const = default;
  // In words, for a reader: "write '/media/x/o.60D': No space left on device";
  // without a code "read a whole block of '/x/s.60D': the file ends at byte
  // 2097152", or "open '/x/s.60D' failed" when nothing more is known.
  std::string Reason() const;
};

// The failure of operation on path, with what the system answered to the
// call that failed (its errno, or its detail when it gave none).
Error Failed(std::string operation, std::string path, const Error& answer);

}  // namespace trimora::platform
