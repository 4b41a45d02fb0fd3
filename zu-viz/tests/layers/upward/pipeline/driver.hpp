#pragma once
#include "core/record.hpp"
