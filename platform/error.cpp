#include "platform/error.h"

#include <cerrno>
#include <system_error>

namespace trimora::platform {

ErrorKind KindOfCode(int code) {
  switch (code) {
    case ENOENT:
      return ErrorKind::NotFound;
    case EEXIST:
      return ErrorKind::Exists;
    case EACCES:
    case EPERM:
      return ErrorKind::NotPermitted;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::NoSpace;
    case EROFS:
      return ErrorKind::ReadOnly;
    case ENAMETOOLONG:
    case EFBIG:
      return ErrorKind::TooLong;
    case ECANCELED:
      return ErrorKind::Cancelled;
    default:
      return ErrorKind::Other;
  }
}

ErrorKind Error::Kind() const { return kind != ErrorKind::FromCode ? kind : KindOfCode(code); }

std::string Error::Reason() const {
  if (!*this) return "";
  const std::string what = operation + " '" + path + "'";
  if (code != 0) return what + ": " + std::generic_category().message(code);
  return detail.empty() ? what + " failed" : what + ": " + detail;
}

Error Failed(std::string operation, std::string path, const Error& answer) {
  return {std::move(operation), std::move(path), answer.code, answer.code != 0 ? "" : answer.detail, answer.kind};
}

}  // namespace trimora::platform
