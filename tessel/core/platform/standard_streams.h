// standard_streams.h: standard input, output and error made sure to exist, and their readers
// watched.
//
// A program started with one of them closed would hand out its number to the next file it
// opens, and the status log would be written into that file, the serial port say. A program
// started over ssh by a rig elsewhere writes into pipes whose readers go when the rig's client
// is killed; with nothing to write (-q) only a look at the pipe tells.
#ifndef TESSEL_CORE_PLATFORM_STANDARD_STREAMS_H_
#define TESSEL_CORE_PLATFORM_STANDARD_STREAMS_H_

namespace tessel {

// Opens /dev/null (NUL on Windows) on each of descriptors 0, 1 and 2 that is closed. Call before
// anything else opens a file.
void OpenNullOnClosedStandardStreams();

// "standard output" or "standard error" when that is a pipe or socket whose reading end has
// closed; empty while both have readers, or are files or terminals (a terminal's hangup is
// SIGHUP's). Never blocks. Windows: always empty, a write that fails tells.
const char* StandardStreamWithoutReader();

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_STANDARD_STREAMS_H_
