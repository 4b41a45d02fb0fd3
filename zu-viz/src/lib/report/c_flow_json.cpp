/*
 * Converts the flow facts of a routine, and the records inside them, to JSON. Flat records have
 * free to_json_value overloads that return plain JSON and cannot fail. Records that may hold
 * nested locations or symbolic values go through convert, which runs one FlowWriter walk over the
 * record and then asks it for the result or an error. The walk carries a depth counter and a
 * refusal flag, so a writer serves one record and finish comes after the walk.
 */
#include "report/c_flow_json.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zuviz {
namespace {

using nlohmann::json;

// The test asks whether a value is present, not what it is: an optional bool holding false prints
// as false and a number 0 as 0. Parentheses are used with json because braces can wrap the value
// in an array.
template <typename T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Starting from json::array() makes an empty list print as []; a default json would stay null when
// nothing is pushed.
template <typename List>
json addresses(const List& list) {
  json a = json::array();
  for (const std::uint32_t address : list) a.push_back(address);
  return a;
}

json registers(const std::vector<Register>& list) {
  json a = json::array();
  for (const Register reg : list) a.push_back(to_json_value(reg));
  return a;
}

// Starts the object for one alternative of a variant. Callers add the members of that alternative
// beside "kind", so none of them may itself use the key "kind".
json tagged(std::string_view kind) {
  json j = json::object();
  j["kind"] = kind;
  return j;
}

// One walk over a record. Locations and symbolic values nest; the walk
// counts how deep it is and, past the limit, stops descending and marks
// the record as refused.
class FlowWriter {
 public:
  // Call this once the walk is over. A refusal discards the whole converted tree, including the
  // nulls that location and value put in where they stopped, so no partly written record gets out.
  JsonRecord finish(json converted) const {
    if (too_deep_) {
      return std::unexpected(DisError::message(
          fmt::format("a C flow record nests its values deeper than {} levels and cannot be written as JSON",
                      kMaxSymbolicNesting)));
    }
    return converted;
  }

  // Counts one level, then lets the variant choose a location_kind overload. An indirect location
  // comes back here for its pointer, which is how the depth grows.
  json location(const ValueLocation& location) {
    // Level has to be a named local: a temporary would end with its own statement and give the
    // level back before the visit below.
    const Level level(*this);
    if (!level.inside) return nullptr;
    return std::visit([this](const auto& where) { return location_kind(where); }, location.where);
  }

  // The recursive step for symbolic values, guarded like location. The alternative is written as
  // an object of its own under "kind", so a four-byte constant 5 without evidence becomes
  // {"bytes": 4, "evidence": [], "kind": {"kind": "constant", "value": 5}}.
  json value(const SymbolicValue& value) {
    const Level level(*this);
    if (!level.inside) return nullptr;
    json j = json::object();
    j["kind"] = std::visit([this](const auto& kind) { return value_kind(kind); }, value.kind);
    j["bytes"] = value.bytes;
    j["evidence"] = addresses(value.evidence);
    return j;
  }

  // An absent value becomes null without taking a level of depth.
  json optional_value(const std::optional<SymbolicValue>& v) { return v ? value(*v) : json(nullptr); }

  // Here and in the other record methods, nested locations and values must go through the methods
  // of this writer. The public to_json_value overloads for them start a fresh writer, whose depth
  // begins at zero, and return a JsonRecord rather than plain JSON.
  json parameter(const ContractParameter& p) {
    json j = json::object();
    j["name"] = p.name;
    j["ty"] = to_json_value(p.ty);
    j["direction"] = to_json_value(p.direction);
    j["location"] = location(p.location);
    j["promoted"] = p.promoted;
    return j;
  }

