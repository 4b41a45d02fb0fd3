// The start-up step of the annotation phase: the comments of a program's
// basepage start-up code and of its small-model A4 set-up.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zuviz {

struct PipelineState;

// For GEMDOS programs and CPX modules with basepage annotation on, adds the
// start-up comments to `comments`, each only where no comment is yet.
void add_startup_comments(const PipelineState& st, std::map<std::uint32_t, std::string>& comments);

}  // namespace zuviz
