#include "objects/object_products.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "cview/c_view.hpp"
#include "objects/elf_report.hpp"
#include "objects/object_code.hpp"
#include "objects/object_inspect.hpp"
#include "objects/object_loaders.hpp"
#include "objects/object_normalise.hpp"
#include "report/listing_records_json.hpp"

namespace zuviz {

namespace {

constexpr std::string_view kElfFormatName = "ELF32-BE m68k";

}  // namespace

std::vector<FunctionDiscovery> analyse_object_code_default(const vq::link::ObjectFile& object) {
  return analyse_object_code(object, vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::M68882);
}

std::vector<FunctionDiscovery> object_contract_check(const vq::link::ObjectFile& object,
                                                     const std::optional<AbiProfile>& abi) {
  std::vector<FunctionDiscovery> analysis = analyse_object_code_default(object);
  (void)apply_c_contracts(analysis, {}, abi,
                          [&object](std::uint32_t address) { return object_string_at(object, address); });
  return analysis;
}

std::expected<std::string, DisError> render_object_listing_text(const vq::link::ObjectFile& object,
                                                                const DisOptions& options,
                                                                std::string_view format_name) {
  auto listing = render_object_listing(object, options, format_name);
  if (!listing) return std::unexpected(std::move(listing.error()));
  return std::move(listing->listing);
}

JsonRecord object_listing_record(const vq::link::ObjectFile& object, std::string_view kind,
                                 const ObjectListing& listing) {
  const std::vector<FunctionDetail> details = function_details_of(listing.routines);
  JsonRecord function_details = to_json_array(std::span<const FunctionDetail>(details));
  if (!function_details) return function_details;
  nlohmann::json record = object_container_json(object, kind);
  record["c_annotations"] = to_json_array(std::span<const CAnnotation>(listing.c_annotations));
  record["function_details"] = std::move(*function_details);
  return record;
}

std::expected<vq::link::ObjectRows, DisError> inspect_elf_rows(std::span<const std::uint8_t> input) {
  auto object = load_elf_object(input);
  if (!object) return std::unexpected(std::move(object.error()));
  return vq::link::object_rows(*object);
}

std::string normalise_object_default(const vq::link::ObjectFile& object) {
  return render_normalised_object(object, default_dis_options());
}

std::string inspect_elf_text(const vq::link::ObjectFile& object, const InspectSelection& selection) {
  return render_object_inspect(object, vq::link::object_rows(object), selection, kElfFormatName);
}

std::string inspect_elf_text_default(const vq::link::ObjectFile& object) {
  InspectSelection all;
  all.strings_settings = kFixedStringsOptions;
  all.header = all.sections = all.symbols = all.relocs = all.functions = all.cycles = all.cpu = true;
  all.mode = InspectMode::Views;
  return inspect_elf_text(object, all);
}

std::expected<std::string, DisError> render_elf_listing_text(const vq::link::ObjectFile& object,
                                                             const DisOptions& options) {
  return render_object_listing_text(object, options, kElfFormatName);
}

nlohmann::json object_container_json_default(const vq::link::ObjectFile& object) {
  return object_container_json(object, "Object");
}

}  // namespace zuviz
