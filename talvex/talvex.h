// talvex.h: the fixed C interface of the serial boot library.
//
// Any library that exports these four functions with C linkage can stand in for libtalvex.so;
// the component loads it by name at run time and calls nothing else. A call blocks until the
// interface device has answered or the time-out and retries are used up. The library never
// keeps the request or the buffer after a call returns. All four are safe to call from several
// threads; calls on one handle are taken one at a time. TALVEX_TRACE=1 in the environment
// traces every frame on standard error. docs/wire-protocol.md describes the line.
//
// Kinds of port, chosen by what TALVEX_COMn names; the four calls behave alike on each:
//   a device path   an interface device at the far end of a serial line, spoken to in the wire
//                   protocol;
//   slcan:PATH      an ASCII serial-line CAN adapter at the serial device PATH. The interface
//                   device's CAN module then runs inside this library over the adapter, and
//                   reads and writes go to its registers; an adapter that does not answer when
//                   the port opens gives TALVEX_ERR_TIMEOUT. TALVEX_COMn_OSC sets the module's
//                   oscillator in Hz (decimal, 1 Hz to 1 GHz; 20 MHz when unset), from which
//                   the bit timing registers give the CAN bit rate; only the adapter's standard
//                   rates can be set. TALVEX_COMn_WINDOW (1 to 32, 8 when unset) is how many
//                   frames go to the adapter together, one such burst a round trip of the line;
//                   1 waits for each frame's answer before the next, for adapters that answer
//                   only the first of several commands that arrive together. TALVEX_LOG=FILE
//                   records every frame put on the bus or received, one candump line each (the file
//                   is truncated at the first open of such a port in the process).
//   socketcan:IFACE a SocketCAN network interface (can0, slcan0, vcan0), reached through a
//                   CAN_RAW socket; the CAN module runs inside this library as for slcan:, with
//                   the same TALVEX_COMn_OSC and TALVEX_LOG (lines named after IFACE), and the
//                   bit_rate of OpenNexo means nothing to it. Where IFACE's driver gives frames
//                   back itself (IFF_ECHO: real controllers, USB adapters among them, once a frame
//                   has gone on the bus; vcan with echo=1), a transmit request clears as soon as
//                   the kernel has taken the frame, and up to TALVEX_COMn_WINDOW frames (1 to 32,
//                   32 when unset) are in flight, each confirmed by its own echo, in order; where
//                   the kernel's CAN core gives it back as it is written (slcan, vcan's default),
//                   one frame goes at a time, no faster than the bus carries it, and its request
//                   clears on its echo. An echo that does not come within a whole time-out is a
//                   stalled bus, and CloseNexo, which waits for every frame in flight, then fails
//                   (below). Where IFACE reports a bit rate of its own, the bit timing registers'
//                   must be within 1 % of it.
//                   The interface is never reconfigured. No AF_CAN in the kernel, no such
//                   interface, or one that is down gives TALVEX_ERR_OPEN_FAILED with errno set;
//                   an interface that goes down or away gives TALVEX_ERR_PORT_LOST from then on.
//                   Windows has no SocketCAN: there the open fails (errno EAFNOSUPPORT).
// An adapter port writes one line to standard error, beginning "talvex: ", for each of: a
// TALVEX_COMn_OSC that is no frequency or a TALVEX_COMn_WINDOW out of its range (OpenNexo then
// fails with TALVEX_ERR_BAD_ARGUMENT), an adapter that refused a frame and took one sent behind
// it (every later call fails with TALVEX_ERR_PORT_LOST: the frames went out of order), a
// TALVEX_LOG that cannot be created (TALVEX_ERR_OPEN_FAILED) or written, and a CAN bit rate the
// adapter cannot set (naming the rate, the timing registers and the rates it can; the register
// write that would go on the bus fails with TALVEX_ERR_REFUSED). A SocketCAN port writes the
// same lines but the last, and instead one for a bit rate other than the interface's (naming
// both and the ip command that sets the interface's; TALVEX_ERR_REFUSED as above), and one when
// the interface is lost (naming it and the system's reason). A device path writes one when the
// device speaks another version of the wire protocol (naming both versions). Nothing else is
// written there unless TALVEX_TRACE is set.
#ifndef TALVEX_TALVEX_H_
#define TALVEX_TALVEX_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TALVEX_EXPORT __attribute__((visibility("default")))
#else
#define TALVEX_EXPORT
#endif

// Command values of DeviceRequest.Command.
enum { TALVEX_READ_DATA_MEMORY = 8, TALVEX_WRITE_DATA_MEMORY = 9 };

// The request record, 12 bytes, little-endian, no padding:
//   Command (1) ByteCount (1) Reserved (2) Address (4) Option1 (1) Option2 (1) Retries (2)
typedef struct __attribute__((packed)) DeviceRequest {
  uint8_t Command;    // TALVEX_READ_DATA_MEMORY or TALVEX_WRITE_DATA_MEMORY
  uint8_t ByteCount;  // bytes to transfer, 0 to 255
  uint16_t Reserved;  // always 0
  int32_t Address;    // data-memory address of the first byte
  uint8_t Option1;    // always 1
  uint8_t Option2;    // always 1
  int16_t Retries;    // further attempts after a time-out; < 0 means none
} DeviceRequest;

