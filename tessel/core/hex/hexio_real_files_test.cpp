// HEX files that other programs wrote: srec_cat (Debian's srecord) from random images, gpasm
// (Debian's gputils) from a small program, and the committed example. Each must pass the check
// and read, address by address, exactly as srec_cat itself reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tessel/core/hex/hexio.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tessel/core/test_support/tool.h"

namespace tessel {
namespace {

using test_support::HaveTool;
using test_support::RunTool;
using test_support::TempDir;

// Cell a: the byte at address a, or HEXIO::kNoByte.
using Image = std::vector<int16_t>;

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RunOrFail(const std::vector<std::string>& argv, const TempDir& dir) {
  const std::filesystem::path log = dir.path() / "tool.log";
  ASSERT_EQ(RunTool(argv, log), 0) << argv[0] << " failed:\n" << ReadFile(log);
}

// The image srec_cat reads from `hex`: filling the gaps once with 0x00 and once with 0xFF tells
// data from gaps.
Image SrecCatImage(const std::filesystem::path& hex, const TempDir& dir) {
  std::string filled[2];
  const char* fills[2] = {"0x00", "0xFF"};
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path out = dir.path() / "filled.bin";
    RunOrFail({"srec_cat", hex.string(), "-intel", "-fill", fills[i], "0", "-maximum-address",
               hex.string(), "-intel", "-o", out, "-binary"},
              dir);
    filled[i] = ReadFile(out);
  }
  EXPECT_EQ(filled[0].size(), filled[1].size());
  Image image(filled[0].size());
  for (std::size_t a = 0; a < image.size(); ++a) {
    image[a] = filled[0][a] == filled[1][a] ? static_cast<uint8_t>(filled[0][a]) : HEXIO::kNoByte;
  }
  return image;
}

// Every address of the image and one page past it, walked upward as a download walks.
void ExpectReadsAs(const std::string& hex_file, const Image& image) {
  HEXIO hex;
  ASSERT_TRUE(hex.IsValidHexFile(hex_file)) << hex_file << ": " << hex.ValidationFault();
  const std::size_t end = image.size() + HEXIO::kPageSize;
  for (std::size_t a = 0; a < end; ++a) {
    const int16_t expected = a < image.size() ? image[a] : HEXIO::kNoByte;
    ASSERT_EQ(hex.GetHexByte(hex_file, static_cast<int32_t>(a)), expected)
        << hex_file << " at 0x" << std::hex << a;
  }
}

TEST(HexioRealFilesTest, CommittedExampleReadsAsItsGenerators) {
  const std::string file = TESSEL_EXAMPLES_DIR "/sample.hex";
  // The generators of examples/README.md.
  const std::string text = "Tessel sample image. ";
  const uint8_t pattern[] = {0xDE, 0xAD, 0xBE, 0xEF};
  Image image(0x10030, HEXIO::kNoByte);
  for (std::size_t a = 0x0800; a < 0x2000; ++a) {
    image[a] = static_cast<uint8_t>(text[(a - 0x0800) % text.size()]);
  }
  for (std::size_t a = 0xFFF0; a < 0x10030; ++a) image[a] = pattern[(a - 0xFFF0) % 4];
  ExpectReadsAs(file, image);

  if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat missing: compared with the generators only";
  TempDir dir;
  EXPECT_EQ(SrecCatImage(file, dir), image);
}

TEST(HexioRealFilesTest, RandomImagesWrittenBySrecCat) {
  if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat missing (./run installs srecord)";
  TempDir dir;
  // Blocks below and across 64 KB boundaries, one far above them.
  const struct {
    uint32_t offset;
    std::size_t size;
  } blocks[] = {{0x0123, 3000}, {0xFF00, 0x300}, {0x2FFFF8, 0x500}};
  std::mt19937 random(20261222);
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    std::string bytes(blocks[i].size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    const auto file = dir.Write("block" + std::to_string(i) + ".bin", bytes);
    inputs.insert(inputs.end(),
                  {file.string(), "-binary", "-offset", std::to_string(blocks[i].offset)});
  }
  for (const char* record_size : {"16", "32", "255"}) {
    SCOPED_TRACE(std::string("records of ") + record_size);
    const std::filesystem::path hex = dir.path() / (std::string("random") + record_size + ".hex");
    std::vector<std::string> argv = {"srec_cat"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    argv.insert(argv.end(),
                {"-o", hex.string(), "-intel", std::string("-output-block-size=") + record_size});
    RunOrFail(argv, dir);
    ExpectReadsAs(hex, SrecCatImage(hex, dir));
  }
}

// A PIC18 program with a CAN module: code at 0 and 0x200, configuration words at 0x300000.
constexpr const char* kPicProgram = R"(
        processor 18f458
        #include <p18f458.inc>
        CONFIG OSC = HS, WDT = OFF, LVP = OFF
        org 0x0000
        goto start
        org 0x0200
start:  clrf TRISB
        movlw 0x08
        movwf CANCON
loop:   incf LATB, F
        movf LATB, W
        movwf TXB0D0
        bsf TXB0CON, TXREQ
        bra loop
        end
)";

TEST(HexioRealFilesTest, ProgramAssembledByGpasm) {
  if (!HaveTool("gpasm") || !HaveTool("srec_cat")) {
    GTEST_SKIP() << "gpasm or srec_cat missing (./run installs gputils and srecord)";
  }
  TempDir dir;
  const auto source = dir.Write("blink.asm", kPicProgram);
  const std::filesystem::path hex = dir.path() / "blink.hex";
  RunOrFail({"gpasm", "-q", "-a", "inhx32", "-o", hex.string(), source.string()}, dir);
  const Image image = SrecCatImage(hex, dir);
  ASSERT_GT(image.size(), 0x300000u);  // the configuration words are in it
  ExpectReadsAs(hex, image);
}

}  // namespace
}  // namespace tessel
