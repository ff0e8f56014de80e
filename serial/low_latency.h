// low_latency.h: the kernel's low-latency flag of a serial port.
//
// With the flag, a driver passes received bytes on at once instead of batching them; a USB
// serial adapter's driver also shortens the adapter's latency timer (often 16 ms otherwise),
// which a request-answer link pays on every transfer. Drivers without serial settings
// (pseudo-terminals) or that refuse the change keep their behaviour; that is no failure.
#ifndef SERIAL_LOW_LATENCY_H_
#define SERIAL_LOW_LATENCY_H_

namespace serial {

// Sets the flag on the open terminal fd; false when the driver does not take it.
bool RequestLowLatency(int fd);

// Whether the flag is set on fd; false also when the driver has no such setting.
bool HasLowLatency(int fd);

}  // namespace serial

#endif  // SERIAL_LOW_LATENCY_H_
