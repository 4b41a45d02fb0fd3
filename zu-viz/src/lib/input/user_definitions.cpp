#include "input/user_definitions.hpp"

#include "input/dis_options.hpp"
#include "input/tos_loader.hpp"

namespace zuviz {

std::expected<ResolvedNames, std::string> resolve_user_names(const TosProgram& program,
                                                             const DisOptions& options) {
  // PENDING: the user-definition resolver (label locations to addresses,
  // equate values to numbers, the one-name-one-address rules) replaces this
  // body. The driver treats its failure as "no user names", which is what
  // happens until then.
  (void)program;
  if (options.labels.empty() && options.equates.empty()) return ResolvedNames{};
  return std::unexpected(std::string("internal: resolve_user_names is not available yet"));
}

std::expected<void, std::string> apply_user_definitions(std::span<const std::uint8_t> image,
                                                        const TosProgram& program,
                                                        const DisOptions& options) {
  // PENDING: the user-definition checks (prefix, regions, label rows, names,
  // equates, clashes, addresses) replace this body.
  (void)image;
  (void)program;
  if (options.labels.empty() && options.equates.empty() && options.regions.empty()) return {};
  return std::unexpected(std::string("internal: apply_user_definitions is not available yet"));
}

}  // namespace zuviz
