/*
 * Runs HEXIO against real files, links, a FIFO and a pipe, most of them in a temporary folder.
 * Helpers build record lines as text, the fixture writes them beside an empty program file, and
 * validation is handed a link to that program. Table-driven tests compare the verdict and the
 * fault text; later ones compare the bytes served with a map filled without the loader. Validation
 * changes the current folder of the whole process, so tests pass absolute names unless a relative
 * one is the point.
 */
#include "tessel/core/hex/hexio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "automation/error.h"
#include "tessel/core/platform/file_error.h"
#include "tessel/core/test_support/hex_text.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

// One record line, its checksum computed.
std::string Record(uint32_t type, uint32_t offset, const std::vector<uint8_t>& data) {
  return test_support::HexRecordLine(type, offset, data);
}

// Data(0, {1}) gives :0100000001FE. Cases that need a wrong checksum spell the line out or cut up
// a built one.
std::string Data(uint32_t offset, const std::vector<uint8_t>& bytes) {
  return Record(0x00, offset, bytes);
}
// The high byte goes first: Upper(0x0030) carries 00 30, and the records after it count from
// 0x300000.
std::string Upper(uint32_t upper) { return Record(0x04, 0, {uint8_t(upper >> 8), uint8_t(upper)}); }
// Holds no line end, so that a case can stop the file right after the checksum. The bytes 01 and
// FF add up to 0x100, whose low byte is 0.
const std::string kEnd = ":00000001FF";

