// The inventory tables behind the stub store.
#pragma once

#include <span>
#include <string_view>

#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {

// A packer module's decode errors; `odd_length_error` is empty for the
// modules that let the pair reader find a lone last digit.
struct PrgStubDecoderRow {
  std::string_view packer;
  std::string_view decode_error;
  std::string_view odd_length_error;
};

std::span<const PrgStubDecoderRow> prg_stub_decoders();

}  // namespace vq::pack