  // Contracts and parameters take no level themselves. Each parameter location and the result
  // location starts again at depth one, so a long parameter list does not bring the limit nearer.
  json contract(const FunctionContract& c) {
    json j = json::object();
    j["name"] = c.name;
    j["purpose"] = or_null(c.purpose);
    j["abi"] = to_json_value(c.abi);
    // An absent list and an empty one stay distinct: null for the first, [] for the second. The
    // clobbers below follow the same rule.
    if (c.parameters) {
      json list = json::array();
      for (const ContractParameter& p : *c.parameters) list.push_back(parameter(p));
      j["parameters"] = std::move(list);
    } else {
      j["parameters"] = nullptr;
    }
    j["variadic"] = c.variadic;
    j["result_type"] = to_json_value(c.result_type);
    j["result"] = location(c.result);
    j["non_returning"] = c.non_returning;
    j["source"] = c.source;
    j["machine_observed"] = c.machine_observed;
    j["clobbers"] = c.clobbers ? registers(*c.clobbers) : json(nullptr);
    j["preserves_stack"] = c.preserves_stack;
    j["effects_known"] = c.effects_known;
    j["global_writes"] = addresses(c.global_writes);
    json ranges = json::array();
    for (const OutputRange& r : c.output_ranges) ranges.push_back(to_json_value(r));
    j["output_ranges"] = std::move(ranges);
    return j;
  }

  json input(const InputFact& input) {
    json j = json::object();
    j["at"] = input.at;
    j["value"] = value(input.value);
    j["pointer_read"] = input.pointer_read;
    return j;
  }

  json exit(const ExitValue& exit) {
    json j = json::object();
    j["at"] = exit.at;
    j["register"] = to_json_value(exit.reg);
    j["value"] = value(exit.value);
    return j;
  }

  json argument(const CallArgument& a) {
    json j = json::object();
    j["parameter"] = a.parameter;
    j["direction"] = to_json_value(a.direction);
    j["ty"] = to_json_value(a.ty);
    j["location"] = location(a.location);
    j["value"] = value(a.value);
    return j;
  }

  // The target appears in two forms: "target" is an optional plain value, while "target_value" is
  // an optional symbolic value and so counts towards the nesting limit.
  json call(const CallFact& c) {
    json j = json::object();
    j["address"] = c.address;
    j["target"] = or_null(c.target);
    j["name"] = or_null(c.name);
    j["purpose"] = or_null(c.purpose);
    j["user_declared"] = c.user_declared;
    j["target_value"] = optional_value(c.target_value);
    json arguments = json::array();
    for (const CallArgument& a : c.arguments) arguments.push_back(argument(a));
    j["arguments"] = std::move(arguments);
    j["result"] = location(c.result);
    j["result_type"] = to_json_value(c.result_type);
    j["prototype_known"] = c.prototype_known;
    j["non_returning"] = c.non_returning;
    j["conditional"] = c.conditional;
    j["evaluated_result"] = or_null(c.evaluated_result);
    return j;
  }

  // Destination, length and stored value are siblings, so each is measured from depth one and
  // their depths do not add up.
  json write(const MemoryWrite& w) {
    json j = json::object();
    j["at"] = w.at;
    j["destination"] = value(w.destination);
    j["bytes"] = or_null(w.bytes);
    j["length"] = optional_value(w.length);
    j["exact"] = w.exact;
    j["value"] = optional_value(w.value);
    j["cause"] = or_null(w.cause);
    return j;
  }

  json decision(const BranchDecision& d) {
    json j = json::object();
    j["at"] = d.at;
    j["compare_at"] = d.compare_at;
    j["left"] = value(d.left);
    j["right"] = value(d.right);
    j["bytes"] = d.bytes;
    j["relation"] = to_json_value(d.relation);
    // Three outcomes are possible: true, false, or null when the signedness is not given.
    j["signed"] = or_null(d.is_signed);
    j["action"] = to_json_value(d.action);
    return j;
  }

