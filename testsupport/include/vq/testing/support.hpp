// Helpers shared by the test executables: the corpus of real files beside the
// repository, oracle tools, and temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::testing {

// True when running under CI, where missing oracles and corpus files are failures.
inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Called by corpus_dir() when the corpus folder is not there. The test
// executables set it (corpus_listener.cpp) so that a test that reaches for the
// corpus is a skip with the reason, or a failure under CI, wherever it looks;
// tools built from the test sources leave it unset.
inline void (*corpus_missing_hook)(const std::filesystem::path&) = nullptr;

// The real corpus: VQ_CORPUS_DIR from the environment when set, else the
// folder the build found beside the checkout.
inline std::filesystem::path corpus_dir() {
  const char* env = std::getenv("VQ_CORPUS_DIR");
  std::filesystem::path dir = env != nullptr && *env != '\0' ? std::filesystem::path(env) : VQ_CORPUS_DIR;
  std::error_code ec;
  if (corpus_missing_hook != nullptr && !std::filesystem::is_directory(dir, ec)) corpus_missing_hook(dir);
  return dir;
}
inline std::filesystem::path source_dir() { return VQ_SOURCE_DIR; }

// Whether the corpus folder is there; asking reports its absence to the test
// that asks, as corpus_dir() does.
inline bool corpus_available() {
  std::error_code ec;
  return std::filesystem::is_directory(corpus_dir(), ec);
}

inline std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Full path of an executable on PATH, or empty.
inline std::string find_tool(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    if (!dir.empty() && std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

// The lines of an expected listing, each ended by a newline.
inline std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  for (const auto l : ls) {
    out.append(l);
    out.push_back('\n');
  }
  return out;
}

// Byte runs one after the other.
inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 16-bit words as the big-endian bytes the 68000 reads.
inline std::vector<std::uint8_t> words(std::initializer_list<std::uint16_t> ws) {
  std::vector<std::uint8_t> out;
  out.reserve(ws.size() * 2);
  for (const std::uint16_t w : ws) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
  }
  return out;
}

}  // namespace vq::testing

// Skip (or, under CI, fail) the current test when an oracle tool is missing.
#define VQ_REQUIRE_TOOL(name)                                                     \
  do {                                                                            \
    if (::vq::testing::find_tool(name).empty()) {                                 \
      if (::vq::testing::in_ci()) FAIL() << "oracle tool missing: " << (name);    \
      GTEST_SKIP() << "oracle tool missing: " << (name);                          \
    }                                                                             \
  } while (0)

// Skip the current test (fail it under CI) when the corpus is not there: for a
// test whose checks all read the corpus, before the first of them asserts.
#define VQ_REQUIRE_CORPUS()                                                        \
  do {                                                                            \
    if (!::vq::testing::corpus_available()) {                                     \
      if (::vq::testing::in_ci()) FAIL() << "needs the corpus: no corpus at " << ::vq::testing::corpus_dir(); \
      GTEST_SKIP() << "needs the corpus: no corpus at " << ::vq::testing::corpus_dir(); \
    }                                                                             \
  } while (0)

// Load a corpus file into `var`; skip (or fail under CI) when it is missing.
#define VQ_LOAD_CORPUS(var, relpath)                                              \
  std::vector<std::uint8_t> var;                                                  \
  do {                                                                            \
    auto vq_loaded_ = ::vq::testing::read_file(::vq::testing::corpus_dir() / (relpath)); \
    if (!vq_loaded_) {                                                            \
      if (::vq::testing::in_ci()) FAIL() << "corpus file missing: " << (relpath); \
      GTEST_SKIP() << "corpus file missing: " << (relpath);                       \
    }                                                                             \
    var = std::move(*vq_loaded_);                                                 \
  } while (0)
