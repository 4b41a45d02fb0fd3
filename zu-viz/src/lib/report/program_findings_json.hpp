// The JSON form of what a program report says about the code's origin and
// what it talks to: the hardware-register accesses, the STOS BASIC findings
// and the GFA-BASIC run-time. Objects print with their members in ascending
// byte order of key; each optional member has its own rule, given below.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "annotate/hw_inspect.hpp"
#include "gfa/gfa_runtime_identity.hpp"
#include "stos/stos_identification.hpp"

namespace zuviz {

// "read", "write", "read_write", "address" (lower case, unlike the text view).
nlohmann::json to_json_value(HwAccessDirection direction);
// "direct", "indirect".
nlohmann::json to_json_value(HwAddressing addressing);
// "steer", "stored".
nlohmann::json to_json_value(HwReadUsage usage);

// Every member; "read_usage" only when the site has one (never null).
nlohmann::json to_json_value(const HwAccess& access);
nlohmann::json to_json_value(const HwSubsystemSummary& summary);
nlohmann::json to_json_value(const HwAccessReport& report);

nlohmann::json to_json_value(const StosToken& token);
nlohmann::json to_json_value(const StosExtensionIdentity& identity);
// "bank", "flag" (the kind byte), "kind" (its name), "size", "text_offset".
nlohmann::json to_json_value(const StosBank& bank);
// "version" always (null without one); "mode" only when known; "subsystems",
// "extensions" and "banks" only when not empty.
nlohmann::json to_json_value(const StosCompiledIdentity& identity);
// "name" only when the routine has one.
nlohmann::json to_json_value(const StosExtensionRoutine& routine);
// "slot" only when the extension has a slot letter.
nlohmann::json to_json_value(const StosCompilerExtension& extension);
// "compiler_extension" and "packed_hint" only when present.
nlohmann::json to_json_value(const StosIdentification& identification);

nlohmann::json to_json_value(const GfaRuntimeIdentity& identity);

}  // namespace zuviz
