// A record at the bottom layer: includes nothing of the tree.
#pragma once
#include <cstdint>
#include "vq/base/bytes.hpp"
struct Record { std::uint32_t value = 0; };
