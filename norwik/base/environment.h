// norwik/base/environment.h
//
// Reading the process's environment.
#ifndef NORWIK_NORWIK_BASE_ENVIRONMENT_H_
#define NORWIK_NORWIK_BASE_ENVIRONMENT_H_

#include <cstdlib>
#include <string>

namespace norwik {

// The value of the variable `name`; "" when it is unset (or set empty).
inline std::string GetenvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_ENVIRONMENT_H_