// count bytes counting up from first.
std::vector<uint8_t> Bytes(std::size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  // The cast wraps at 256, so a run longer than that starts again: Bytes(600, 0x10) reaches 0xFF
  // and goes on with 0x00.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

std::string Lines(const std::vector<std::string>& lines) {
  // The last line gets its LF too; cases about a missing or different line end join their text by
  // hand.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A program file bin/tessel and a link "self" to it, standing in for /proc/self/exe.
class HexioTest : public ::testing::Test {
 protected:
  HexioTest() : self_link_(dir_.path() / "self") {
    // Write returns the path of the new file, which becomes the link's target. The program's
    // folder is therefore bin, the folder the fixture's own Write fills.
    std::filesystem::create_symlink(dir_.Write("bin/tessel", ""), self_link_);
  }

  // Writes a file into the program's folder and returns its absolute name.
  std::string Write(const std::string& name, const std::string& content) {
    // An absolute name keeps its meaning when validation changes the current folder.
    return dir_.Write("bin/" + name, content).string();
  }
  // A new HEXIO for each call keeps the fault or page of one case from reaching the next; t.hex
  // itself is written anew.
  bool IsValid(const std::string& content) {
    HEXIO hex;
    return hex.IsValidHexFile(Write("t.hex", content), self_link_);
  }

  // Must stay declared before self_link_: members are initialised in the order of declaration, and
  // the link's path is built from dir_.
  test_support::TempDir dir_;
  std::filesystem::path self_link_;
};

// One file and its expected verdict; what names the row in a failure message, since the rows share
// a single assertion.
struct ValidityCase {
  const char* what;
  std::string content;
  bool valid;
};

// Reading ends at the first end record, so nothing after it can spoil the file, while a fault
// before it does. A file of blank lines fails for want of an end record.
TEST_F(HexioTest, ValidationFollowsTheFileLineByLine) {
  // In the lower-case row 03 00 30 00 02 33 7a add up to 0xE2, and the checksum 1e brings the sum
  // to 0x100. The row ending in 1F misses a low byte of 0 by one.
  const ValidityCase cases[] = {
      {"end record alone", kEnd, true},
      {"end record without line end", ":00000001FF", true},
      {"CR LF line ends", Data(0, {1, 2}) + "\r\n" + kEnd + "\r\n", true},
      {"lower-case digits", ":0300300002337a1e\n" + kEnd, true},
      {"blank lines of spaces, tabs and CRs", "\n \t \r\n" + Data(0, {1}) + "\n\n" + kEnd, true},
      {"anything after the end record", kEnd + "\nnot a record\n", true},
      {"end record with a count", Record(0x01, 0, {0xAA}), true},
      {"empty file", "", false},
      {"blank lines only", "\n  \n\t\n", false},
      {"no end record", Data(0, {1, 2}) + "\n" + Data(2, {3}) + "\n", false},
      {"other text before the end", Data(0, {1}) + "\nhello\n" + kEnd, false},
      {"wrong checksum", ":0300300002337A1F\n" + kEnd, false},
      {"end record with a wrong checksum", ":00000001FE", false},
      {"mark alone", ":\n" + kEnd, false},
      {"unknown types are passed over",
       Record(0x03, 0, {0, 0, 0x38, 0}) + "\n" + Record(0x05, 0, {0, 0, 1, 0}) + "\n" + kEnd, true},
  };
  for (const ValidityCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsValid(c.content), c.valid);
  }
}

// The four faults of the line check that made a wrong image download, or refused a correct file.
TEST_F(HexioTest, ValidationRefusesWhatTheLoaderCouldNotReadFaithfully) {
  // The mark and 8 groups of two digits make 17 characters, so substr(0, 16) leaves one digit of
  // the checksum and substr(0, 15) none.
  const std::string record = ":0300300002337A1E";  // 3 bytes at 0x0030
  // 255 bytes of FF and the count FF add up to 65280, or 0xFF00; only the low byte counts, so the
  // right checksum is 00. The row that spoils it keeps 519 characters, the mark and 259 groups,
  // and puts 01 in the place of the last group.
  const ValidityCase cases[] = {
      // A checksum sum past 16 bits does not make a correct long record invalid.
      {"200 bytes of FF", Data(0, std::vector<uint8_t>(200, 0xFF)) + "\n" + kEnd, true},
      {"255 bytes of FF", Data(0, std::vector<uint8_t>(255, 0xFF)) + "\n" + kEnd, true},
      {"the same in records of 16",
       [] {
         std::string text;
         // The offsets run from 0 to 192. The last record gets 8 bytes, because 192 + 16 would
         // pass 200.
         for (uint32_t offset = 0; offset < 200; offset += 16) {
           text += Data(offset, std::vector<uint8_t>(offset + 16 <= 200 ? 16 : 8, 0xFF)) + "\n";
         }
         return text + kEnd;
       }(),
       true},
      {"255 bytes with a wrong checksum",
       Data(0, std::vector<uint8_t>(255, 0xFF)).substr(0, 519) + "01\n" + kEnd, false},
      // Every one of the n + 5 groups must be there, in hexadecimal digits.
      {"checksum cut short", record.substr(0, 16) + "\n" + kEnd, false},
      {"checksum missing", record.substr(0, 15) + "\n" + kEnd, false},
      {"data cut short", ":0300300002\n" + kEnd, false},
      {"count only", ":03\n" + kEnd, false},
      {"count cut short", ":0\n" + kEnd, false},
      {"letter in the data", ":03003000G2337A1E\n" + kEnd, false},
      {"blank in the address", ":03 0300002337A1E\n" + kEnd, false},
      {"sign in the count", ":-3003000002337A1E\n" + kEnd, false},
      {"end record cut short", ":00000001F", false},
      // A line beginning with a blank is blank only when it holds nothing else.
      {"indented record", " " + record + "\n" + kEnd, false},
      {"record indented by a tab", "\t" + record + "\n" + kEnd, false},
      {"indented end record", Data(0, {1}) + "\n  " + kEnd, false},
      {"text after blanks", "  x\n" + kEnd, false},
      // The loader honours no segment address, so only a segment of 0 may stand in the file.
      {"segment 0", Record(0x02, 0, {0, 0}) + "\n" + record + "\n" + kEnd, true},
      {"segment 0x1000", Record(0x02, 0, {0x10, 0x00}) + "\n" + record + "\n" + kEnd, false},
      {"segment 0x0001", Record(0x02, 0, {0x00, 0x01}) + "\n" + kEnd, false},
      // An upper address needs its two bytes; otherwise the loader would read the checksum.
      {"upper address without data", ":00000004FC\n" + record + "\n" + kEnd, false},
      {"upper address of one byte", Record(0x04, 0, {0x12}) + "\n" + kEnd, false},
  };
  for (const ValidityCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsValid(c.content), c.valid);
  }
}

