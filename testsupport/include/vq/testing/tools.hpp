// Running real tools from tests: a scratch folder that cleans up after
// itself, shell commands, and corpus files kept gzip-compressed.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/testing/support.hpp"

namespace vq::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vq-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline bool write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// `text` in single quotes for /bin/sh.
inline std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// Runs `command` through the shell with its output discarded; true when it
// exits with status 0.
inline bool run_shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What the Debian `ancient` decompressor makes of `packed`, written to `dir`
// under `name` (its extension can matter to the tool): the bytes it gives,
// or why there are none ("cannot write the input", "refused", "no output").
inline std::expected<std::vector<std::uint8_t>, std::string> ancient_output(const std::filesystem::path& dir,
                                                                            std::span<const std::uint8_t> packed,
                                                                            std::string_view name) {
  const auto in = dir / name;
  const auto out = dir / "ancient.out";
  std::error_code ec;
  std::filesystem::remove(out, ec);
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    if (!f) return std::unexpected(std::string("cannot write the input"));
  }
  if (!run_shell("ancient decompress " + shell_quote(in.string()) + " " + shell_quote(out.string()))) {
    return std::unexpected(std::string("refused"));
  }
  auto back = read_file(out);
  if (!back) return std::unexpected(std::string("no output"));
  return std::move(*back);
}

// The standard output of `command`, or nothing when it fails.
inline std::optional<std::vector<std::uint8_t>> shell_output(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  while (const std::size_t got = std::fread(buf, 1, sizeof buf, pipe)) out.insert(out.end(), buf, buf + got);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// The start of an mtools command on `image`, mtools' own geometry checks
// off: `mtools("mdir", image) + "::"`.
inline std::string mtools(std::string_view command, const std::filesystem::path& image) {
  return "MTOOLS_SKIP_CHECK=1 " + std::string(command) + " -i " + shell_quote(image.string()) + " ";
}

// The free space mdir reports ("351 232 bytes free"), in bytes.
inline std::optional<std::uint64_t> mdir_free_bytes(const std::filesystem::path& image) {
  const auto out = shell_output(mtools("mdir", image) + "::");
  if (!out) return std::nullopt;
  const std::string text(out->begin(), out->end());
  const auto at = text.find("bytes free");
  if (at == std::string::npos) return std::nullopt;
  const auto line = text.rfind('\n', at);
  std::string digits;
  for (std::size_t i = line == std::string::npos ? 0 : line; i < at; ++i) {
    if (text[i] >= '0' && text[i] <= '9') digits.push_back(text[i]);
  }
  if (digits.empty()) return std::nullopt;
  return std::stoull(digits);
}

}  // namespace vq::testing

// Load a gzip-compressed corpus file, decompressed, into `var`; skip (or
// fail under CI) when the file or gzip is missing.
#define VQ_LOAD_CORPUS_GZ(var, relpath)                                                                     \
  VQ_REQUIRE_TOOL("gzip");                                                                                  \
  VQ_LOAD_CORPUS(var, relpath);                                                                             \
  do {                                                                                                      \
    auto vq_unpacked_ = ::vq::testing::shell_output(                                                        \
        "gzip -dc " + ::vq::testing::shell_quote((::vq::testing::corpus_dir() / (relpath)).string()));      \
    ASSERT_TRUE(vq_unpacked_) << "gzip could not unpack " << (relpath);                                     \
    var = std::move(*vq_unpacked_);                                                                         \
  } while (0)
