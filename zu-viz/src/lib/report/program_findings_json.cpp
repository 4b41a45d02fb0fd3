#include "report/program_findings_json.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "report/json_lists.hpp"
#include "vq/base/text.hpp"

namespace zuviz {

using nlohmann::json;

json to_json_value(HwAccessDirection direction) {
  switch (direction) {
    case HwAccessDirection::Read:
      return "read";
    case HwAccessDirection::Write:
      return "write";
    case HwAccessDirection::ReadWrite:
      return "read_write";
    case HwAccessDirection::Address:
      break;
  }
  return "address";
}

json to_json_value(HwAddressing addressing) {
  return addressing == HwAddressing::Indirect ? "indirect" : "direct";
}

json to_json_value(HwReadUsage usage) { return usage == HwReadUsage::Stored ? "stored" : "steer"; }

json to_json_value(const HwAccess& access) {
  json j = json::object();
  j["address"] = access.address;
  j["mnemonic"] = access.mnemonic;
  j["target_addr"] = access.target;
  j["register"] = access.register_name;
  j["subsystem"] = access.subsystem;
  j["machines"] = access.machines;
  j["direction"] = to_json_value(access.direction);
  j["size"] = access.size;
  j["addressing"] = to_json_value(access.addressing);
  if (access.read_usage) j["read_usage"] = to_json_value(*access.read_usage);
  return j;
}

json to_json_value(const HwSubsystemSummary& summary) {
  json j = json::object();
  j["subsystem"] = summary.subsystem;
  j["total"] = summary.total;
  j["reads"] = summary.reads;
  j["writes"] = summary.writes;
  j["read_writes"] = summary.read_writes;
  j["addresses"] = summary.addresses;
  j["registers"] = summary.registers;
  return j;
}

json to_json_value(const HwAccessReport& report) {
  json j = json::object();
  j["total_accesses"] = report.total_accesses;
  j["direct_accesses"] = report.direct_accesses;
  j["indirect_accesses"] = report.indirect_accesses;
  j["machine_specific_accesses"] = report.machine_specific_accesses;
  j["subsystems"] = json_array_of(report.subsystems);
  j["sites"] = json_array_of(report.sites);
  return j;
}

json to_json_value(const StosToken& token) {
  json j = json::object();
  j["offset"] = token.offset;
  j["name"] = token.name;
  j["token"] = token.token;
  j["status"] = token.status;
  return j;
}

json to_json_value(const StosExtensionIdentity& identity) {
  json j = json::object();
  j["identity"] = identity.identity;
  j["confidence"] = identity.confidence;
  j["tokens"] = json_array_of(identity.tokens);
  return j;
}

json to_json_value(const StosBank& bank) {
  json j = json::object();
  j["bank"] = bank.index;
  j["flag"] = bank.kind;
  j["kind"] = bank.name;
  j["size"] = bank.size;
  j["text_offset"] = bank.offset;
  return j;
}

json to_json_value(const StosCompiledIdentity& identity) {
  json j = json::object();
  j["identity"] = identity.identity;
  j["confidence"] = identity.confidence;
  j["version"] = identity.version ? json(*identity.version) : json(nullptr);
  if (identity.mode) j["mode"] = *identity.mode;
  if (!identity.subsystems.empty()) j["subsystems"] = identity.subsystems;
  if (!identity.extensions.empty()) j["extensions"] = identity.extensions;
  if (!identity.banks.empty()) j["banks"] = json_array_of(identity.banks);
  return j;
}

json to_json_value(const StosExtensionRoutine& routine) {
  json j = json::object();
  j["index"] = routine.index;
  j["header_offset"] = routine.header_offset;
  j["code_offset"] = routine.code_offset;
  j["size"] = routine.size;
  if (routine.name) j["name"] = *routine.name;
  return j;
}

json to_json_value(const StosCompilerExtension& extension) {
  json j = json::object();
  j["identity"] = extension.identity;
  j["confidence"] = extension.confidence;
  if (extension.slot) {
    // The slot is one byte of the file; read as Latin-1 it is always one
    // character of valid UTF-8, which a bare byte above $7F would not be.
    std::string slot;
    vq::append_utf8(slot, static_cast<unsigned char>(*extension.slot));
    j["slot"] = std::move(slot);
  }
  j["para_offset"] = extension.para_offset;
  j["init_offset"] = extension.init_offset;
  j["libr_offset"] = extension.libr_offset;
  j["token_count"] = extension.token_count;
  j["routines"] = json_array_of(extension.routines);
  return j;
}

json to_json_value(const StosIdentification& identification) {
  json j = json::object();
  j["extension"] = to_json_value(identification.extension);
  j["compiled"] = to_json_value(identification.compiled);
  if (identification.compiler_extension) {
    j["compiler_extension"] = to_json_value(*identification.compiler_extension);
  }
  if (identification.packed_hint) j["packed_hint"] = *identification.packed_hint;
  return j;
}

json to_json_value(const GfaRuntimeIdentity& identity) {
  json j = json::object();
  j["abi"] = identity.abi;
  j["library"] = identity.library;
  j["signature_matches"] = identity.signature_matches;
  return j;
}

}  // namespace zuviz
