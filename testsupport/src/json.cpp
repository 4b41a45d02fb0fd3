/*
 * Both functions forward to one nlohmann parser and differ only in its exception setting.
 */
#include "vq/testing/json.hpp"

namespace vq::testing {

nlohmann::json parse_json(std::string_view text) { return nlohmann::json::parse(text); }

nlohmann::json parse_json_or_discarded(std::string_view text) {
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace vq::testing
