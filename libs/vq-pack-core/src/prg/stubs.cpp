#include <string>

#include "prg/stub_inventory.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

std::unexpected<PackError> stub_fail(std::string detail) {
  return std::unexpected(PackError(PackFailed{std::move(detail)}));
}

// -1 for anything but a hexadecimal digit: no signs, prefixes or spaces.
int stub_nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const PrgStubDecoderRow* find_stub_decoder(std::string_view packer) {
  for (const PrgStubDecoderRow& d : prg_stub_decoders()) {
    if (d.packer == packer) return &d;
  }
  return nullptr;
}

}  // namespace

const PrgStubRow* find_prg_stub(std::string_view packer, std::string_view variant) {
  for (const PrgStubRow& row : prg_stub_inventory()) {
    if (row.packer == packer && row.variant == variant) return &row;
  }
  return nullptr;
}

PackResult<std::vector<std::uint8_t>> decode_prg_stub_hex(std::string_view packer, std::string_view text) {
  const PrgStubDecoderRow* decoder = find_stub_decoder(packer);
  if (decoder == nullptr) return stub_fail("internal: no PRG stub store for " + std::string(packer));
  if (text.size() % 2 != 0 && !decoder->odd_length_error.empty()) {
    return stub_fail(std::string(decoder->odd_length_error));
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // A lone last digit is no pair, and so no byte.
    const int hi = stub_nibble(text[i]);
    const int lo = i + 1 < text.size() ? stub_nibble(text[i + 1]) : -1;
    if (hi < 0 || lo < 0) return stub_fail(std::string(decoder->decode_error));
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

PackResult<std::vector<std::uint8_t>> prg_stub_template(const PrgStubRow& row) {
  if (row.text == nullptr) return stub_fail("internal: " + std::string(row.family) + " loader is not available yet");
  auto code = decode_prg_stub_hex(row.packer, row.text());
  if (!code) return std::unexpected(code.error());
  if (code->size() != row.size) {
    return stub_fail("internal: " + std::string(row.packer) + " PRG stub has " + std::to_string(code->size()) +
                     " bytes, not " + std::to_string(row.size));
  }
  if (row.form == PrgStubForm::image) return code;
  std::vector<std::uint8_t> stub(GEMDOS_HEADER_LEN, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  stub.insert(stub.end(), code->begin(), code->end());
  return stub;
}

PackResult<std::vector<std::uint8_t>> build_prg_for_stub(const PrgStubRow& row, std::span<const std::uint8_t> payload,
                                                         std::span<const std::uint8_t> input) {
  if (row.use == PrgStubUse::own_file || row.use == PrgStubUse::recognition) {
    return stub_fail("internal: the " + std::string(row.packer) + " PRG stub takes no shared build");
  }
  // Every convention passes the input through the relocation gate and the
  // 32-bit size checks, whether or not it writes the footprint itself.
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(footprint.error());
  auto stub = prg_stub_template(row);
  if (!stub) return std::unexpected(stub.error());
  const auto length = static_cast<std::uint32_t>(input.size());  // within the footprint
  switch (row.use) {
    case PrgStubUse::footprint_word:
      return build_prg_with_patch(*stub, payload, PrgPatch{row.patches[0], *footprint});
    case PrgStubUse::length_word:
      return build_prg_with_patch(*stub, payload, PrgPatch{row.patches[0], length});
    case PrgStubUse::bss_and_length_words: {
      auto bss = prg_bss_aligned(input);
      if (!bss) return std::unexpected(bss.error());
      return build_prg_with_patches(*stub, payload, PrgPatch{row.patches[0], *bss},
                                    PrgPatch{row.patches[1], length});
    }
    case PrgStubUse::slack:
      return build_prg_from_stub_with_bss(*stub, payload, row.patches[0], input);
    case PrgStubUse::own_file:
    case PrgStubUse::recognition:
      break;
  }
  return stub_fail("internal: unknown PRG stub use");
}

const std::optional<std::vector<std::uint8_t>>& PrgStubCell::get() const {
  std::call_once(once_, [this] {
    if (text_ == nullptr) return;
    auto decoded = decoder_(text_());
    if (decoded) bytes_ = std::move(*decoded);
  });
  return bytes_;
}

}  // namespace vq::pack
