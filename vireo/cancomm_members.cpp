// The member table of _CANComm: every member with its dispatch identifier, in slot order.
#include "automation/member_table.h"
#include "vireo/cancomm.h"

namespace vireo {
namespace {

using automation::BoundArgs;
using automation::Variant;
using automation::VarType;
using M = automation::Member<CANComm>;
namespace dispid = zantCAN::dispid;

const automation::MemberTable<CANComm>& Members() {
  static const automation::MemberTable<CANComm> table({
      M::Property(
          "Enabled", dispid::Enabled, VarType::kBool,
          [](const CANComm& c) { return Variant::Bool(c.Enabled() != 0); },
          [](CANComm& c, const Variant& v) { c.SetEnabled(v.ToBool().value()); }),
      M::Property(
          "BitRate", dispid::BitRate, VarType::kInt32,
          [](const CANComm& c) { return Variant::Int32(c.BitRate()); },
          [](CANComm& c, const Variant& v) { c.SetBitRate(v.ToInt32().value()); }),
      M::Property(
          "CommPort", dispid::CommPort, VarType::kInt32,
          [](const CANComm& c) { return Variant::Int32(c.CommPort()); },
          [](CANComm& c, const Variant& v) { c.SetCommPort(v.ToInt32().value()); }),
      M::Property(
          "MaxTimeOut", dispid::MaxTimeOut, VarType::kInt32,
          [](const CANComm& c) { return Variant::Int32(c.MaxTimeOut()); },
          [](CANComm& c, const Variant& v) { c.SetMaxTimeOut(v.ToInt32().value()); }),
      M::Property(
          "MaxRetrys", dispid::MaxRetrys, VarType::kInt16,
          [](const CANComm& c) { return Variant::Int16(c.MaxRetrys()); },
          [](CANComm& c, const Variant& v) { c.SetMaxRetrys(v.ToInt16().value()); }),
      M::Method("OpenComm", dispid::OpenComm, {},
                [](CANComm& c, BoundArgs&) {
                  c.OpenComm();
                  return Variant();
                }),
      M::Method("CloseComm", dispid::CloseComm, {},
                [](CANComm& c, BoundArgs&) {
                  c.CloseComm();
                  return Variant();
                }),
  });
  return table;
}

}  // namespace

bool CANComm::Invoke(automation::DispId id, automation::InvokeKind kind,
                     std::span<automation::Variant> args, automation::Variant* result,
                     automation::Error* error) noexcept {
  return Members().Invoke(*this, id, kind, args, result, error);
}

}  // namespace vireo