  // The root of the largest record. Its lists share this one writer, so a single value nested too
  // deeply in one call, write or decision refuses the whole routine.
  json flow(const RoutineFlow& f) {
    json j = json::object();
    j["address"] = f.address;
    j["contract"] = f.contract ? contract(*f.contract) : json(nullptr);
    j["inputs"] = list_of(f.inputs, &FlowWriter::input);
    j["calls"] = list_of(f.calls, &FlowWriter::call);
    j["exits"] = list_of(f.exits, &FlowWriter::exit);
    j["returns"] = addresses(f.returns);
    json frames = json::array();
    // Frame accesses hold no nested values, so the free overload serves and no depth is counted.
    for (const FrameAccess& a : f.frames) frames.push_back(to_json_value(a));
    j["frames"] = std::move(frames);
    j["writes"] = list_of(f.writes, &FlowWriter::write);
    j["decisions"] = list_of(f.decisions, &FlowWriter::decision);
    json strings = json::array();
    // Each entry becomes a two-element array, first then second, rather than an object.
    for (const auto& [first, second] : f.strings) strings.push_back(json::array({first, second}));
    j["strings"] = std::move(strings);
    j["incomplete"] = f.incomplete;
    j["iterations"] = f.iterations;
    j["peak_states"] = f.peak_states;
    j["preserves_stack"] = f.preserves_stack;
    j["non_returning"] = f.non_returning;
    j["may_clobber"] = registers(f.may_clobber);
    return j;
  }

 private:
  // One level of nesting for as long as it lives; `inside` is false once
  // the walk has gone past the limit.
  struct Level {
    // The counter goes up before the comparison, so the outermost value is level one and exactly
    // kMaxSymbolicNesting levels are accepted. A constant wrapped in that many dereferences is one
    // level too deep. The flag stays set, even though the walk carries on with the siblings.
    explicit Level(FlowWriter& owner) : writer(owner), inside(++owner.depth_ <= kMaxSymbolicNesting) {
      if (!inside) owner.too_deep_ = true;
    }
    // Runs for refused levels too, because the constructor counts up in both cases. Without this,
    // siblings such as the left and right of an arithmetic value would add their depths together.
    ~Level() { --writer.depth_; }
    // A copy would run the destructor a second time for one increment and leave the counter too
    // low.
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    FlowWriter& writer;
    bool inside;
  };

  // Takes the converter as a pointer to member, so the lists of a routine share one loop and the
  // same depth state. The converter has to take its item by const reference, as T is deduced from
  // both arguments.
  template <typename T>
  json list_of(const std::vector<T>& items, json (FlowWriter::*convert)(const T&)) {
    json a = json::array();
    for (const T& item : items) a.push_back((this->*convert)(item));
    return a;
  }

  json location_kind(const LocationUnknown&) { return tagged("unknown"); }
  json location_kind(const LocationRegister& l) {
    json j = tagged("register");
    j["register"] = to_json_value(l.reg);
    return j;
  }
  json location_kind(const LocationRegisters& l) {
    json j = tagged("registers");
    j["registers"] = registers(l.regs);
    return j;
  }
  json location_kind(const LocationStack& l) {
    json j = tagged("stack");
    j["offset"] = l.offset;
    j["bytes"] = l.bytes;
    j["slot_bytes"] = l.slot_bytes;
    return j;
  }
  json location_kind(const LocationIndirect& l) {
    json j = tagged("indirect");
    // The pointer is followed without a test, so an indirect location must have a pointee. Going
    // back through location counts the step; calling location_kind directly would escape the
    // limit.
    j["pointer"] = location(*l.pointer);
    j["bytes"] = l.bytes;
    return j;
  }

