// Whole listings of inputs that once made a pass grow faster than the input:
// a long run of one instruction, a DATA segment full of VT-52 escape
// commands, a long run of printable bytes, and a large table of user equates. Each should take about a
// second or less; a pass that turns quadratic again shows here at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"
#include "drivers/listing_driver.hpp"
#include "drivers/raw_drivers.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_be16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

void put_be32(Bytes& b, std::uint32_t v) {
  put_be16(b, static_cast<std::uint16_t>(v >> 16));
  put_be16(b, static_cast<std::uint16_t>(v));
}

// A GEMDOS program with these TEXT and DATA bytes, no symbols and no
// relocations.
Bytes gemdos_program(const Bytes& text, const Bytes& data) {
  Bytes b;
  put_be16(b, 0x601A);
  put_be32(b, static_cast<std::uint32_t>(text.size()));
  put_be32(b, static_cast<std::uint32_t>(data.size()));
  for (int i = 0; i < 4; ++i) put_be32(b, 0);  // BSS, symbols, reserved, flags
  put_be16(b, 0);                               // relocatable
  b.insert(b.end(), text.begin(), text.end());
  b.insert(b.end(), data.begin(), data.end());
  put_be32(b, 0);  // no relocations
  return b;
}

void list_program(benchmark::State& state, const Bytes& file, const zuviz::DisOptions& options) {
  const auto program = zuviz::parse_tos_program(file, 0x10000);
  if (!program) {
    state.SkipWithError("the program did not load");
    return;
  }
  if (!zuviz::apply_user_definitions(file, *program, options)) {
    state.SkipWithError("the user definitions were refused");
    return;
  }
  for (auto _ : state) {
    auto listing = zuviz::disassemble_image(file, *program, options);
    benchmark::DoNotOptimize(listing);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.size()));
}

// The listing of a raw image at address 0, timed per run.
void list_raw(benchmark::State& state, const Bytes& image) {
  const auto program = zuviz::raw_image_program(0, static_cast<std::uint32_t>(image.size()));
  const zuviz::DisOptions options = zuviz::default_dis_options();
  for (auto _ : state) {
    auto listing = zuviz::disassemble_raw_image(image, program, options);
    benchmark::DoNotOptimize(listing);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.size()));
}

// 1 MB of NOPs as a raw image: one listing line per word.
void BM_ListingNops(benchmark::State& state) {
  Bytes image;
  for (std::size_t i = 0; i < (std::size_t{1} << 19); ++i) put_be16(image, 0x4E71);
  list_raw(state, image);
}
BENCHMARK(BM_ListingNops)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// DATA of $01, then 20,000 times ESC Y A B, then a NUL: every ESC begins a
// VT-52 text that runs up to the NUL and is refused.
void BM_ListingVt52Data(benchmark::State& state) {
  Bytes data = {0x01};
  for (int i = 0; i < 20000; ++i) data.insert(data.end(), {0x1B, 'Y', 'A', 'B'});
  data.push_back(0x00);
  if (data.size() % 2 != 0) data.push_back(0x00);
  list_program(state, gemdos_program({0x4E, 0x75}, data), zuviz::default_dis_options());
}
BENCHMARK(BM_ListingVt52Data)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A raw image of printable bytes (64 KB to 1 MB), as text of one repeated
// letter, two letters in turn, or letters and punctuation at random: every
// start of the one long run is scored as a string. Its time must grow with
// the size, not with its square.
void BM_ListingPrintable(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(1)) << 10;
  Bytes image;
  image.reserve(size);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (state.range(0) == 0) {
      image.push_back('A');
    } else if (state.range(0) == 1) {
      image.push_back(i % 2 == 0 ? 'A' : 'B');
    } else {
      seed = seed * 1103515245u + 12345u;
      image.push_back(static_cast<std::uint8_t>(0x20 + (seed >> 16) % 0x5F));
    }
  }
  list_raw(state, image);
}
BENCHMARK(BM_ListingPrintable)
    ->ArgsProduct({{0, 1, 2}, {64, 256, 1024}})
    ->ArgNames({"kind", "KB"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// 200,000 user equates on a program of one RTS.
void BM_ListingUserEquates(benchmark::State& state) {
  zuviz::DisOptions options = zuviz::default_dis_options();
  for (std::uint32_t i = 0; i < 200000; ++i) {
    options.equates.push_back({fmt::format("EQ{:06}", i), fmt::format("${:08X}", 0x100000 + 4 * i),
                               "bench", i + 1});
  }
  list_program(state, gemdos_program({0x4E, 0x75}, {}), options);
}
BENCHMARK(BM_ListingUserEquates)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
