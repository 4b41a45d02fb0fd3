// The JSON parser for the tests that read the tool's JSON, compiled once in
// the test support: each source that called nlohmann::json::parse compiled
// the library's lexer, parser and document builder again.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace vq::testing {

// As nlohmann::json::parse(text): a bad text throws nlohmann::json::parse_error.
nlohmann::json parse_json(std::string_view text);

// As nlohmann::json::parse(text, nullptr, false): a bad text gives the
// discarded value (is_discarded()).
nlohmann::json parse_json_or_discarded(std::string_view text);

}  // namespace vq::testing
