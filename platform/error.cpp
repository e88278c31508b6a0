#include "platform/error.h"

#include <system_error>

namespace trimora::platform {

std::string Error::Reason() const {
  if (!*this) return "";
  const std::string what = operation + " '" + path + "'";
  if (code != 0) return what + ": " + std::generic_category().message(code);
  return detail.empty() ? what + " failed" : what + ": " + detail;
}

Error Failed(std::string operation, std::string path, const Error& answer) {
  return {std::move(operation), std::move(path), answer.code, answer.code != 0 ? "" : answer.detail};
}

}  // namespace trimora::platform
