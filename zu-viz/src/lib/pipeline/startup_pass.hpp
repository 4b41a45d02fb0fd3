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

#include "crt/startup_recognisers.hpp"
#include "pipeline/listing_header.hpp"
#include "vq/annotate/records.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;

// The C-library evidence of the annotation phase: the votes per library
// family, the verdict the listing header shows, and the family of the C
// start-up code found last.
struct LibraryEvidence {
  std::map<std::uint8_t, std::uint32_t> library_votes;
  std::optional<LibraryVote> library_vote;
  std::optional<std::uint8_t> startup_family;
};

// One start-up recogniser and the library family it stands for.
struct StartupRecogniser {
  std::uint8_t family = 0;
  std::function<std::optional<StartupMatch>(const StartupProgramView&)> detect;
};

// Pure C, AHCC, Lattice C and VBCC, in the order they are asked.
std::span<const StartupRecogniser> c_startup_recognisers();

// Inserts the text only where the address has no comment yet.
void add_comment_keep_first(vq::annotate::CommentMap& comments, std::uint32_t address,
                            std::string text);

// The start-up recognisers' step: votes and start-up family (with C library
// annotation on), and their comments, each only where no comment is yet.
void run_startup_recognisers(PipelineState& st, vq::annotate::CommentMap& comments,
                             std::span<const StartupRecogniser> recognisers);

// The return-address comments of the instructions at `starts`, added with
// `add_address_comment`. `decode_at` answers none where nothing decodes.
void add_return_address_comments(
    std::span<const std::uint32_t> starts,
    const std::function<std::optional<vq::m68k::DecodedInstruction>(std::uint32_t)>& decode_at,
    vq::annotate::CommentMap& comments);

// The basepage step: for GEMDOS programs and CPX modules with basepage
// annotation on, the start-up, small-model base and return-address comments.
void run_basepage_pass(const PipelineState& st, vq::annotate::CommentMap& comments);

// Both steps with the recognisers given (the compilers' own by default).
void run_startup_pass(PipelineState& st, vq::annotate::CommentMap& comments,
                      std::span<const StartupRecogniser> recognisers = c_startup_recognisers());

}  // namespace zuviz
