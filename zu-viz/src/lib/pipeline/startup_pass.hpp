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
#include "annotate/library_verdict.hpp"
#include "crt/lib_signatures.hpp"
#include "crt/startup_recognisers.hpp"
#include "vq/annotate/records.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct AnnotationInputs;

// One start-up recogniser and the library family it stands for.
struct StartupRecogniser {
  std::uint8_t family = 0;
  std::function<std::optional<StartupMatch>(const StartupProgramView&)> detect;
};

// Pure C, AHCC, Lattice C and VBCC, in the order they are asked.
std::span<const StartupRecogniser> c_startup_recognisers();

// What the start-up recognisers found: the comments they add over `prior`,
// each only where no comment is yet, and, with C library annotation on, the
// votes of the start-ups recognised, the family of the last one and the
// verdict it gives.
struct StartupProduct {
  CommentTable comments;
  std::map<LibraryFamily, std::uint32_t> library_votes;
  std::optional<std::uint8_t> startup_family;
  std::optional<LibraryVote> library_vote;
};

// The start-up recognisers' step; nothing unless C library or basepage
// annotation is on.
StartupProduct run_startup_recognisers(const AnnotationInputs& in, const CommentTable& prior,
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
CommentTable run_basepage_pass(const AnnotationInputs& in, const CommentTable& prior);

}  // namespace zuviz
