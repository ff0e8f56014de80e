// hex_line_check.h: the validation of one line of an Intel HEX file, and what is wrong with it.
//
// A line is blank (nothing but spaces and tabs, or empty), a record line that the page loader
// reads faithfully, or faulty. A record line holds all its n + 5 byte groups in hexadecimal
// digits, its checksum makes their sum 0 in the low 8 bits, and only blanks follow the checksum;
// a 04 record has its two data bytes, a 02 record gives the segment 0 (the loader honours no
// segment). A line that begins with a blank and holds anything else is faulty: skipping an
// indented record would send its bytes as 0xFF.
#ifndef TESSEL_CORE_HEX_HEX_LINE_CHECK_H_
#define TESSEL_CORE_HEX_HEX_LINE_CHECK_H_

#include <string_view>

namespace tessel {

enum class LineKind {
  kBlank,      // passed over
  kRecord,     // a correct record other than end of file
  kEndOfFile,  // a correct end-of-file record: the lines after it are not read
  kFaulty,     // the file is not valid
};

struct LineCheck {
  LineKind kind;
  // For kFaulty: what is wrong, in a few words for the user ("bad checksum").
  const char* fault = nullptr;
};

LineCheck CheckHexLine(std::string_view line);

}  // namespace tessel

#endif  // TESSEL_CORE_HEX_HEX_LINE_CHECK_H_