// A lone CR ends a line, as LF and CR LF do; after a record's checksum only blanks may follow,
// so that no second record on a line is lost.
TEST_F(HexioTest, LineEndsAndWhatFollowsTheChecksum) {
  // Neighbouring addresses with different values: if the second record were lost, address 1 would
  // not read as 0xB2.
  const std::string a = Data(0, {0xA1}), b = Data(1, {0xB2});
  const struct {
    const char* what;
    std::string content;
    bool valid;
  } cases[] = {
      {"CR line ends", a + "\r" + b + "\r" + kEnd + "\r", true},
      {"LF, CR LF and CR mixed", a + "\n" + b + "\r\n\r" + kEnd, true},
      {"CR CR LF: a blank line between", a + "\r\r\n" + b + "\n" + kEnd, true},
      {"blanks after the checksum", a + " \t \n" + b + "  \n" + kEnd + " ", true},
      {"two records on one line", a + b + "\n" + kEnd, false},
      {"two records parted by a blank", a + " " + b + "\n" + kEnd, false},
      {"text after the checksum", a + "xyz\n" + b + "\n" + kEnd, false},
      {"a comment after the end record", a + "\n" + b + "\n" + kEnd + " ;end", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write("t.hex", c.content);
    HEXIO hex;
    ASSERT_EQ(hex.IsValidHexFile(file, self_link_), c.valid);
    // Acceptance alone does not show that both records were seen, so the accepted files are read
    // back as well.
    if (c.valid) {
      EXPECT_EQ(hex.GetHexByte(file, 0), 0xA1);
      EXPECT_EQ(hex.GetHexByte(file, 1), 0xB2);
    }
  }
}

// A line past the bound ends the reading at once, so neither an endless file nor one without
// line ends grows memory; a file that cannot be read whole is not valid.
TEST_F(HexioTest, OverlongLinesAndEndlessFilesAreInvalidAtOnce) {
  // 255 data bytes make 1 + 2 * 260 = 521 characters, well under the bound. Blanks, which may
  // follow a checksum, fill the line up to exactly kMaxHexLineLength.
  const std::string longest = Data(0, std::vector<uint8_t>(255, 0x11));
  const std::string at_bound = longest + std::string(kMaxHexLineLength - longest.size(), ' ');
  // The bound is inclusive and leaves the line end out of the count: 4096 characters pass with LF
  // or CR behind them, 4097 do not, even when they are nothing but blanks.
  EXPECT_TRUE(IsValid(at_bound + "\n" + kEnd));
  EXPECT_TRUE(IsValid(std::string(kMaxHexLineLength, ' ') + "\r" + kEnd));
  EXPECT_FALSE(IsValid(at_bound + " \n" + kEnd));
  EXPECT_FALSE(IsValid(std::string(10'000'000, 'A')));  // no line end at all
  EXPECT_FALSE(IsValid(std::string(kMaxHexLineLength + 1, ' ') + "\n" + kEnd));

  // /dev/zero has neither an end nor a line end, so the calls below return only because reading
  // stops at the bound.
  HEXIO hex;
  EXPECT_FALSE(hex.IsValidHexFile("/dev/zero", self_link_));
  EXPECT_EQ(hex.ValidationFault(), "line 1: longer than 4096 characters");
  // The loader refuses such a line as well, rather than holding it.
  try {
    // A look-up reports the fault by throwing, whereas validation returns false and keeps a text.
    hex.GetHexByte("/dev/zero", 0);
    ADD_FAILURE() << "loaded /dev/zero";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number, kErrLineTooLong);
  }
}

