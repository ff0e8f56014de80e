// trace.h: one line on standard error per frame sent or received, when TALVEX_TRACE=1.
//
//   talvex 10:23:45.123456 handle=1 send seq=5 cmd=write addr=0x0F70 count=3 attempt=1
//   talvex 10:23:45.123791 handle=1 recv seq=5 cmd=write addr=0x0F70 count=3 status=ok
//
// On an adapter port, one per command line sent and per piece the adapter sends back:
//
//   talvex 10:23:45.123456 handle=1 send cmd=T0000000582AB
//   talvex 10:23:45.123791 handle=1 recv answer=Z
//   talvex 10:23:45.124002 handle=1 recv frame=t1231AB
//
// On a SocketCAN port, one per frame written to the socket and per frame, own frame given back
// (echo) or error frame (its class bits) the socket receives:
//
//   talvex 10:23:45.123456 handle=1 send frame=00000005#0102
//   talvex 10:23:45.123791 handle=1 recv echo=00000005#0102
//   talvex 10:23:45.124002 handle=1 recv error=0x00000040
//
// The environment is read once; with tracing off a call costs one test of a flag. Safe from
// any thread; each line is written with one system call.
#ifndef TALVEX_TRACE_H_
#define TALVEX_TRACE_H_

#include <cstdint>
#include <string_view>

#include "wire/wire_format.h"

namespace talvex {

// What a traced frame is about: the request it belongs to.
struct TraceSubject {
  int32_t handle = 0;
  uint8_t sequence = 0;
  wire::Command command = wire::Command::kReadData;
  uint16_t address = 0;
  uint8_t count = 0;
};

bool TraceEnabled();

void TraceSent(const TraceSubject& subject, int attempt);
void TraceReceived(const TraceSubject& subject, uint8_t sequence, wire::Status status);
// Bytes that made no whole frame (damage or garbage).
void TraceDamaged(int32_t handle);

// A command line to an adapter, without its CR.
void TraceAdapterSent(int32_t handle, std::string_view command);
// What an adapter sent: `kind` names it (answer, frame, unknown, garbage), `text` shows it, if
// it has a text; on a SocketCAN port what the socket received (frame, echo, error).
void TraceAdapterReceived(int32_t handle, const char* kind, std::string_view text);
// A frame written to a SocketCAN socket, in candump's form.
void TraceFrameSent(int32_t handle, std::string_view frame);

}  // namespace talvex

#endif  // TALVEX_TRACE_H_
