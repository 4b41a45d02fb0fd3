// User definitions (labels, equates, comments and regions the user gave for
// one program) checked and resolved against that program's image.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zuviz {

struct DisOptions;
struct TosProgram;

// A user label resolved against the program: `key` is the location as typed
// when it was a name rather than a number.
struct ResolvedLabel {
  std::string name;
  std::string location;
  std::optional<std::string> key;
  std::uint32_t address = 0;
};

struct ResolvedEquate {
  std::string name;
  std::uint32_t value = 0;
};

struct ResolvedNames {
  std::vector<ResolvedLabel> labels;
  std::vector<ResolvedEquate> equates;
};

// The user's label locations as addresses and equate values as numbers.
std::expected<ResolvedNames, std::string> resolve_user_names(const TosProgram& program,
                                                             const DisOptions& options);

// Checks every user definition against the program; the first message ends
// the run.
std::expected<void, std::string> apply_user_definitions(std::span<const std::uint8_t> image,
                                                        const TosProgram& program,
                                                        const DisOptions& options);

}  // namespace zuviz