TEST_F(HexioTest, ValidationSaysWhyAFileIsNotValid) {
  const std::string record = Data(0x30, {1, 2, 3});
  const std::string unreadable = Write("locked.hex", kEnd);
  // Permission bits do not stop root. The file then counts by its content, a lone end record, and
  // is valid, hence the row that depends on the user.
  std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  const bool root = geteuid() == 0;  // reads every file
  const struct {
    const char* what;
    std::string file;
    std::string fault;
  } cases[] = {
      {"missing", (dir_.path() / "missing.hex").string(), "no such file"},
      {"in a missing folder", (dir_.path() / "no/such.hex").string(), "no such file"},
      {"empty name", "", "no such file"},
      {"a folder", dir_.path().string(), "a folder, not a file"},
      {"unreadable", unreadable, root ? "" : "not readable (permission denied)"},
      {"empty", Write("e.hex", ""), "the file is empty"},
      {"no end record", Write("n.hex", Lines({record, record})), "no end-of-file record"},
      {"bad checksum", Write("c.hex", Lines({record, ":0300300002337A1F"})),
       "line 2: bad checksum"},
      {"lines counted at CR too", Write("r.hex", record + "\r\r\nhello\r" + kEnd),
       "line 3: neither a record nor a blank line"},
      {"cut short", Write("s.hex", Lines({":0300300002", kEnd})), "line 1: record cut short"},
      {"no count", Write("m.hex", Lines({":", kEnd})), "line 1: record without a byte count"},
      {"not hexadecimal", Write("h.hex", Lines({":03003000G2337A1E", kEnd})),
       "line 1: character that is no hexadecimal digit in a record"},
      {"second record", Write("d.hex", Lines({record + kEnd})),
       "line 1: characters after the checksum"},
      {"indented", Write("i.hex", Lines({" " + record, kEnd})), "line 1: indented record or text"},
      {"segment", Write("g.hex", Lines({Record(0x02, 0, {0x10, 0}), kEnd})),
       "line 1: extended segment address other than 0"},
      {"upper address", Write("u.hex", Lines({":00000004FC", kEnd})),
       "line 1: extended linear address record without its two bytes"},
      {"too long", Write("l.hex", std::string(5000, ' ') + "\n" + kEnd),
       "line 1: longer than 4096 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HEXIO hex;
    EXPECT_EQ(hex.IsValidHexFile(c.file, self_link_), c.fault.empty());
    EXPECT_EQ(hex.ValidationFault(), c.fault);
  }
  HEXIO hex;
  // The file is good, but the program's folder cannot be found through a missing link, and that
  // alone makes validation fail.
  EXPECT_FALSE(hex.IsValidHexFile(Write("ok.hex", kEnd), dir_.path() / "no-such-link"));
  EXPECT_THAT(hex.ValidationFault(), ::testing::StartsWith("the program's folder is unknown"));
  // The same object again: a success must clear the fault that the failed call left behind.
  EXPECT_TRUE(hex.IsValidHexFile(Write("ok.hex", kEnd), self_link_));
  EXPECT_EQ(hex.ValidationFault(), "");
}

TEST_F(HexioTest, ValidationMakesTheProgramFolderCurrent) {
  Write("relative.hex", Lines({Data(0x10, {0xAB}), kEnd}));
  // Starting one folder above bin, where relative.hex does not exist, makes sure that the file can
  // be found only after validation has changed the folder.
  std::filesystem::current_path(dir_.path());
  ASSERT_FALSE(std::filesystem::exists("relative.hex"));

  HEXIO hex;
  EXPECT_TRUE(hex.IsValidHexFile("relative.hex", self_link_));
  // The current folder is reported with links resolved, so the expected path is resolved too, in
  // case the temporary folder lies behind one.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir_.path() / "bin"));
  EXPECT_EQ(hex.GetHexByte("relative.hex", 0x10), 0xAB);
}

// An independent model of an image: address -> byte.
using Image = std::map<int64_t, int>;

// Compares the addresses from from up to, but not including, to. An address the model lacks must
// read as kNoByte, so bytes invented in a gap are caught as well. ASSERT_EQ leaves only this
// function at the first difference; the calling test goes on.
void ExpectImage(HEXIO& hex, const std::string& file, const Image& image, int64_t from,
                 int64_t to) {
  for (int64_t address = from; address < to; ++address) {
    auto it = image.find(address);
    const int expected = it == image.end() ? HEXIO::kNoByte : it->second;
    ASSERT_EQ(hex.GetHexByte(file, static_cast<int32_t>(address)), expected)
        << "at 0x" << std::hex << address;
  }
}

TEST_F(HexioTest, ReadsEveryAddressAcrossPagesAndSegments) {
  Image image;
  std::vector<std::string> lines;
  // Writes the record and updates the model in one step. A later record replaces earlier bytes in
  // the map, the rule the loader has to follow too. upper must repeat the value of the last 04
  // record, as the line itself does not carry it.
  auto add = [&](int64_t upper, uint32_t offset, const std::vector<uint8_t>& bytes) {
    lines.push_back(Data(offset, bytes));
    for (std::size_t i = 0; i < bytes.size(); ++i) image[upper * 0x10000 + offset + i] = bytes[i];
  };
  add(0, 0x0100, Bytes(16, 0x00));  // before any 04 record: the first 64 KB
  add(0, 0x03F8, Bytes(16, 0x40));  // across the page boundary at 0x400
  add(0, 0x0108, Bytes(4, 0xE0));   // overwrites part of the first record
  add(0, 0xFFF8, Bytes(16, 0x80));  // runs on across 64 KB into 0x10000
  lines.push_back(Upper(0x0030));
  add(0x30, 0x0010, Bytes(8, 0xC0));         // 0x300010
  lines.push_back(Record(0x02, 0, {0, 0}));  // keeps the upper bits
  lines.push_back(Record(0x03, 0, {0, 0, 0x12, 0x34}));
  // Lands at 0x300400 only if the type 02 and 03 records before it left the upper address alone.
  add(0x30, 0x0400, {0x5A});
  // Upper addresses need not ascend: this one goes back below the data at 0x300000.
  lines.push_back(Upper(0x0001));
  add(1, 0x0000, {0x11, 0x22});  // overwrites the bytes that ran on at 0x10000
  lines.push_back(kEnd);
  lines.push_back(Data(0x0200, {0x99}));  // after the end record: never read
  const std::string file = Write("image.hex", Lines(lines));
  HEXIO hex;
  ASSERT_TRUE(hex.IsValidHexFile(file, self_link_));
  // The ranges exclude their end and are merged where records overlap. The record at 0x0108 lies
  // inside 0x0100 to 0x0110, and the two bytes at 0x10000 inside the run from 0xFFF8, so neither
  // adds a range.
  EXPECT_EQ(hex.DataRanges(), Normalized({{0x0100, 0x0110},
                                          {0x03F8, 0x0408},
                                          {0xFFF8, 0x10008},
                                          {0x300010, 0x300018},
                                          {0x300400, 0x300401}}));
  // Three windows take in the records with empty cells on both sides, without walking the 3 MB
  // between them.
  ExpectImage(hex, file, image, 0, 0x800);
  ExpectImage(hex, file, image, 0xF800, 0x10800);
  ExpectImage(hex, file, image, 0x2FF800, 0x300800);
  // Checks the model itself: 0x11 must have replaced the 0x88 that ran on from 0xFFF8, otherwise
  // the comparison above would not test overwriting.
  EXPECT_EQ(image.at(0x10000), 0x11);
  EXPECT_EQ(image.at(0x300010), 0xC0);
}

TEST_F(HexioTest, LoaderReadsMissingCharactersWithThePlacedOne) {
  // Validation refuses such a line; read without it, the loader's field reading shows.
  const std::string file = Write("cut.hex", ":0400100011A\n:00000001FF\n");
  HEXIO hex;
  // The count asks for four bytes, but the line holds only 11 and a lone A. With a 1 placed before
  // it, A reads as 0x1A, and the two fields with no digits read as 1. The count still bounds the
  // record, so 0x14 stays empty.
  EXPECT_EQ(hex.GetHexByte(file, 0x10), 0x11);
  EXPECT_EQ(hex.GetHexByte(file, 0x11), 0x1A);
  EXPECT_EQ(hex.GetHexByte(file, 0x12), 0x01);
  EXPECT_EQ(hex.GetHexByte(file, 0x13), 0x01);
  EXPECT_EQ(hex.GetHexByte(file, 0x14), HEXIO::kNoByte);
}

TEST_F(HexioTest, AddressesBeyond31BitsOverflow) {
  // 0x7FFF * 0x10000 + 0xFFFF is 0x7FFFFFFF, the largest int32_t, so a second byte there is one
  // too many. The row with an end record alone overflows because the address of a line is formed
  // before its type is considered.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int32_t address;
    bool overflows;
  } cases[] = {
      {"last byte at 0x7FFFFFFF", {Upper(0x7FFF), Data(0xFFFF, {0x42}), kEnd}, 0x7FFFFFFF, false},
      {"record running past 0x7FFFFFFF", {Upper(0x7FFF), Data(0xFFFF, {1, 2}), kEnd}, 0, true},
      {"upper address 0x8000", {Upper(0x8000), Data(0, {1}), kEnd}, 0, true},
      {"even before an end record alone", {Upper(0x8000), kEnd}, 0, true},
      {"after the end record nothing counts", {kEnd, Upper(0x8000), Data(0, {1})}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write("big.hex", Lines(c.lines));
    HEXIO hex;
    if (c.overflows) {
      try {
        // Address 0 is not itself out of range; one overflowing record makes the whole load fail.
        hex.GetHexByte(file, c.address);
        ADD_FAILURE() << "no overflow";
      } catch (const automation::Error& e) {
        EXPECT_EQ(e, automation::Overflow());
      }
    } else {
      EXPECT_NO_THROW(hex.GetHexByte(file, c.address));
    }
  }
  // The loop asked only that nothing be thrown; this checks the value at the highest address.
  HEXIO hex;
  EXPECT_EQ(hex.GetHexByte(Write("top.hex", Lines({Upper(0x7FFF), Data(0xFFFF, {0x42}), kEnd})),
                           0x7FFFFFFF),
            0x42);
}

TEST_F(HexioTest, PageInMemoryServesItsOwnFileAndPageOnly) {
  const std::string file = Write("a.hex", Lines({Data(0x0500, {7, 8}), Data(0x0900, {9}), kEnd}));
  HEXIO hex;
  EXPECT_EQ(hex.HexPageFile(), "");
  EXPECT_EQ(hex.GetHexByte(file, 0x500), 7);  // a load without validation reads the file once
  EXPECT_EQ(hex.HexPageFile(), file);
  // Pages begin at multiples of 0x400: 0x500 lies in the one from 0x400 to 0x7FF, 0x900 in the one
  // from 0x800.
  EXPECT_EQ(hex.HexPageBase(), 0x400);

  // With the file gone, the next reads can succeed only from memory.
  std::filesystem::remove(file);
  EXPECT_EQ(hex.GetHexByte(file, 0x501), 8);  // same page
  EXPECT_EQ(hex.GetHexByte(file, 0x900), 9);  // another page, from what was read
  EXPECT_EQ(hex.HexPageBase(), 0x800);

  // The fifth character from the end is the a of a.hex. Names that differ only in case count as
  // different files, so the page held does not serve this one.
  std::string other_case = file;
  other_case.replace(other_case.size() - 5, 1, "A");  // .../A.hex, read afresh
  try {
    hex.GetHexByte(other_case, 0x500);
    FAIL() << "loaded a file that does not exist";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number, automation::kErrFileNotFound);
    EXPECT_EQ(e.description, "File not found");
  }
  // A failed load left the page as it was.
  EXPECT_EQ(hex.HexPageFile(), file);
  EXPECT_EQ(hex.HexPageBase(), 0x800);
  // Still served although the file is gone: the failed load dropped nothing that was read before.
  EXPECT_EQ(hex.GetHexByte(file, 0x900), 9);
}

