#include "norwik/base/json_writer.h"

#include <nlohmann/json.hpp>

namespace norwik {

std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace norwik
