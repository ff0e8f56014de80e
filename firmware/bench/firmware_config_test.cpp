// The configuration words of every built image as gpsim reads them: the record it takes is the
// one the firmware was built with, so the watchdog the tests run under is the built one (about
// 0.3 s), and the clock is the plain HS oscillator.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "firmware/bench/gpsim_bench.h"

namespace {

using firmware_bench::GpsimBench;

// The watchdog's nominal period without postscaler, in milliseconds (the data sheet's typical
// value; 7 to 33 ms over voltage and temperature).
constexpr int kWatchdogBaseMs = 18;

struct Image {
  std::string part;
  int rate;
};

class FirmwareConfig : public testing::TestWithParam<Image> {};

TEST_P(FirmwareConfig, GpsimReadsTheWordsTheImageWasBuiltWith) {
  if (auto missing = GpsimBench::Missing()) GTEST_SKIP() << *missing;
  std::string error;
  const std::map<std::string, unsigned> words =
      GpsimBench::ConfigurationWords(GetParam().part, GetParam().rate, &error);
  ASSERT_FALSE(words.empty()) << error;

  struct Word {
    const char* name;
    unsigned value;
    const char* meaning;
  };
  for (const Word& word : std::initializer_list<Word>{
           {"CONFIG1H", 0x22, "HS oscillator (FOSC 010), no oscillator switching (OSCSEN set)"},
           {"CONFIG2H", 0x09, "watchdog on (WDTEN), postscaler 1:16 (WDTPS 100)"},
           {"CONFIG4L", 0x81, "no debugger (DEBUG set), no low-voltage programming, STVREN"},
       }) {
    ASSERT_EQ(words.count(word.name), 1u) << word.name;
    EXPECT_EQ(words.at(word.name), word.value) << word.name << ": " << word.meaning;
  }
  const unsigned config2h = words.at("CONFIG2H");
  EXPECT_TRUE(config2h & 0x01) << "the watchdog is on";
  const int postscaler = 1 << ((config2h >> 1) & 0x07);
  EXPECT_EQ(postscaler * kWatchdogBaseMs, 288) << "the built watchdog period, in milliseconds";
}

std::vector<Image> EveryImage() {
  std::vector<Image> images;
  for (const char* part : {"18f458", "18f258"}) {
    for (int rate : {9600, 19200, 38400, 57600, 115200}) images.push_back({part, rate});
  }
  return images;
}

INSTANTIATE_TEST_SUITE_P(EveryImage, FirmwareConfig, testing::ValuesIn(EveryImage()),
                         [](const testing::TestParamInfo<Image>& info) {
                           return "pic" + info.param.part + "_" + std::to_string(info.param.rate);
                         });

}  // namespace
