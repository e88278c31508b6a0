// The one error value of the program: what kind of failure it is, which
// operation failed, on which path, and the system's error number. It travels
// from the platform seam up to the edge, where the windows keep their own
// words and the command line adds its reason. Callers tell failures apart by
// their Kind(), never by their text.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace trimora::platform {

// What callers branch on. FromCode: the kind follows the error number
// (Error::Kind()); the others name failures without one, or say more than
// the number does.
enum class ErrorKind {
  FromCode,
  NotFound,      // ENOENT: nothing has the name
  Exists,        // EEXIST: the name is taken
  NotRegular,    // the name is held by something that is no regular file (a folder, a link, a device)
  NotPermitted,  // EACCES, EPERM
  NoSpace,       // ENOSPC, EDQUOT; a write that stopped short
  ReadOnly,      // EROFS
  TooLong,       // ENAMETOOLONG, EFBIG
  Damaged,       // the input is not what it must be (a file that ends early, a record that does not parse)
  Cancelled,     // the operator stopped it
  Other,         // anything else (EIO ...)
};

struct [[nodiscard]] Error {
  std::string operation;  // what was asked: "open", "create", "write", "read", "flush", "name" ...
  std::string path;       // the file or folder it was asked of
  int code = 0;           // errno; 0 when the system gave none (a file that ended early, not a regular file)
  std::string detail{};   // without a code: what was found instead ("the file ends at byte 2097152")
  ErrorKind kind = ErrorKind::FromCode;

  // False for "no error".
  explicit operator bool() const { return !operation.empty(); }
  bool operator==(const Error&) const = default;
  // The kind given, or the one its error number means (Other without one).
  ErrorKind Kind() const;
  // In words, for a reader: "write '/media/x/o.60D': No space left on device";
  // without a code "read a whole block of '/x/s.60D': the file ends at byte
  // 2097152", or "open '/x/s.60D' failed" when nothing more is known.
  std::string Reason() const;
};

// The kind an error number means.
ErrorKind KindOfCode(int code);

// The failure of operation on path, with what the system answered to the
// call that failed (its errno or its detail when it gave none, and its kind).
Error Failed(std::string operation, std::string path, const Error& answer);

// The value a call gives, or why it gave none. Must be looked at.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: a value is a result
  Result(Error error) : error_(std::move(error)) {}      // NOLINT: so is a failure
  // True when the call gave its value.
  explicit operator bool() const { return value_.has_value(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  // Why there is no value (no error when there is one).
  const Error& error() const { return error_; }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace trimora::platform
