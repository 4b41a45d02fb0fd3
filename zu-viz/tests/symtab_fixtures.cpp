/*
 * Decides whether a test may run against a fixture file, must skip it, or must fail. The presence
 * check looks at the file first and reads the environment only when the file is not there, so a
 * present fixture passes whatever the variables hold.
 */
#include "symtab_fixtures.hpp"

#include <fmt/format.h>

#include <string_view>

#include "core/text_fields.hpp"
#include "vq/fs/environment.hpp"
#include "vq/fs/traits.hpp"

namespace zuviz {
namespace {

constexpr std::string_view kRequireFixturesVar = "VQ_DIS_REQUIRE_FIXTURES";
constexpr std::string_view kFixturesRootVar = "VQ_ASM_FIXTURES";
constexpr std::string_view kDefaultFixturesRoot = "../di-rov-odova/fixtures";

}  // namespace

bool fixtures_required(const vq::fs::Environment& env) {
  // Unset and not valid text both count as off.
  const auto value = env.var(kRequireFixturesVar);
  if (!value) return false;
  // Trimming and lowering come before the comparison, so " Off " counts as off, as does a value of
  // blanks alone.
  const std::string word = ascii_lowered(std::string(trim_white(*value)));
  return !(word.empty() || word == "0" || word == "no" || word == "off" || word == "false");
}

std::string fixture_corpus_root(const vq::fs::Environment& env) {
  const auto value = env.var(kFixturesRootVar);
  // Trimming serves the blank test alone; the value is returned with its own spacing.
  if (value && !trim_white(*value).empty()) return *value;
  return std::string(kDefaultFixturesRoot);
}

std::expected<bool, DisError> fixture_present(const vq::fs::FileSystem& fs,
                                              const vq::fs::Environment& env,
                                              const std::filesystem::path& path) {
  const auto meta = fs.metadata(path);
  // A directory at this path, or a failed metadata query, is handled like a missing file.
  if (meta && !meta->is_dir) return true;
  if (!fixtures_required(env)) return false;
  // The corpus root appears in the message alone; the path tested is the caller's, not joined to
  // the root here.
  return std::unexpected(DisError::message(fmt::format(
      "required symtab fixture missing: {}\n  corpus root: {} (override with VQ_ASM_FIXTURES)\n"
      "  required because VQ_DIS_REQUIRE_FIXTURES is set to an on value; unset it to skip instead "
      "of panicking",
      path.string(), fixture_corpus_root(env))));
}

std::string fixture_skip_note(const std::filesystem::path& path) {
  return fmt::format("SKIP: symtab fixture absent: {}", path.string());
}

}  // namespace zuviz
