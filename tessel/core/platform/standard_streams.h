// standard_streams.h: standard input, output and error made sure to exist.
//
// A program started with one of them closed would hand out its number to the next file it
// opens, and the status log would be written into that file, the serial port say.
#ifndef TESSEL_CORE_PLATFORM_STANDARD_STREAMS_H_
#define TESSEL_CORE_PLATFORM_STANDARD_STREAMS_H_

namespace tessel {

// Opens /dev/null (NUL on Windows) on each of descriptors 0, 1 and 2 that is closed. Call before
// anything else opens a file.
void OpenNullOnClosedStandardStreams();

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_STANDARD_STREAMS_H_