#ifdef __cplusplus
static_assert(sizeof(DeviceRequest) == 12, "DeviceRequest is 12 bytes on the wire of the call");
#else
_Static_assert(sizeof(DeviceRequest) == 12, "DeviceRequest is 12 bytes on the wire of the call");
#endif

// Results. Greater than zero (1) is success; these are the failures, all distinct.
enum {
  TALVEX_ERR_TIMEOUT = -1,         // no answer within the time-out, on every attempt
  TALVEX_ERR_DAMAGED = -2,         // answers arrived, but none whole and meant for this request
  TALVEX_ERR_REFUSED = -3,         // refused: the address range is outside the device's memory
  TALVEX_ERR_UNKNOWN_HANDLE = -4,  // the handle is not open in this process
  TALVEX_ERR_PORT_LOST = -5,       // the port went away or failed; only CloseNexo is left to do
  TALVEX_ERR_BAD_ARGUMENT = -6,    // a port name that is not COMn, a bit rate the port does not
                                   // take, a negative time-out, a null pointer, a wrong Command
  TALVEX_ERR_OPEN_FAILED = -7,     // the named port does not exist or cannot be set up
  TALVEX_ERR_PORT_BUSY = -8,       // the port is open already, by this or another process
  TALVEX_ERR_SESSION_LOST = -9,    // the device restarted during the request, which may or may
                                   // not have been executed; it is never executed twice
  TALVEX_ERR_VERSION = -10,        // the device speaks another version of the wire protocol;
                                   // nothing was executed (a line on standard error names both)
  TALVEX_ERR_MODULE_STUCK = -11,   // the device's CAN module did not enter configuration mode
                                   // when the session opened (a bus that is never idle, a module
                                   // that does not follow its requests): nothing was done, no
                                   // session is open, and the next call tries again
  // CloseNexo only: the handle is closed, but frames an adapter port had taken from their
  // transmit buffers (whose requests it had cleared) never reached the bus; the result is this
  // minus their number, 1 to TALVEX_MAX_UNCONFIRMED (a greater number is told as that).
  TALVEX_ERR_UNCONFIRMED = -1000,
  TALVEX_MAX_UNCONFIRMED = 30000,
};

// Opens the port named "COMn": the device or port kind in the environment variable TALVEX_COMn
// when set, otherwise /dev/ttyS(n-1). bit_rate in bits per second, any rate the port takes;
// time_out bounds the wait for one answer, in milliseconds. Returns a new handle greater than zero,
// never one given out before in this process, or one of the failures above. After
// TALVEX_ERR_OPEN_FAILED, errno holds the system's reason (ENOENT, EACCES, ENOTTY...), as a C
// library call leaves it; the result is what tells the failure.
TALVEX_EXPORT int32_t OpenNexo(const char* port_name, int32_t bit_rate, int32_t time_out);

// Closes the link and forgets the handle. Returns 1, or TALVEX_ERR_UNKNOWN_HANDLE for a handle
// not open (never opened, or closed already), or TALVEX_ERR_UNCONFIRMED minus N when the handle
// is closed but N frames that an adapter port had taken from its transmit buffer were not
// confirmed by the adapter (refused until the bus counted as stalled, or never answered within
// the time-out), or that a SocketCAN port's kernel had taken, clearing their requests, were never
// echoed; otherwise TALVEX_ERR_PORT_LOST when a SocketCAN port's transmit request still stands
// (its frame refused by the kernel until the bus counted as stalled, or never echoed). A ReadNexo
// or WriteNexo in flight on the handle in another thread is failed at once with
// TALVEX_ERR_PORT_LOST (a write may or may not have been executed, never twice); CloseNexo returns
// when that call has let go of the port, so that the port can be opened again at once.
TALVEX_EXPORT int16_t CloseNexo(int32_t handle);

// Reads request->ByteCount bytes (0 to 255) from request->Address on into buffer[0..], with
// request->Retries further attempts after a time-out (none when negative). Each attempt waits at
// most time_out for a whole answer, asking again within it when frames arrive damaged or cut.
// request->Command must be TALVEX_READ_DATA_MEMORY. Returns 1 or a failure; after a failure the
// buffer holds what it held before.
TALVEX_EXPORT int16_t ReadNexo(int32_t handle, const DeviceRequest* request, uint8_t* buffer);

// Writes data[0 .. request->ByteCount - 1] to the device from request->Address on, retried as
// ReadNexo. request->Command must be TALVEX_WRITE_DATA_MEMORY. The device executes the write at
// most once, however often it is sent.
TALVEX_EXPORT int16_t WriteNexo(int32_t handle, const DeviceRequest* request, const uint8_t* data);

#ifdef __cplusplus
}
#endif

#endif  // TALVEX_TALVEX_H_
