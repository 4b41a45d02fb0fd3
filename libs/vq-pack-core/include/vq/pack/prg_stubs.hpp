// The loader stub store: the 68000 loaders that self-extracting programs
// start with, kept as hexadecimal text in their packers' modules and decoded
// when a packer or a recogniser needs them. The inventory says, for every
// packer that keeps stubs, how many it keeps, their sizes and forms, and how
// its program builder fills in the loader's parameter longwords.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/pack/error.hpp"

namespace vq::pack {

// An image is a whole GEMDOS program (header, code, parameter longwords);
// code only is the loader code, which gets a 28-byte header that is zero
// but for the magic before it is built.
enum class PrgStubForm : std::uint8_t { image, code_only };

// How the packer's builder fills in the stub's parameters.
enum class PrgStubUse : std::uint8_t {
  footprint_word,        // last longword: the input's load footprint
  bss_and_length_words,  // last two longwords: aligned BSS, input length
  length_word,           // last longword: the input's length
  slack,                 // last longword: input length; header BSS: aligned BSS + 1024
  own_file,              // the packer writes its own file around the stub
  recognition,           // only compared with packed programs
};

// The stored text of one stub, from its packer's module.
using PrgStubText = std::string_view (*)();

struct PrgStubRow {
  std::string_view packer;   // as in the packer's decode error
  std::string_view family;   // the family id the packer belongs to
  std::string_view module;   // where the text lives, e.g. "packers/ftlp/prg"
  std::string_view variant;  // which of the packer's stubs, empty when it keeps one
  std::uint32_t size = 0;    // decoded bytes
  PrgStubForm form = PrgStubForm::image;
  PrgStubUse use = PrgStubUse::recognition;
  // Offsets of the parameter longwords in the stub as built (code-only
  // stubs count the 28-byte header in front), in patch order.
  std::array<std::uint32_t, 2> patches{};
  std::uint8_t patch_count = 0;
  // What an image's header carries besides the magic and `text_len`.
  std::uint32_t prgflags = 0;
  std::uint16_t absflag = 0;
  PrgStubText text = nullptr;  // none while the loader is not written yet
};

// One line of the inventory per stub, in the order of the packer modules
// and, inside a module, of its stubs.
std::span<const PrgStubRow> prg_stub_inventory();

// The row of a packer's stub (`variant` as in the inventory), or none.
const PrgStubRow* find_prg_stub(std::string_view packer, std::string_view variant = {});

// A packer module's decoding: two hexadecimal digits per byte, either case,
// nothing else. Any other character, or a lone last digit, fails with
// `PackFailed` "invalid <packer> PRG stub hex"; the 4-Packer, Pompey and
// Sentry modules refuse an odd length first with "<packer> PRG stub hex has
// odd length". No partial result is returned.
PackResult<std::vector<std::uint8_t>> decode_prg_stub_hex(std::string_view packer, std::string_view text);

// The stub ready for the builder: decoded, with the header in front of a
// code-only loader. A stub whose loader is not written yet fails with
// `PackFailed` "internal: <family> loader is not available yet".
PackResult<std::vector<std::uint8_t>> prg_stub_template(const PrgStubRow& row);

// A self-extracting program around `row`'s stub, with its parameters filled
// in as its use says, for the packed `payload` of `input`.
PackResult<std::vector<std::uint8_t>> build_prg_for_stub(const PrgStubRow& row, std::span<const std::uint8_t> payload,
                                                         std::span<const std::uint8_t> input);

// A stub decoded on first use and kept for the rest of the process. When
// several threads reach an empty cell at once, one decodes and the others
// wait for it; afterwards the bytes are shared read-only. A failed decode
// (or a text not written yet) leaves none, and is not tried again.
class PrgStubCell {
 public:
  using Decoder = PackResult<std::vector<std::uint8_t>> (*)(std::string_view text);
  constexpr PrgStubCell(PrgStubText text, Decoder decoder) : text_(text), decoder_(decoder) {}
  PrgStubCell(const PrgStubCell&) = delete;
  PrgStubCell& operator=(const PrgStubCell&) = delete;

  const std::optional<std::vector<std::uint8_t>>& get() const;

 private:
  PrgStubText text_;
  Decoder decoder_;
  mutable std::once_flag once_;
  mutable std::optional<std::vector<std::uint8_t>> bytes_;
};

}  // namespace vq::pack
