/*
 * Turns a caller's arguments into a full list in declared order, stopping at the first that does
 * not fit, so a member never starts with a partial set.
 */
#include "automation/member_table.h"

namespace automation {

Expected<BoundArgs> BindArguments(std::span<const ParamSpec> params, std::span<Variant> args) {
  if (args.size() > params.size()) return WrongNumberOfArguments();
  std::vector<Variant> bound;
  bound.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const ParamSpec& p = params[i];
    const bool given = i < args.size() && !args[i].is_missing();
    if (!given) {
      if (!p.default_value) {
        return ArgumentNotOptional();
      }
      bound.push_back(*p.default_value);
      continue;
    }
    Variant& arg = args[i];
    switch (p.type) {
      case VarType::kRecord: {
        // The identifier is compared here because BoundArgs::Record casts the data pointer without
        // a check of its own.
        const RecordRef* r = arg.record();
        if (!r || r->type != p.record_type) return TypeMismatch();
        bound.push_back(arg);
        break;
      }
      case VarType::kByteArray:
        // The callee works on the caller's own array.
        if (!arg.bytes()) return TypeMismatch();
        bound.push_back(Variant::RefBytes(arg.bytes()));
        break;
      default: {
        // BoundArgs reads scalars with value(), so a failed conversion has to end here. Int32
        // 40000 for an Int16 parameter returns Overflow.
        Expected<Variant> converted = arg.ConvertTo(p.type);
        if (!converted) return converted.error();
        bound.push_back(std::move(converted).value());
      }
    }
  }
  return BoundArgs(std::move(bound));
}

}  // namespace automation
