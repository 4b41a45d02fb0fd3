// Small pieces of the text tables that the inspect views draw: the cell and
// frame pieces of the table renderer, and grouped counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "render/table.hpp"

namespace zuviz {

// Decimal digits with a comma before every group of three from the right:
// 1474560 gives "1,474,560".
std::string format_grouped_decimal(std::uint64_t value);

}  // namespace zuviz
