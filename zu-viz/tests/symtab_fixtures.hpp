// The lookup of reference symbol-table files in a fixture corpus, for the
// tests that compare the `--sym` reader with tables kept outside the tree.
// Governed by two environment variables: VQ_DIS_REQUIRE_FIXTURES (a missing
// fixture is an error rather than a skip) and VQ_ASM_FIXTURES (the corpus
// root).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/dis_error.hpp"

namespace vq::fs {
class Environment;
class FileSystem;
}  // namespace vq::fs

namespace zuviz {

// VQ_DIS_REQUIRE_FIXTURES holds an "on" value: anything but nothing, "0",
// "no", "off" or "false" (trimmed, any ASCII case).
bool fixtures_required(const vq::fs::Environment& env);

// VQ_ASM_FIXTURES when it is set and not blank (used as set), else
// "../di-rov-odova/fixtures".
std::string fixture_corpus_root(const vq::fs::Environment& env);

// Whether the fixture `path` is a file. A missing fixture gives false, which
// the caller reports with `fixture_skip_note`, unless fixtures are required:
// then it is an error naming the path and the corpus root.
std::expected<bool, DisError> fixture_present(const vq::fs::FileSystem& fs,
                                              const vq::fs::Environment& env,
                                              const std::filesystem::path& path);

// "SKIP: symtab fixture absent: {}" for a fixture that was not found.
std::string fixture_skip_note(const std::filesystem::path& path);

}  // namespace zuviz
