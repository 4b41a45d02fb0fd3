// The names the GFA-BASIC annotation gives to a program's run-time calls,
// workspace variables and string buffers, and the rule that keeps every
// label of one listing distinct. Pure text functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace zuviz {

// "GFA_CALL_" and the routine name without its "_gfa_" / "gfa_" / "_"
// prefix, letters upper-cased and every other character one "_".
std::string gfa_call_label(std::string_view routine);

// "GFA_WS_" and the first word of a workspace description, trimmed to its
// word characters and upper-cased ("sys_base (base)" -> GFA_WS_SYS_BASE).
std::string gfa_workspace_label(std::string_view description);

// The label word a string literal of the program suggests ("Press any
// key!" -> PRESS_ANY_KEY), or none when the text makes no good label.
std::optional<std::string> gfa_text_label_word(std::string_view text);

// `wanted`, or the first of `wanted`_2, _3, ... not in `used`; the name
// returned is added to `used`.
std::string unique_label_name(std::string wanted, std::unordered_set<std::string>& used);

}  // namespace zuviz
