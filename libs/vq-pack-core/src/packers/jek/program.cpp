// The JEK packed program: one of four stored loaders, whose TEXT runs on
// over the payload (an LSD item ending in "JEK!" that holds the whole
// program file), with the TEXT length and the payload-length slot patched.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "packers/historical_guard.hpp"
#include "packers/jek/loader_texts.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/jek.hpp"
#include "vq/pack/packers/lsd.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kCorrectedWord[] =
#include "packers/jek/loaders/corrected_word.hex.inc"
    ;
constexpr char kCorrectedLong[] =
#include "packers/jek/loaders/corrected_long.hex.inc"
    ;
constexpr char kHistoricalWord[] =
#include "packers/jek/loaders/historical_word.hex.inc"
    ;
constexpr char kHistoricalLong[] =
#include "packers/jek/loaders/historical_long.hex.inc"
    ;

constexpr std::uint64_t kTextLenAt = 2;
constexpr std::uint64_t kSlotAt = 30;
constexpr std::uint32_t kLsdWindow = 4096;
// The word-index loaders place the end of the unpacked image with a signed
// 16-bit index and refuse a longer image at run time.
constexpr std::uint64_t kWordIndexLimit = 0x7FFF;

// The stubs in the order they are tried.
constexpr std::array<std::string_view, 4> kStubVariants = {"616 1", "616 2", "646 1", "646 2"};

// Whether `data` begins with `stub`, its patched fields aside, and ends in
// "JEK!".
bool stub_matches(ByteSpan data, const ByteVec& stub) {
  const std::uint64_t size = stub.size();
  if (data.size() < 16 || data.size() - 16 < size || size < 34) return false;
  if (data[0] != stub[0] || data[1] != stub[1]) return false;
  if (!std::equal(data.begin() + 6, data.begin() + 30, stub.begin() + 6)) return false;
  if (!std::equal(data.begin() + 34, data.begin() + static_cast<std::ptrdiff_t>(size), stub.begin() + 34)) {
    return false;
  }
  return *bytes_read_be_u32(data, data.size() - 4) == kJekMagic;
}

bool long_index_version(std::string_view version) { return version == "2_3" || version == "2.3"; }

PackResult<ByteVec> stub_variant(bool historical, bool long_index) {
  const PrgStubRow* row = find_prg_stub("JEK", kStubVariants[(historical ? 2 : 0) + (long_index ? 1 : 0)]);
  if (row == nullptr) return std::unexpected(PackError(pack_errors::PackFailed{"internal: no JEK PRG stub"}));
  return prg_stub_template(*row);
}

void write_be32(ByteVec& out, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

std::string_view jek_corrected_word_text() { return {kCorrectedWord, sizeof kCorrectedWord - 1}; }
std::string_view jek_corrected_long_text() { return {kCorrectedLong, sizeof kCorrectedLong - 1}; }
std::string_view jek_historical_word_text() { return {kHistoricalWord, sizeof kHistoricalWord - 1}; }
std::string_view jek_historical_long_text() { return {kHistoricalLong, sizeof kHistoricalLong - 1}; }

PackResult<std::optional<std::uint64_t>> jek_prg_match_stub(ByteSpan input) {
  if (input.size() <= 27 || input[0] != 0x60 || input[1] != 0x1A) return std::optional<std::uint64_t>{};
  for (const std::string_view variant : kStubVariants) {
    const PrgStubRow* row = find_prg_stub("JEK", variant);
    if (row == nullptr) continue;
    auto stub = prg_stub_template(*row);
    if (stub && stub_matches(input, *stub)) return std::optional<std::uint64_t>{stub->size()};
  }
  return std::optional<std::uint64_t>{};
}

PackResult<PackMetadata> identify_jek_prg(ByteSpan input, std::string_view version) {
  auto stub = jek_prg_match_stub(input);
  if (!stub) return std::unexpected(std::move(stub.error()));
  if (!*stub) return std::unexpected(pack_errors::UnknownFormat{});
  const std::uint64_t len = input.size();
  const std::uint64_t loader = **stub;
  if (len < loader || len - loader <= 15) {
    return std::unexpected(pack_errors::HeaderTooShort{16, len < loader ? 0 : len - loader});
  }
  const std::uint64_t payload = len - loader;
  if (*bytes_read_be_u32(input, len - 4) != kJekMagic) return std::unexpected(pack_errors::MagicMismatch{payload - 4});
  PackMetadata m;
  m.packed_len = payload - 16;
  m.unpacked_len = *bytes_read_be_u32(input, len - 8);
  m.header_len = loader + 16;
  m.version = std::string(version);
  m.family = "jek";
  m.codec = "jek";
  m.input_len = len;
  m.is_program = true;
  return m;
}

PackResult<ByteVec> jek_stub_for_version(std::string_view version) {
  return stub_variant(false, long_index_version(version));
}

PackResult<ByteVec> jek_historical_stub_for_version(std::string_view version) {
  return stub_variant(true, long_index_version(version));
}

PackResult<ByteVec> jek_default_stub() { return stub_variant(false, false); }

PackResult<ByteVec> depack_jek_prg_limited(ByteSpan input, std::uint64_t limit) {
  auto stub = jek_prg_match_stub(input);
  if (!stub) return std::unexpected(std::move(stub.error()));
  if (!*stub) return std::unexpected(pack_errors::UnknownFormat{});
  return depack_jek_data_limited(input.subspan(**stub), limit);
}

PackResult<ByteVec> depack_jek_prg(ByteSpan input) { return depack_jek_prg_limited(input, kDefaultDepackLimit); }

PackResult<ByteVec> pack_jek_prg_default(ByteSpan program, const JekOptions& options) {
  return pack_jek_prg(program, options, "2_0");
}

PackResult<ByteVec> pack_jek_prg(ByteSpan program, const JekOptions& options, std::string_view version) {
  if (program.size() <= 27 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(pack_errors::InvalidOptions{"jek", "PRG pack requires a GEMDOS executable input"}));
  }
  if (auto checked = check_prg_relocations(program); !checked) return std::unexpected(std::move(checked.error()));
  if (options.loader == LoaderFlavour::historical) {
    std::string name = fmt::format("JEK {}", version);
    std::ranges::replace(name, '_', '.');
    auto fits = refuse_layout_for_historical(program, name, {.first_offset_as_longword = true});
    if (!fits) return std::unexpected(std::move(fits.error()));
  }
  const bool long_index = long_index_version(version);
  auto stub = options.loader == LoaderFlavour::historical ? jek_historical_stub_for_version(version)
                                                           : jek_stub_for_version(version);
  if (!stub) return std::unexpected(std::move(stub.error()));
  if (!long_index && program.size() > kWordIndexLimit) {
    return std::unexpected(PackError(pack_errors::PackFailed{
        fmt::format("jek {} loader unpacks at most {} bytes; version 2_3 packs larger programs", version,
                    kWordIndexLimit)}));
  }
  auto payload = pack_lsd(program, kLsdWindow, kJekMagic);
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (payload->size() % 2 != 0) payload->push_back(0);
  const std::uint64_t text = stub->size() + payload->size() - 28;
  if (text > 0xFFFFFFFFu) {
    return std::unexpected(PackError(pack_errors::PackFailed{"jek input exceeds its 32-bit length field"}));
  }
  ByteVec out = std::move(*stub);
  write_be32(out, kTextLenAt, static_cast<std::uint32_t>(text));
  write_be32(out, kSlotAt, static_cast<std::uint32_t>(payload->size()));
  out.insert(out.end(), payload->begin(), payload->end());
  return out;
}

}  // namespace vq::pack
