#include "platform/error.h"

#include <system_error>

namespace trimora::platform {

std::string Error::Reason() const {
  if (!*this) return "";
  const std::string what = operation + " '" + path + "'";
  return code != 0 ? what + ": " + std::generic_category().message(code) : what + " failed";
}

}  // namespace trimora::platform
