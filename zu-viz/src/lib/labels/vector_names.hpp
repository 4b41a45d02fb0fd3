// Label names for the variables and routines with which a program hooks an
// exception vector or a vector-like system variable: the variable that keeps
// the old contents ("OLD_VBL") and the routine put in its place
// ("VBL_HANDLER"). Whether an address is a vector at all is
// `is_vector_address` of core/hw_registers.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zuviz {

// The name of a variable that receives the old contents of the vector,
// system variable or register at `address`: its own saved-value form for the
// well-known vectors ("OLD_LINEA"), otherwise "OLD_" and the upper-cased
// table name less one trailing "_VEC" or "_VECTOR"; "OLD_VEC_030" for a
// vector slot the table does not hold; none elsewhere. A 16-bit absolute
// form $8000-$FFFF is sign-extended first.
std::optional<std::string> old_vector_label(std::uint32_t address);

// The name of a routine installed into the vector at `address`: its own
// handler form for the well-known vectors ("IKBD_HANDLER", "VBL_ROUTINE"
// for the VBL queue and slots), otherwise the upper-cased table name and
// "_HANDLER" when the record is a vector or holds a handler; none for plain
// system variables and for slots the table does not hold.
std::optional<std::string> handler_label(std::uint32_t address);

}  // namespace zuviz
