// A record at the bottom layer that reaches up to the driver.
#pragma once
#include "pipeline/driver.hpp"
