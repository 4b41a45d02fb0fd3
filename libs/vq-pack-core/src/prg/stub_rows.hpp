// The loader stubs as a family's descriptor lists them: one row per stub
// (packer, module, variant, form, use, header), and the stores of stub
// texts it decodes with their errors. A row of a written loader names the
// function that returns its stored text; its size is the text's and its
// parameter longwords are where its use puts them (the last one or two of
// the stub as built), so nothing the loader source decides is written
// twice. A row whose loader is not written yet gives the size it must have.
#pragma once

#include <span>
#include <string_view>

#include "prg/stub_inventory.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {

struct PrgStubRowMaker {
  PrgStubRow row;
  constexpr PrgStubRowMaker with_header(std::uint32_t prgflags, std::uint16_t absflag) const {
    PrgStubRowMaker m = *this;
    m.row.prgflags = prgflags;
    m.row.absflag = absflag;
    return m;
  }
  // The module's stored text, once the loader is written.
  constexpr PrgStubRowMaker with_text(PrgStubText text) const {
    PrgStubRowMaker m = *this;
    m.row.text = text;
    return m;
  }
  // The size a loader not written yet must have.
  constexpr PrgStubRowMaker with_size(std::uint32_t size) const {
    PrgStubRowMaker m = *this;
    m.row.size = size;
    return m;
  }
  constexpr operator PrgStubRow() const { return row; }  // NOLINT: table rows convert on purpose
};

namespace stub_rows {

inline constexpr PrgStubForm kImage = PrgStubForm::image;
inline constexpr PrgStubForm kCode = PrgStubForm::code_only;
inline constexpr PrgStubUse kFootprint = PrgStubUse::footprint_word;
inline constexpr PrgStubUse kBssLength = PrgStubUse::bss_and_length_words;
inline constexpr PrgStubUse kLength = PrgStubUse::length_word;
inline constexpr PrgStubUse kSlack = PrgStubUse::slack;
inline constexpr PrgStubUse kOwnFile = PrgStubUse::own_file;
inline constexpr PrgStubUse kRecognition = PrgStubUse::recognition;

}  // namespace stub_rows

constexpr PrgStubRowMaker prg_stub_row(std::string_view packer, std::string_view family, std::string_view module,
                                       std::string_view variant, PrgStubForm form, PrgStubUse use) {
  PrgStubRow r;
  r.packer = packer;
  r.family = family;
  r.module = module;
  r.variant = variant;
  r.form = form;
  r.use = use;
  return PrgStubRowMaker{r};
}

// A descriptor's stubs and stores; either may be empty.
struct PrgStubFamily {
  std::span<const PrgStubRow> rows;
  std::span<const PrgStubDecoderRow> stores;
};

// Every descriptor's, in the order of the family list (the family table's
// unit lists them; the held-apart families come last).
std::span<const PrgStubFamily> prg_stub_families();

}  // namespace vq::pack
