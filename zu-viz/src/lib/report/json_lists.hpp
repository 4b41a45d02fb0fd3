// The JSON array of a list of records, each converted by the `to_json_value`
// of its type, in list order. For the files that write records; it brings
// in the whole JSON library.
#pragma once

#include <nlohmann/json.hpp>

namespace zuviz {

template <typename Range>
nlohmann::json json_array_of(const Range& items) {
  nlohmann::json a = nlohmann::json::array();
  for (const auto& item : items) a.push_back(to_json_value(item));
  return a;
}

}  // namespace zuviz
