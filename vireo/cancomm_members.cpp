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

// A parameter the caller may leave out: `default_value` then takes its place. The empty third
// field is the record type, which plain values do not have.
automation::ParamSpec Optional(std::string_view name, VarType type, Variant default_value) {
  return {name, type, {}, std::move(default_value)};
}
// The missing default is what makes the parameter mandatory.
automation::ParamSpec Required(std::string_view name, VarType type) {
  return {name, type, {}, std::nullopt};
}
// Records carry the identifier of their type, so that one record type can be told from another.
// With no default, they are mandatory too.
automation::ParamSpec RecordParam(std::string_view name, const automation::Guid& type) {
  return {name, VarType::kRecord, type, std::nullopt};
}
// Each handler must return a Variant; methods without a result return this empty one.
Variant Nothing() { return Variant(); }

// The table is built at the first call and then shared by all controls, which works because it
// holds nothing of any one control: each handler gets its control as an argument. C++ makes the
// initialization of a local static happen once, even with several threads. The property setters
// take value() without testing the conversion, so they need a variant that already converts to the
// declared type.
const automation::MemberTable<CANComm>& Members() {
  static const automation::MemberTable<CANComm> table({
      M::Property(
          "Enabled", dispid::Enabled, VarType::kBool,
          [](const CANComm& c) { return Variant::Bool(c.Enabled() != 0); },
          [](CANComm& c, const Variant& v) { c.PutEnabled(v.ToBool().value()); }),
      M::Property(
          "BitRate", dispid::BitRate, VarType::kInt32,
          [](const CANComm& c) { return Variant::Int32(c.BitRate()); },
          [](CANComm& c, const Variant& v) { c.PutBitRate(v.ToInt32().value()); }),
      M::Property(
          "CommPort", dispid::CommPort, VarType::kInt32,
          [](const CANComm& c) { return Variant::Int32(c.CommPort()); },
          [](CANComm& c, const Variant& v) { c.PutCommPort(v.ToInt32().value()); }),
      M::Property(
          "MaxTimeOut", dispid::MaxTimeOut, VarType::kInt32,
          [](const CANComm& c) { return Variant::Int32(c.MaxTimeOut()); },
          [](CANComm& c, const Variant& v) { c.PutMaxTimeOut(v.ToInt32().value()); }),
      M::Property(
          "MaxRetrys", dispid::MaxRetrys, VarType::kInt16,
          [](const CANComm& c) { return Variant::Int16(c.MaxRetrys()); },
          [](CANComm& c, const Variant& v) { c.PutMaxRetrys(v.ToInt16().value()); }),
      M::Method("SetFilter", dispid::SetFilter,
                {Required("CANFilter", VarType::kInt32),
                 Optional("CANExtended", VarType::kBool, Variant::Bool(true)),
                 Optional("CANFilterAddr", VarType::kInt32, Variant::Int32(zantCAN::zant_Filt0))},
                [](CANComm& c, BoundArgs& a) {
                  // The numbers are positions in the parameter list above and must change with it.
                  // A call that gives only CANFilter arrives here as an extended filter for
                  // zant_Filt0.
                  c.SetFilter(a.Int32(0), a.Bool(1), a.Int32(2));
                  return Nothing();
                }),
      M::Method("SetMask", dispid::SetMask,
                {Required("CANMask", VarType::kInt32),
                 Optional("CANExtended", VarType::kBool, Variant::Bool(true)),
                 Optional("CANMaskAddr", VarType::kInt32, Variant::Int32(zantCAN::zant_Mask0))},
                [](CANComm& c, BoundArgs& a) {
                  // With the mask alone given, this is an extended mask for zant_Mask0. The
                  // accessors must match the declared types: Int32, Bool, Int32.
                  c.SetMask(a.Int32(0), a.Bool(1), a.Int32(2));
                  return Nothing();
                }),
      M::Method("GetMsg", dispid::GetMsg,
                {Optional("CANRxBuf", VarType::kInt32, Variant::Int32(zantCAN::zant_RXB0))},
                [](CANComm& c, BoundArgs& a) {
                  // GetMsg returns the record by value, so no storage of the caller's is involved;
                  // Own joins it to its layout for the variant to carry.
                  return Variant::Record(automation::RecordRef::Own(zantCAN::kLayout_zantCANmsg,
                                                                    c.GetMsg(a.Int32(0))));
                }),
      M::Method("PutMsg", dispid::PutMsg,
                {RecordParam("CANPacket", zantCAN::kRECID_zantCANmsg),
                 Optional("CANTxBuf", VarType::kInt32, Variant::Int32(zantCAN::zant_TXB0))},
                [](CANComm& c, BoundArgs& a) {
                  // PutMsg takes the record by non-const reference and resizes its CANData, so the
                  // handler changes its argument besides returning a result. That result is passed
                  // on as a number, not reduced to a boolean as in IsPutMsgRdy.
                  return Variant::Int16(c.PutMsg(a.Record<zantCAN::zantCANmsg>(0), a.Int32(1)));
                }),
      M::Method("SetBitRate", dispid::SetBitRate,
                {RecordParam("CANControl", zantCAN::kRECID_zantCANControl)},
                [](CANComm& c, BoundArgs& a) {
                  // The record is only read here, as SetBitRate takes it by const reference.
                  c.SetBitRate(a.Record<zantCAN::zantCANControl>(0));
                  return Nothing();
                }),
      M::Method("Init", dispid::Init, {RecordParam("CANControl", zantCAN::kRECID_zantCANControl)},
                [](CANComm& c, BoundArgs& a) {
                  c.Init(a.Record<zantCAN::zantCANControl>(0));
                  return Nothing();
                }),
      M::Method(
          "IsGetMsgRdy", dispid::IsGetMsgRdy,
          {Optional("CANRxBuf", VarType::kInt32, Variant::Int32(zantCAN::zant_RXB0))},
          [](CANComm& c, BoundArgs& a) { return Variant::Bool(c.IsGetMsgRdy(a.Int32(0)) != 0); }),
      M::Method(
          "IsPutMsgRdy", dispid::IsPutMsgRdy,
          {Optional("CANTxBuf", VarType::kInt32, Variant::Int32(zantCAN::zant_TXB0))},
          [](CANComm& c, BoundArgs& a) { return Variant::Bool(c.IsPutMsgRdy(a.Int32(0)) != 0); }),
      M::Method("GoOnBus", dispid::GoOnBus, {},
                [](CANComm& c, BoundArgs&) {
                  // A failed transfer throws out of the handler, so the empty result is returned
                  // only after the write has succeeded.
                  c.GoOnBus();
                  return Nothing();
                }),
      M::Method("GoOffBus", dispid::GoOffBus, {},
                [](CANComm& c, BoundArgs&) {
                  // Reached only when both mode writes of GoOffBus have succeeded.
                  c.GoOffBus();
                  return Nothing();
                }),
      M::Method("GetStat", dispid::GetStat, {},
                [](CANComm& c, BoundArgs&) { return Variant::Byte(c.GetStat()); }),
      M::Method("OpenComm", dispid::OpenComm, {},
                [](CANComm& c, BoundArgs&) {
                  // The new handle is not returned: the caller sees an empty result, or the error
                  // that OpenComm throws.
                  c.OpenComm();
                  return Nothing();
                }),
      M::Method("CloseComm", dispid::CloseComm, {},
                [](CANComm& c, BoundArgs&) {
                  // Closing a port that is not open is an error for the caller too, not a silent
                  // success.
                  c.CloseComm();
                  return Nothing();
                }),
  });
  // The reference stays valid after the return because the table is static.
  return table;
}

}  // namespace

// The methods report failure by throwing, but this function is noexcept: an exception that got out
// of the table's Invoke would end the process through std::terminate. The table therefore has to
// turn each error into `*error` and a false return, and a new handler may throw only what the
// table catches.
bool CANComm::Invoke(automation::DispId id, automation::InvokeKind kind,
                     std::span<automation::Variant> args, automation::Variant* result,
                     automation::Error* error) noexcept {
  return Members().Invoke(*this, id, kind, args, result, error);
}

}  // namespace vireo
