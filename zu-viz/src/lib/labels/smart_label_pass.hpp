// The smart-label pass: names for addresses derived from what the code does
// with them (installed handlers, saved vectors, loaded strings, GEM blocks,
// jump tables, recognised library routines), in place of synthetic labels.
// The pass reads the image only through the accessors of its input, so it
// does not know how the caller holds the image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "classify/strings.hpp"
#include "crt/lib_signatures.hpp"
#include "labels/label_refs.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// One proposed name; the higher priority wins an address.
struct LabelCandidate {
  std::string name;
  std::uint32_t address = 0;
  std::uint8_t priority = 0;
  bool c_runtime = false;  // the name comes from C run-time recognition
  friend bool operator==(const LabelCandidate&, const LabelCandidate&) = default;
};

using DecodeAtFn = std::function<std::optional<vq::m68k::DecodedInstruction>(std::uint32_t)>;

// The name candidates of the basepage start-up analysis over (instruction
// starts, text start, text end, decoder).
using BasepageSymbolsFn = std::function<std::vector<LabelCandidate>(
    std::span<const std::uint32_t>, std::uint32_t, std::uint32_t, const DecodeAtFn&)>;

struct SmartLabelInput {
  // Image accessors; an absent accessor makes every use of it do nothing.
  std::function<std::optional<std::uint16_t>(std::uint32_t)> read_u16;
  std::function<std::optional<std::span<const std::uint8_t>>(std::uint32_t)> bytes_from;
  DecodeAtFn decode_at;
  std::function<std::optional<std::string>(std::uint32_t)> text_at;
  std::function<std::optional<std::vector<Vt52Token>>(std::uint32_t)> vt52_tokens_at;
  std::vector<std::uint32_t> instruction_starts;  // ascending
  std::vector<LabelCandidate> earlier_candidates;
  AddressSet code_entry_points;
  AddressSet label_addresses;
  AddressSet named_addresses;  // never renamed
  std::unordered_set<std::string> names_in_use;        // never produced
  SectionBounds bounds;
  bool smart_labels = true;
  bool annotate_vdi = true;
  bool annotate_aes = true;
  bool include_c_libraries = true;
  bool include_gfa = false;
  bool analyse_basepage = false;
  // The start-up analysis lives with the system annotations above this
  // layer, so the caller hands it in; without it the basepage adds no
  // names.
  BasepageSymbolsFn basepage_symbols;
  // The library signatures to match; none means the built-in table.
  std::optional<std::span<const LibrarySignature>> signature_table;
};

struct SmartLabels {
  std::unordered_map<std::uint32_t, std::string> names;
  // The addresses whose name came from C run-time recognition.
  AddressSet c_runtime_addresses;
};

// Never fails; an input without instructions yields what the other sources
// give.
SmartLabels name_smart_labels(const SmartLabelInput& input);

// Only the names of `name_smart_labels`.
std::unordered_map<std::uint32_t, std::string> smart_label_names(const SmartLabelInput& input);

}  // namespace zuviz