// The file is rebuilt, replaced or cut while a download runs: the bytes served stay those of
// the file that was validated, never a mix.
TEST_F(HexioTest, ImageIsTheValidatedFileWhateverHappensToItLater) {
  Image image;
  std::map<int32_t, std::vector<uint8_t>> runs;
  // Four runs of 600 bytes at 0, 0x1000, 0x2000 and 0x3000 leave gaps between them and start from
  // different values, so a byte from the wrong run shows.
  for (int32_t run = 0; run < 4; ++run) {
    runs[run * 0x1000] = Bytes(600, static_cast<uint8_t>(run * 16));
    for (int32_t i = 0; i < 600; ++i) image[run * 0x1000 + i] = runs[run * 0x1000][i];
  }
  const std::string validated = test_support::HexFileText(runs);
  // Fills 0 to 0x3FFF with 0x55, gaps included, so even one page taken from it would differ from
  // the model.
  const std::string other = test_support::HexFileText({{0, Bytes(0x4000, 0x55)}});
  // Opening with in as well keeps ofstream from truncating: the old text is overwritten from the
  // front in the same file. A rename instead puts another file under the name.
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
  } cases[] = {
      {"rewritten in place",
       [&](const auto& f) { std::ofstream(f, std::ios::binary | std::ios::in) << other; }},
      {"replaced by mv",
       [&](const auto& f) { std::filesystem::rename(dir_.Write("new.hex", other), f); }},
      {"replaced by an invalid file",
       [&](const auto& f) { std::filesystem::rename(dir_.Write("bad.hex", "garbage"), f); }},
      {"cut short", [&](const auto& f) { std::filesystem::resize_file(f, validated.size() / 2); }},
      {"removed", [&](const auto& f) { std::filesystem::remove(f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write("app.hex", validated);
    HEXIO hex;
    ASSERT_TRUE(hex.IsValidHexFile(file, self_link_));
    EXPECT_EQ(hex.GetHexByte(file, 0), 0x00);  // the download has begun
    c.change(file);
    // Goes on past the last run, which ends at 0x3258, so that pages first asked for after the
    // change are compared too.
    ExpectImage(hex, file, image, 0, 0x5000);
  }
}

// A FIFO and a pipe named /dev/fd/N (process substitution) can be read only once.
TEST_F(HexioTest, FifoAndPipeAreReadOnce) {
  // The bytes run from 0x7F0 to 0x81F across the page boundary at 0x800, so two pages are needed
  // from a source that gives its content once.
  const std::string text = test_support::HexFileText({{0x7F0, Bytes(0x30, 1)}});
  Image image;
  for (int32_t i = 0; i < 0x30; ++i) image[0x7F0 + i] = 1 + i;
  const std::string fifo = (dir_.path() / "fifo.hex").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing waits until a reader opens it, so the writer needs a thread of its
  // own.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
  HEXIO hex;
  EXPECT_TRUE(hex.IsValidHexFile(fifo, self_link_));
  // From here on no writer is left; opening the FIFO again to read would wait for one.
  writer.join();
  ExpectImage(hex, fifo, image, 0x400, 0xC00);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread pipe_writer([&] {
    // write may take fewer bytes than offered, so the loop continues from where the last call
    // stopped.
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Without this close a reader that asks for more would wait instead of seeing the end of the
    // stream.
    close(fds[1]);
  });
  const std::string pipe_name = "/dev/fd/" + std::to_string(fds[0]);
  HEXIO from_pipe;
  EXPECT_TRUE(from_pipe.IsValidHexFile(pipe_name, self_link_));
  pipe_writer.join();
  // Closed before the comparison, so the name no longer leads to the pipe and the bytes must come
  // from memory.
  close(fds[0]);
  ExpectImage(from_pipe, pipe_name, image, 0x400, 0xC00);
}

// A negative address is answered before the name matters: neither a missing file nor an empty name
// throws, and no page is loaded.
TEST_F(HexioTest, NegativeAddressReadsAsNoByteWithoutAFile) {
  HEXIO hex;
  EXPECT_EQ(hex.GetHexByte((dir_.path() / "missing.hex").string(), -1), HEXIO::kNoByte);
  EXPECT_EQ(hex.GetHexByte("", INT32_MIN), HEXIO::kNoByte);
  EXPECT_EQ(hex.HexPageFile(), "");
}

// Counts the entries of /proc/self/fd, which needs Linux. The descriptor used to list the folder
// is counted as well, so only the difference between two calls means something.
int OpenFiles() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

TEST_F(HexioTest, NoFileStaysOpenAfterACall) {
  const std::string valid = Write("v.hex", Lines({Data(0, {1}), kEnd}));
  const std::string invalid = Write("i.hex", Lines({Data(0, {1}), "junk", kEnd}));
  const std::string overflowing = Write("o.hex", Lines({Upper(0x8000), kEnd}));
  // Taken after the files are written, so that only the HEXIO calls lie between the two counts.
  // They leave by a refused line, by success and by an exception.
  const int before = OpenFiles();
  HEXIO hex;
  EXPECT_FALSE(hex.IsValidHexFile(invalid, self_link_));
  EXPECT_TRUE(hex.IsValidHexFile(valid, self_link_));
  EXPECT_EQ(hex.GetHexByte(valid, 0), 1);
  EXPECT_THROW(hex.GetHexByte(overflowing, 0), automation::Error);
  EXPECT_EQ(OpenFiles(), before);
}

}  // namespace
}  // namespace tessel
