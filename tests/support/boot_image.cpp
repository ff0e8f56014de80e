/*
 * Builds both ends of a download test from one image and region list: the HEX and settings files
 * that go in, and the frames that must come out. IntelHex and SettingsText write the inputs;
 * ExpectedFrames computes the frame sequence and records the bytes it carries. ParseCandump turns
 * a log into the same Frame type, so the two sequences compare with ==. SettingsText and
 * ExpectedFrames must be given the same regions for the comparison to hold.
 */
#include "tests/support/boot_image.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "tessel/core/test_support/hex_text.h"

namespace test_support {

void PrintTo(const Frame& f, std::ostream* os) {
  char id[12];
  std::snprintf(id, sizeof id, "%08X#", f.id);
  *os << id;
  for (uint8_t b : f.data) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02X", b);
    *os << byte;
  }
}

std::string IntelHex(const Image& image) {
  std::map<int32_t, std::vector<uint8_t>> runs;
  for (auto it = image.begin(); it != image.end();) {
    const uint32_t first = it->first;
    std::vector<uint8_t>& bytes = runs[static_cast<int32_t>(first)];
    // Advances the outer iterator too. Bytes at 0x10, 0x11 and 0x20 give two runs, one of two
    // bytes and one of one.
    for (uint32_t next = first; it != image.end() && it->first == next; ++it, ++next) {
      bytes.push_back(it->second);
    }
  }
  return tessel::test_support::HexFileText(runs);
}

std::vector<Frame> ParseCandump(const std::string& text, std::vector<double>* times) {
  std::vector<Frame> frames;
  for (const LoggedLine& line : ParseCandumpLog(text)) {
    const std::string& body = line.frame;
    const size_t hash = body.find('#');
    Frame f{static_cast<uint32_t>(std::stoul(body.substr(0, hash), nullptr, 16)), {}};
    // In "004#1C02" the hash is at 3, so the pairs start at 4 and 6 and give 0x1C, 0x02. A frame
    // with nothing after the hash gets no data.
    for (size_t i = hash + 1; i + 1 < body.size(); i += 2) {
      f.data.push_back(static_cast<uint8_t>(std::stoi(body.substr(i, 2), nullptr, 16)));
    }
    frames.push_back(f);
    if (times) times->push_back(static_cast<double>(line.micros) / 1e6);
  }
  return frames;
}

namespace {

// The address goes low byte first in three bytes: 0x012345 becomes 45 23 01.
Frame Control(uint32_t address, uint8_t command, uint32_t data) {
  return {kControlId,
          {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
           static_cast<uint8_t>(address >> 16), 0, kCode, command, static_cast<uint8_t>(data),
           static_cast<uint8_t>(data >> 8)}};
}

}  // namespace

std::vector<Frame> ExpectedFrames(const Image& image, const std::vector<Region>& regions,
                                  Image* sent) {
  std::vector<Frame> frames{Control(0x200, 2, 0)};
  uint32_t sum = 0;
  for (const Region& r : regions) {
    frames.push_back(Control(r.start, 0, 0));
    // The block size must be positive, since only the inner loop advances the address. A region
    // 0x100 to 0x10A with blocks of 8 gives two frames, up to 0x10F.
    for (uint32_t a = r.start; a < r.end;) {  // whole blocks, read past the end if need be
      Frame data{kDataId, {}};
      for (int k = 0; k < r.block; ++k, ++a) {
        const auto it = image.find(a);
        const uint8_t b = it == image.end() ? 0xFF : it->second;
        data.data.push_back(b);
        (*sent)[a] = b;
        // Filler bytes count towards the sum as well.
        sum += b;
      }
      frames.push_back(data);
    }
  }
  // The two's complement of the 16-bit sum: 0x1234 gives 0xEDCC. The outer mask turns 0x10000 into
  // 0 when the low bits are zero.
  frames.push_back(Control(0x200, kEndCommand, (0x10000 - (sum & 0xFFFF)) & 0xFFFF));
  return frames;
}

std::string SettingsText(const std::vector<Region>& regions, const std::string& extra) {
  std::ostringstream ini;
  // The extra text comes before the first region header so that it belongs to [TESSEL]; it must
  // end in a newline if not empty.
  ini << "[TESSEL]\nwd_interval=50\nwd_maxcount=20\nmem_regions=" << regions.size() << "\n"
      << extra;
  for (size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    ini << "[TESSEL_REGION" << i << "]\nr_startaddr=" << r.start << "\nr_endaddr=" << r.end
        << "\nr_block=" << r.block << "\nr_progressblock=" << r.progress << "\n";
  }
  return ini.str();
}

}  // namespace test_support
