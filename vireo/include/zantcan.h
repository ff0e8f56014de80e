// zantcan.h: the type library zantCAN 2.0, the one header a host of CANComm includes.
//
// It declares the identifiers, the records, the enumerations and the dispatch identifiers of
// every member. It links the host to nothing: the host creates the control through the
// automation layer's class loader by kCLSID_CANComm and calls its members by identifier.
// Records are laid out alike in host and component; hosts pass them by reference, with their
// layouts (kLayout_*), by which the automation layer converts them for a control reached
// through COM.
#ifndef VIREO_INCLUDE_ZANTCAN_H_
#define VIREO_INCLUDE_ZANTCAN_H_

#include <cstddef>
#include <cstdint>

#include "automation/byte_array.h"
#include "automation/dispatch.h"
#include "automation/guid.h"
#include "automation/record_layout.h"

namespace zantCAN {

inline constexpr const char* kLibraryName = "zantCAN";
inline constexpr int kLibraryVersionMajor = 2;
inline constexpr int kLibraryVersionMinor = 0;
inline constexpr const char* kLibraryDescription =
    "Vireo CAN communications through a serial interface device";
inline constexpr const char* kClassName = "zantCAN.CANComm";

inline constexpr automation::Guid kLIBID_zantCAN{
    0x02964dee, 0x32f1, 0x45dd, {0xa9, 0x3e, 0xfc, 0x84, 0xcf, 0xd6, 0xcc, 0x66}};
inline constexpr automation::Guid kCLSID_CANComm{
    0x1ed1061b, 0xd60b, 0x4f4a, {0x99, 0x9d, 0x34, 0xae, 0x11, 0xf9, 0x6e, 0x16}};
inline constexpr automation::Guid kIID__CANComm{
    0xfef5f5b1, 0xf83c, 0x4014, {0x8d, 0x86, 0x54, 0x34, 0x07, 0x56, 0xc4, 0x87}};
inline constexpr automation::Guid kDIID___CANComm{
    0x87435e3f, 0xc13c, 0x40e3, {0x98, 0x4b, 0x68, 0xbc, 0x1f, 0x56, 0x8b, 0x28}};
inline constexpr automation::Guid kRECID_zantCANmsg{
    0x08aa957b, 0x7138, 0x44d9, {0xa6, 0xf5, 0x77, 0x91, 0x01, 0x3f, 0x63, 0x1f}};
inline constexpr automation::Guid kRECID_zantCANControl{
    0xb47b0d79, 0xe574, 0x4d85, {0xae, 0x55, 0xc9, 0xe3, 0x3d, 0x18, 0x82, 0xee}};

// One CAN message.
struct zantCANmsg {
  int32_t CANId = 0;      // 11 bits standard, 29 bits extended
  int16_t CANExtnd = 0;   // boolean: extended identifier
  int16_t CANRTR = 0;     // boolean: remote frame
  uint8_t CANDatLen = 0;  // data bytes
  automation::ByteArray CANData;
};

enum zantCANFilters : int32_t {
  zant_Filt0 = 0xF00,
  zant_Filt1 = 0xF04,
  zant_Filt2 = 0xF08,
  zant_Filt3 = 0xF0C,
  zant_Filt4 = 0xF10,
  zant_Filt5 = 0xF14,
};

enum zantCANMasks : int32_t { zant_Mask0 = 0xF18, zant_Mask1 = 0xF1C };

// The transmit buffers run downward: TXB0 has the highest address.
enum zantCANTxBuf : int32_t { zant_TXB0 = 0xF40, zant_TXB1 = 0xF30, zant_TXB2 = 0xF20 };

enum zantCANRxBuf : int32_t { zant_RXB0 = 0xF60, zant_RXB1 = 0xF50 };

enum zantSerialPort : int32_t { zant_COM1 = 1, zant_COM2 = 2, zant_COM3 = 3, zant_COM4 = 4 };

// Time quanta, as the number of quanta minus one.
enum zant1to4Tq : int32_t { zanta_1xTq = 0, zanta_2xTq = 1, zanta_3xTq = 2, zanta_4xTq = 3 };

enum zant1to8Tq : int32_t {
  zant_1xTq = 0,
  zant_2xTq = 1,
  zant_3xTq = 2,
  zant_4xTq = 3,
  zant_5xTq = 4,
  zant_6xTq = 5,
  zant_7xTq = 6,
  zant_8xTq = 7,
};

// Bit timing and I/O settings of the CAN module.
struct zantCANControl {
  int32_t zant_SJW = 0;  // zant1to4Tq
  int16_t zant_BRP = 0;
  int16_t zant_SEG2PHTS = 0;  // boolean
  int16_t zant_SAM = 0;       // boolean
  int32_t zant_SEG1PH = 0;    // zant1to8Tq
  int32_t zant_PRSEG = 0;     // zant1to8Tq
  int16_t zant_WAKFIL = 0;    // boolean
  int32_t zant_SEG2PH = 0;    // zant1to8Tq
  int16_t zant_ENDRHI = 0;    // boolean
  int16_t zant_CANCAP = 0;    // boolean
};

// The records' layouts, by their names in the type library.
inline constexpr automation::RecordField kFields_zantCANmsg[] = {
    {"CANId", offsetof(zantCANmsg, CANId), automation::FieldKind::kInt32},
    {"CANExtnd", offsetof(zantCANmsg, CANExtnd), automation::FieldKind::kBool},
    {"CANRTR", offsetof(zantCANmsg, CANRTR), automation::FieldKind::kBool},
    {"CANDatLen", offsetof(zantCANmsg, CANDatLen), automation::FieldKind::kByte},
    {"CANData", offsetof(zantCANmsg, CANData), automation::FieldKind::kByteArray},
};
inline constexpr automation::RecordLayout kLayout_zantCANmsg{
    kRECID_zantCANmsg, sizeof(zantCANmsg), kFields_zantCANmsg, automation::MakeRecord<zantCANmsg>};

inline constexpr automation::RecordField kFields_zantCANControl[] = {
    {"zant_SJW", offsetof(zantCANControl, zant_SJW), automation::FieldKind::kInt32},
    {"zant_BRP", offsetof(zantCANControl, zant_BRP), automation::FieldKind::kInt16},
    {"zant_SEG2PHTS", offsetof(zantCANControl, zant_SEG2PHTS), automation::FieldKind::kBool},
    {"zant_SAM", offsetof(zantCANControl, zant_SAM), automation::FieldKind::kBool},
    {"zant_SEG1PH", offsetof(zantCANControl, zant_SEG1PH), automation::FieldKind::kInt32},
    {"zant_PRSEG", offsetof(zantCANControl, zant_PRSEG), automation::FieldKind::kInt32},
    {"zant_WAKFIL", offsetof(zantCANControl, zant_WAKFIL), automation::FieldKind::kBool},
    {"zant_SEG2PH", offsetof(zantCANControl, zant_SEG2PH), automation::FieldKind::kInt32},
    {"zant_ENDRHI", offsetof(zantCANControl, zant_ENDRHI), automation::FieldKind::kBool},
    {"zant_CANCAP", offsetof(zantCANControl, zant_CANCAP), automation::FieldKind::kBool},
};
inline constexpr automation::RecordLayout kLayout_zantCANControl{
    kRECID_zantCANControl, sizeof(zantCANControl), kFields_zantCANControl,
    automation::MakeRecord<zantCANControl>};

inline constexpr const automation::RecordLayout* kRecordLayouts[] = {&kLayout_zantCANmsg,
                                                                     &kLayout_zantCANControl};

// Dispatch identifiers of the members of _CANComm: 0x6803xxxx properties, 0x6003xxxx methods.
namespace dispid {
inline constexpr automation::DispId Enabled = 0x68030004;
inline constexpr automation::DispId BitRate = 0x68030003;
inline constexpr automation::DispId CommPort = 0x68030002;
inline constexpr automation::DispId MaxTimeOut = 0x68030001;
inline constexpr automation::DispId MaxRetrys = 0x68030000;
inline constexpr automation::DispId SetFilter = 0x60030005;
inline constexpr automation::DispId SetMask = 0x60030006;
inline constexpr automation::DispId GetMsg = 0x60030007;
inline constexpr automation::DispId PutMsg = 0x60030008;
inline constexpr automation::DispId SetBitRate = 0x6003000B;
inline constexpr automation::DispId Init = 0x6003000C;
inline constexpr automation::DispId IsGetMsgRdy = 0x6003000D;
inline constexpr automation::DispId IsPutMsgRdy = 0x6003000E;
inline constexpr automation::DispId GoOnBus = 0x6003000F;
inline constexpr automation::DispId GoOffBus = 0x60030010;
inline constexpr automation::DispId GetStat = 0x60030011;
inline constexpr automation::DispId OpenComm = 0x60030012;
inline constexpr automation::DispId CloseComm = 0x60030013;
}  // namespace dispid

// The one member with a description in the type library.
inline constexpr const char* kEnabledDescription =
    "Returns/sets a value that determines whether an object can respond to user-generated events.";

}  // namespace zantCAN

#endif  // VIREO_INCLUDE_ZANTCAN_H_
