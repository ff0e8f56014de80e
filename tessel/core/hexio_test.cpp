/*
 * Writes small HEX texts into a temporary program folder and checks what the validity check and
 * the page loader make of them. Record lines come from helpers that compute the checksum; where a
 * line has to be malformed, or its checksum chosen, the text is spelled out or cut by hand.
 * Validation is driven by tables of whole file contents, loading by comparing cells with a
 * separate address-to-byte map. The validity check changes the current folder of the whole test
 * process and leaves it changed, so the tests pass absolute file names except where that change is
 * itself the subject.
 */
#include "tessel/core/hexio.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "automation/error.h"
#include "tessel/core/test_support/hex_text.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

// One record line, its checksum computed.
std::string Record(uint32_t type, uint32_t offset, const std::vector<uint8_t>& data) {
  return test_support::HexRecordLine(type, offset, data);
}

// The offset counts within the 64 KB block chosen by the last Upper line before it, or from 0 when
// there is none.
std::string Data(uint32_t offset, const std::vector<uint8_t>& bytes) {
  return Record(0x00, offset, bytes);
}
// The upper half goes in high byte first: Upper(0x0030) carries the bytes 00 30, and data records
// after it count from 0x300000.
std::string Upper(uint32_t upper) { return Record(0x04, 0, {uint8_t(upper >> 8), uint8_t(upper)}); }
const std::string kEnd = ":00000001FF";

