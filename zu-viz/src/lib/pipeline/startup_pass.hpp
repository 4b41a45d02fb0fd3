// The C start-up step of the annotation phase and the basepage step after
// it: the start-up recognisers of the four C compilers, whose findings weigh
// in the C-library vote, then, for GEMDOS programs and CPX modules, the
// comments of the basepage start-up code, of an Alcyon small-model base
// register and of code that moves the caller's return address on the stack.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/comment_table.hpp"
#include "crt/startup_recognisers.hpp"
#include "vq/annotate/records.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;

// One start-up recogniser and the library family it stands for.
struct StartupRecogniser {
  std::uint8_t family = 0;
  std::function<std::optional<StartupMatch>(const StartupProgramView&)> detect;
};

// Pure C, AHCC, Lattice C and VBCC, in the order they are asked.
std::span<const StartupRecogniser> c_startup_recognisers();

// The start-up recognisers' step: votes and start-up family (with C library
// annotation on), and the comments it adds over `prior`, each only where no
// comment is yet.
CommentTable run_startup_recognisers(PipelineState& st, const CommentTable& prior,
                                     std::span<const StartupRecogniser> recognisers);

// The return-address comments of the instructions at `starts`, added with
// `add_address_comment`. `decode_at` answers none where nothing decodes.
void add_return_address_comments(
    std::span<const std::uint32_t> starts,
    const std::function<std::optional<vq::m68k::DecodedInstruction>(std::uint32_t)>& decode_at,
    CommentTable& comments);

// The basepage step: for GEMDOS programs and CPX modules with basepage
// annotation on, the start-up, small-model base and return-address comments,
// handed back as additions over `prior`.
CommentTable run_basepage_pass(const PipelineState& st, const CommentTable& prior);

}  // namespace zuviz