  json value_kind(const SymUnknown&) { return tagged("unknown"); }
  json value_kind(const SymConstant& k) {
    json j = tagged("constant");
    j["value"] = k.value;
    return j;
  }
  json value_kind(const SymAddress& k) {
    json j = tagged("address");
    j["address"] = k.address;
    return j;
  }
  json value_kind(const SymMemory& k) {
    json j = tagged("memory");
    j["address"] = k.address;
    return j;
  }
  json value_kind(const SymSymbolicAddress& k) {
    json j = tagged("symbolic_address");
    j["symbol"] = to_json_value(k.symbol);
    return j;
  }
  json value_kind(const SymEntryRegister& k) {
    json j = tagged("entry_register");
    j["register"] = to_json_value(k.reg);
    return j;
  }
  json value_kind(const SymEntryStack& k) {
    json j = tagged("entry_stack");
    j["offset"] = k.offset;
    return j;
  }
  json value_kind(const SymStackAddress& k) {
    json j = tagged("stack_address");
    j["offset"] = k.offset;
    return j;
  }
  json value_kind(const SymCallResult& k) {
    json j = tagged("call_result");
    j["call"] = k.call;
    j["register"] = to_json_value(k.reg);
    return j;
  }
  // Both operands go back through value and each is one level below this one. The result is as
  // deep as its deeper operand, not the sum of the two. Both operands must be set.
  json value_kind(const SymArithmetic& k) {
    json j = tagged("arithmetic");
    j["operation"] = k.operation;
    j["left"] = value(*k.left);
    j["right"] = value(*k.right);
    return j;
  }
  json value_kind(const SymDereference& k) {
    json j = tagged("dereference");
    // A chain of dereferences adds one level for each link, and the pointer must be set.
    j["pointer"] = value(*k.pointer);
    return j;
  }

  // The number of Level objects alive at the moment; it is back at zero when a walk ends.
  std::size_t depth_ = 0;
  // Set by the first level past the limit and never cleared, hence one writer for each record.
  bool too_deep_ = false;
};

// Pairs a record with the method that walks it. The writer is local, so neither depth nor a
// refusal carries over from one conversion to the next.
template <typename Record>
JsonRecord convert(const Record& record, json (FlowWriter::*walk)(const Record&)) {
  FlowWriter writer;
  json converted = (writer.*walk)(record);
  return writer.finish(std::move(converted));
}

}  // namespace

// The bank picks the key and the number is the value. A bank outside the three cases leaves the
// object empty.
json to_json_value(Register reg) {
  json j = json::object();
  switch (reg.bank) {
    case RegisterBank::Data:
      j["d"] = reg.number;
      break;
    case RegisterBank::Address:
      j["a"] = reg.number;
      break;
    case RegisterBank::Float:
      j["fp"] = reg.number;
      break;
  }
  return j;
}

// The Unknown case breaks out to the final return, which also catches a value outside the
// enumeration. With no default label, compilers that check switches can report an enumerator added
// later.
json to_json_value(ParameterDirection direction) {
  switch (direction) {
    case ParameterDirection::Unknown:
      break;
    case ParameterDirection::In:
      return "in";
    case ParameterDirection::Out:
      return "out";
    case ParameterDirection::InOut:
      return "in_out";
  }
  return "unknown";
}

json to_json_value(PointerRole role) {
  switch (role) {
    case PointerRole::Unknown:
      break;
    case PointerRole::String:
      return "string";
    case PointerRole::Buffer:
      return "buffer";
    case PointerRole::Stream:
      return "stream";
    case PointerRole::Function:
      return "function";
    case PointerRole::ResultStorage:
      return "result_storage";
  }
  return "unknown";
}

// Equal takes the path through the final return, so "equal" is also the text for a value that no
// case matches.
json to_json_value(BranchRelation relation) {
  switch (relation) {
    case BranchRelation::Equal:
      break;
    case BranchRelation::NotEqual:
      return "not_equal";
    case BranchRelation::Less:
      return "less";
    case BranchRelation::LessEqual:
      return "less_equal";
    case BranchRelation::Greater:
      return "greater";
    case BranchRelation::GreaterEqual:
      return "greater_equal";
  }
  return "equal";
}

// Everything other than SetByte prints as "branch", so a new action needs its own test here.
json to_json_value(BranchAction action) { return action == BranchAction::SetByte ? "set_byte" : "branch"; }

