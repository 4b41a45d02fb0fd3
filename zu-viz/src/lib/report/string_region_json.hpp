// The JSON form of two row records several reports share: a string the
// string scan found, and a classified address range.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "classify/string_candidates.hpp"
#include "core/regions.hpp"

namespace zuviz {

// file_off, addr, segment ("Text", "Data", "Unknown" or {"Section": name}),
// region, bytes_len, term, score, label (null without), referenced, text.
nlohmann::json to_json_value(const StringCandidate& candidate);

// start, end, kind, why, and rule only when a decision rule settled it.
nlohmann::json to_json_value(const Region& region);

}  // namespace zuviz
