// Running the oracle tools from tests: shell commands with their output,
// temporary folders, and the raw DEFLATE stream inside a gzip file.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::zip::testing {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline std::string quote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Standard output of a shell command, or nothing when it fails.
inline std::optional<Bytes> run(const std::string& cmd) {
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  Bytes out;
  std::uint8_t buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.insert(out.end(), buf, buf + n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (stdfs::temp_directory_path() / "vq-zip-oracle-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) stdfs::remove_all(path_, ec);
  }
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

// The RFC 1952 wrapper around a raw DEFLATE stream.
struct GzipMember {
  std::span<const std::uint8_t> body;  // the DEFLATE stream and the 8-byte trailer
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // ISIZE: the inflated size modulo 2^32
};

inline std::optional<GzipMember> parse_gzip(std::span<const std::uint8_t> g) {
  if (g.size() < 18 || g[0] != 0x1F || g[1] != 0x8B || g[2] != 8) return std::nullopt;
  const std::uint8_t flags = g[3];
  std::size_t pos = 10;
  auto skip_zero_terminated = [&] {
    while (pos < g.size() && g[pos] != 0) ++pos;
    ++pos;
  };
  if ((flags & 4) != 0) pos += 2 + (g[pos] | (std::size_t{g[pos + 1]} << 8));  // FEXTRA
  if ((flags & 8) != 0) skip_zero_terminated();                                // FNAME
  if ((flags & 16) != 0) skip_zero_terminated();                               // FCOMMENT
  if ((flags & 2) != 0) pos += 2;                                              // FHCRC
  if (pos + 8 > g.size()) return std::nullopt;
  auto le32 = [&](std::size_t at) {
    return std::uint32_t{g[at]} | (std::uint32_t{g[at + 1]} << 8) | (std::uint32_t{g[at + 2]} << 16) |
           (std::uint32_t{g[at + 3]} << 24);
  };
  return GzipMember{g.subspan(pos), le32(g.size() - 8), le32(g.size() - 4)};
}

}  // namespace vq::zip::testing