// count bytes counting up from first.
std::vector<uint8_t> Bytes(std::size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  // The cast wraps after 0xFF, so a run that passes it goes on from 0.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// The last line gets its LF too, so a file that must end without one is put together by hand.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A program file bin/tessel and a link "self" to it, standing in for /proc/self/exe.
class HexioTest : public ::testing::Test {
 protected:
  // The program file is written first because its returned path is the link's target.
  HexioTest() : self_link_(dir_.path() / "self") {
    std::filesystem::create_symlink(dir_.Write("bin/tessel", ""), self_link_);
  }

  // Writes a file into the program's folder and returns its absolute name.
  std::string Write(const std::string& name, const std::string& content) {
    // The file lands beside bin/tessel, the folder the validity check makes current, so a bare
    // relative name can find it afterwards.
    return dir_.Write("bin/" + name, content).string();
  }
  bool IsValid(const std::string& content) {
    return HEXIO::IsValidHexFile(Write("t.hex", content), self_link_);
  }

  // Keep this declared before self_link_: members are constructed in declaration order, and
  // self_link_ is built from dir_.path().
  test_support::TempDir dir_;
  std::filesystem::path self_link_;
};

// The content is the whole file, line ends included; the what text only labels a failing case in
// the trace.
struct ValidityCase {
  const char* what;
  std::string content;
  bool valid;
};

TEST_F(HexioTest, ValidationFollowsTheFileLineByLine) {
  // The hand-written record adds up as 03+00+30+00+02+33+7A+1E = 0x100, whose low byte is 0, so it
  // passes; with 1F at the end the sum is 0x101 and the line is refused.
  const ValidityCase cases[] = {
      {"end record alone", kEnd, true},
      {"end record without line end", ":00000001FF", true},
      {"CR LF line ends", Data(0, {1, 2}) + "\r\n" + kEnd + "\r\n", true},
      {"lower-case digits", ":0300300002337a1e\n" + kEnd, true},
      {"blank lines of spaces, tabs and CRs", "\n \t \r\n" + Data(0, {1}) + "\n\n" + kEnd, true},
      {"anything after the end record", kEnd + "\nnot a record\n", true},
      {"characters after the checksum", Data(0, {1}) + "xyz\n" + kEnd + " ;end", true},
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
  // The line has 17 characters: the mark, 8 digits of count, address and type, 6 of data and 2 of
  // checksum. Cutting it to 16 leaves half a checksum, cutting it to 15 leaves none.
  const std::string record = ":0300300002337A1E";  // 3 bytes at 0x0030
  // With 255 bytes of FF, count and data add up to 255 + 255 * 255 = 65280, or 0xFF00, so the
  // right checksum is 00. Its line has 1 + 8 + 510 = 519 characters before the checksum, which is
  // where the wrong 01 is put in. The line :00000004FC adds up correctly (04+FC = 0x100), so only
  // its missing data bytes can get it refused.
  const ValidityCase cases[] = {
      // A checksum sum past 16 bits does not make a correct long record invalid.
      {"200 bytes of FF", Data(0, std::vector<uint8_t>(200, 0xFF)) + "\n" + kEnd, true},
      {"255 bytes of FF", Data(0, std::vector<uint8_t>(255, 0xFF)) + "\n" + kEnd, true},
      {"the same in records of 16",
       [] {
         std::string text;
         // 200 bytes make twelve records of 16 and, at offset 192, a last one of 8.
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

TEST_F(HexioTest, ValidationNeverThrowsAndAnswersFalseOnFailure) {
  // IsValidHexFile is noexcept, so an exception escaping it would end the whole test program
  // instead of failing one expectation.
  EXPECT_FALSE(HEXIO::IsValidHexFile((dir_.path() / "missing.hex").string(), self_link_));
  // On Linux a folder can be opened for reading and fails only at the first read, so this covers a
  // failure after the open.
  EXPECT_FALSE(HEXIO::IsValidHexFile(dir_.path().string(), self_link_));  // a folder
  // The file is valid and named absolutely, so the false answer can come only from the program
  // link that does not resolve.
  EXPECT_FALSE(HEXIO::IsValidHexFile(Write("ok.hex", kEnd), dir_.path() / "no-such-link"));
  EXPECT_FALSE(HEXIO::IsValidHexFile("", self_link_));
}

TEST_F(HexioTest, ValidationMakesTheProgramFolderCurrent) {
  Write("relative.hex", Lines({Data(0x10, {0xAB}), kEnd}));
  // Starting one level above bin, where the name finds nothing, proves that the success below
  // comes from the change of folder.
  std::filesystem::current_path(dir_.path());
  ASSERT_FALSE(std::filesystem::exists("relative.hex"));

  EXPECT_TRUE(HEXIO::IsValidHexFile("relative.hex", self_link_));
  // The temporary folder may itself be reached through a link, hence the canonical form on the
  // right.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir_.path() / "bin"));
  HEXIO hex;
  // No link is passed here; the load finds the file only through the current folder the check left
  // behind.
  EXPECT_EQ(hex.GetHexByte("relative.hex", 0x10), 0xAB);
}

// An independent model of an image: address -> byte.
using Image = std::map<int64_t, int>;

// Compares the cells from `from` up to, but not including, `to`. Ascending addresses need one page
// load per 1024 lookups. ASSERT_EQ returns from this helper only: the first mismatch ends the
// range, and the calling test goes on with its next one.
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
  // Adds a record and mirrors it in the model, where a later byte replaces an earlier one just as
  // in the loader. It writes no 04 record, so `upper` must agree with the last Upper line pushed.
  // For example, the 16 bytes at 0xFFF8 reach 0x10007; the two added later at 0x10000 replace 0x88
  // and 0x89, while 0x10002 keeps 0x8A.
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
  add(0x30, 0x0400, {0x5A});
  lines.push_back(Upper(0x0001));
  add(1, 0x0000, {0x11, 0x22});  // overwrites the bytes that ran on at 0x10000
  lines.push_back(kEnd);
  // Pushed without `add`, so the model expects no byte at 0x0200.
  lines.push_back(Data(0x0200, {0x99}));  // after the end record: never read
  const std::string file = Write("image.hex", Lines(lines));
  ASSERT_TRUE(HEXIO::IsValidHexFile(file, self_link_));

  HEXIO hex;
  // One HEXIO serves the three ranges, so moving to the next range also has to replace the page in
  // memory.
  ExpectImage(hex, file, image, 0, 0x800);
  ExpectImage(hex, file, image, 0xF800, 0x10800);
  ExpectImage(hex, file, image, 0x2FF800, 0x300800);
  // These two check the model itself, so that a slip in `add` cannot agree unnoticed with the
  // loader.
  EXPECT_EQ(image.at(0x10000), 0x11);
  EXPECT_EQ(image.at(0x300010), 0xC0);
}

TEST_F(HexioTest, LoaderReadsMissingCharactersWithThePlacedOne) {
  // Validation refuses such a line; read without it, the loader's field reading shows.
  const std::string file = Write("cut.hex", ":0400100011A\n:00000001FF\n");
  // The count promises 4 bytes, but only 11 and a single A follow. The lone A reads as 0x1A and
  // the two absent fields as 0x01; the count still decides how many cells are filled, so 0x14
  // stays without a byte.
  HEXIO hex;
  EXPECT_EQ(hex.GetHexByte(file, 0x10), 0x11);
  EXPECT_EQ(hex.GetHexByte(file, 0x11), 0x1A);
  EXPECT_EQ(hex.GetHexByte(file, 0x12), 0x01);
  EXPECT_EQ(hex.GetHexByte(file, 0x13), 0x01);
  EXPECT_EQ(hex.GetHexByte(file, 0x14), HEXIO::kNoByte);
}

TEST_F(HexioTest, AddressesBeyond31BitsOverflow) {
  // 0x7FFF * 0x10000 + 0xFFFF is 0x7FFFFFFF, the largest int32_t, so a second byte there has no
  // address. The overflowing cases ask for address 0, far from the offending record, because a
  // load reads on to the end record whichever page is wanted.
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
    // The cases share the name big.hex and a page is remembered by file name, so a reused object
    // could answer from an earlier case's content.
    HEXIO hex;
    if (c.overflows) {
      // Caught by hand because the error's value is compared, not just its type.
      try {
        hex.GetHexByte(file, c.address);
        ADD_FAILURE() << "no overflow";
      } catch (const automation::Error& e) {
        EXPECT_EQ(e, automation::Overflow());
      }
    } else {
      EXPECT_NO_THROW(hex.GetHexByte(file, c.address));
    }
  }
  // The table only shows that the topmost address does not throw; this checks the byte read there.
  HEXIO hex;
  EXPECT_EQ(hex.GetHexByte(Write("top.hex", Lines({Upper(0x7FFF), Data(0xFFFF, {0x42}), kEnd})),
                           0x7FFFFFFF),
            0x42);
}

TEST_F(HexioTest, PageInMemoryServesItsOwnFileAndPageOnly) {
  const std::string file = Write("a.hex", Lines({Data(0x0500, {7, 8}), kEnd}));
  HEXIO hex;
  EXPECT_EQ(hex.HexPageFile(), "");
  EXPECT_EQ(hex.GetHexByte(file, 0x500), 7);
  EXPECT_EQ(hex.HexPageFile(), file);
  EXPECT_EQ(hex.HexPageBase(), 0x400);

  // With the file gone a reload would have to throw, so a right answer proves that the page in
  // memory was used.
  std::filesystem::remove(file);
  EXPECT_EQ(hex.GetHexByte(file, 0x501), 8);  // same page: no file read
  // 0x7FF is the last cell of the page that starts at 0x400.
  EXPECT_EQ(hex.GetHexByte(file, 0x7FF), HEXIO::kNoByte);

  std::string other_case = file;
  other_case.replace(other_case.size() - 5, 1, "A");                   // .../A.hex
  // Were the names compared without regard to case, this would be answered from memory and not
  // throw.
  EXPECT_THROW(hex.GetHexByte(other_case, 0x500), automation::Error);  // loads again
  try {
    hex.GetHexByte(file, 0x800);  // the next page: the file has vanished
    FAIL() << "loaded a vanished file";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number, automation::kErrFileNotFound);
    EXPECT_EQ(e.description, "File not found");
  }
  // A failed load left the page as it was.
  EXPECT_EQ(hex.HexPageFile(), file);
  EXPECT_EQ(hex.HexPageBase(), 0x400);
  // The cells outlive both failed loads, not just the page's name and base.
  EXPECT_EQ(hex.GetHexByte(file, 0x500), 7);
}

TEST_F(HexioTest, NegativeAddressReadsAsNoByteWithoutAFile) {
  HEXIO hex;
  // The file does not exist, so an attempt to load it would throw.
  EXPECT_EQ(hex.GetHexByte((dir_.path() / "missing.hex").string(), -1), HEXIO::kNoByte);
  EXPECT_EQ(hex.GetHexByte("", INT32_MIN), HEXIO::kNoByte);
  EXPECT_EQ(hex.HexPageFile(), "");
}

// Counts this process's open descriptors on Linux. The one the iterator opens for the listing is
// included each time, so it cancels out when two counts are compared.
int OpenFiles() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

TEST_F(HexioTest, NoFileStaysOpenAfterACall) {
  const std::string valid = Write("v.hex", Lines({Data(0, {1}), kEnd}));
  const std::string invalid = Write("i.hex", Lines({Data(0, {1}), "junk", kEnd}));
  const std::string overflowing = Write("o.hex", Lines({Upper(0x8000), kEnd}));
  // Taken after the files are written, so that only the calls under test lie between the two
  // counts.
  const int before = OpenFiles();
  EXPECT_TRUE(HEXIO::IsValidHexFile(valid, self_link_));
  EXPECT_FALSE(HEXIO::IsValidHexFile(invalid, self_link_));
  HEXIO hex;
  EXPECT_EQ(hex.GetHexByte(valid, 0), 1);
  // Together the calls leave by three ways: a normal return, a refusal partway through the file,
  // and an exception during a load.
  EXPECT_THROW(hex.GetHexByte(overflowing, 0), automation::Error);
  EXPECT_EQ(OpenFiles(), before);
}

}  // namespace
}  // namespace tessel