// A pointer type records its role and not what it points to. Types therefore do not nest, and this
// conversion needs neither a depth limit nor an error result.
json to_json_value(const CType& type) {
  struct Visit {
    json operator()(const CTypeUnknown&) const { return tagged("unknown"); }
    json operator()(const CTypeVoid&) const { return tagged("void"); }
    json operator()(const CTypeInteger& t) const {
      json j = tagged("integer");
      j["bytes"] = or_null(t.bytes);
      j["signed"] = or_null(t.is_signed);
      return j;
    }
    json operator()(const CTypePointer& t) const {
      json j = tagged("pointer");
      j["role"] = to_json_value(t.role);
      return j;
    }
    json operator()(const CTypeFloat& t) const {
      json j = tagged("float");
      j["bytes"] = t.bytes;
      return j;
    }
    json operator()(const CTypeAggregate& t) const {
      json j = tagged("aggregate");
      j["bytes"] = t.bytes;
      return j;
    }
  };
  // The visitor needs an overload for each alternative of CType; adding an alternative without one
  // stops the build here.
  return std::visit(Visit{}, type);
}

json to_json_value(const AbiProfile& abi) {
  json j = json::object();
  j["name"] = abi.name;
  j["int_bytes"] = or_null(abi.int_bytes);
  j["stack_alignment"] = or_null(abi.stack_alignment);
  j["minimum_stack_slot"] = or_null(abi.minimum_stack_slot);
  j["scalar_registers"] = or_null(abi.scalar_registers);
  j["pointer_registers"] = or_null(abi.pointer_registers);
  j["helper_scalar_registers"] = or_null(abi.helper_scalar_registers);
  j["pure_c_results"] = abi.pure_c_results;
  j["fpu_results"] = or_null(abi.fpu_results);
  j["multiple_register_results"] = or_null(abi.multiple_register_results);
  return j;
}

json to_json_value(const OutputRange& range) {
  json j = json::object();
  j["parameter"] = range.parameter;
  j["bytes"] = or_null(range.bytes);
  j["length_parameter"] = or_null(range.length_parameter);
  j["exact"] = range.exact;
  return j;
}

json to_json_value(const SymbolicAddress& address) {
  json j = json::object();
  j["symbol"] = address.symbol;
  j["section"] = or_null(address.section);
  j["offset"] = address.offset;
  return j;
}

json to_json_value(const FrameAccess& access) {
  json j = json::object();
  j["at"] = access.at;
  j["base"] = to_json_value(access.base);
  j["displacement"] = or_null(access.displacement);
  j["entry_offset"] = or_null(access.entry_offset);
  j["bytes"] = access.bytes;
  j["write"] = access.write;
  j["address_only"] = access.address_only;
  return j;
}

// Each overload below hands over the matching FlowWriter method, and the depth is counted from the
// record given, not from a larger record that may contain it.
JsonRecord to_json_value(const ValueLocation& location) { return convert(location, &FlowWriter::location); }
JsonRecord to_json_value(const ContractParameter& parameter) { return convert(parameter, &FlowWriter::parameter); }
JsonRecord to_json_value(const FunctionContract& contract) { return convert(contract, &FlowWriter::contract); }
JsonRecord to_json_value(const SymbolicValue& value) { return convert(value, &FlowWriter::value); }
JsonRecord to_json_value(const InputFact& input) { return convert(input, &FlowWriter::input); }
JsonRecord to_json_value(const ExitValue& exit) { return convert(exit, &FlowWriter::exit); }
JsonRecord to_json_value(const CallArgument& argument) { return convert(argument, &FlowWriter::argument); }
JsonRecord to_json_value(const CallFact& call) { return convert(call, &FlowWriter::call); }
JsonRecord to_json_value(const MemoryWrite& write) { return convert(write, &FlowWriter::write); }
JsonRecord to_json_value(const BranchDecision& decision) { return convert(decision, &FlowWriter::decision); }
JsonRecord to_json_value(const RoutineFlow& flow) { return convert(flow, &FlowWriter::flow); }

}  // namespace zuviz
