// The top layer reads the record below it.
#pragma once
#include "core/record.hpp"
#include "pipeline/driver_parts.hpp"
