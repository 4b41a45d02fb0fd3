// Writes the seeds of fuzz_packer_decoders into OUT: for every family and
// version that packs, its own output for three small inputs (text, a ramp,
// bytes with runs), and every file of PACKED (the corpus's packed files) that
// a family detects, each behind the two bytes that select the family and
// version in the target. Seeds stay under 64 KiB; a packer that refuses an
// input simply gives no seed for it.
//   packer_seeds OUT [PACKED]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vq/pack/registry.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t kMaxSeed = 64 * 1024;

std::vector<Bytes> plain_inputs() {
  std::vector<Bytes> out;
  const std::string text =
      "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog again, "
      "and again: packers find the repeats, the literals and the long runs of what follows.";
  out.emplace_back(text.begin(), text.end());
  Bytes ramp(512);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i * 7);
  out.push_back(std::move(ramp));
  Bytes runs;
  std::uint32_t state = 12345;
  while (runs.size() < 1024) {
    state = state * 1103515245u + 12345u;
    const std::size_t len = 1 + (state >> 24) % 40;
    runs.insert(runs.end(), len, static_cast<std::uint8_t>(state >> 16));
  }
  runs.resize(1024);
  out.push_back(std::move(runs));
  return out;
}

bool write_seed(const fs::path& dir, const std::string& name, std::size_t family, std::size_t version,
                const Bytes& stream) {
  if (stream.size() + 2 > kMaxSeed) return false;
  std::ofstream f(dir / name, std::ios::binary);
  const char head[2] = {static_cast<char>(family), static_cast<char>(version)};
  f.write(head, 2);
  f.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: packer_seeds OUT [PACKED]\n");
    return 2;
  }
  const fs::path out = argv[1];
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "packer_seeds: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  const auto families = vq::pack::packer_registry();
  if (families.size() > 256) {
    std::fprintf(stderr, "packer_seeds: %zu families do not fit the selector byte\n", families.size());
    return 1;
  }
  std::size_t written = 0;
  const auto inputs = plain_inputs();
  for (std::size_t f = 0; f < families.size(); ++f) {
    const auto versions = families[f]->versions();
    for (std::size_t v = 0; v < versions.size() && v < 256; ++v) {
      if (!versions[v]->capabilities().b1) continue;
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        const auto packed = versions[v]->pack(inputs[k], vq::pack::PackSettings{});
        if (!packed) continue;
        const std::string name = std::string(families[f]->family_id()) + "-" +
                                 std::string(versions[v]->version_id()) + "-" + std::to_string(k);
        written += write_seed(out, name, f, v, *packed) ? 1 : 0;
      }
    }
  }
  if (argc == 3 && fs::is_directory(argv[2])) {
    for (const auto& entry : fs::directory_iterator(argv[2])) {
      if (!entry.is_regular_file() || entry.file_size() + 2 > kMaxSeed) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::size_t f = 0; f < families.size(); ++f) {
        for (const vq::pack::DetectHit& hit : families[f]->detect(bytes)) {
          const auto versions = families[f]->versions();
          std::size_t v = 0;
          while (v < versions.size() && hit.version && versions[v]->version_id() != *hit.version) ++v;
          if (v >= versions.size() || v >= 256) v = 0;
          written += write_seed(out, entry.path().filename().string() + "-" + std::string(families[f]->family_id()),
                                f, v, bytes)
                         ? 1
                         : 0;
          break;
        }
      }
    }
  }
  std::printf("packer_seeds: %zu seeds for %zu families in %s\n", written, families.size(), out.c_str());
  return 0;
}
