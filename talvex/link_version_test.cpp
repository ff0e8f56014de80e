// A host and a device of different versions of the wire protocol refuse each other with the
// reason, and nothing is executed. The devices here are small fakes on a pseudo-terminal that
// speak only a session's worth of their version; nexosim's own refusal is in device_link_test.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "talvex/talvex.h"
#include "talvex/testing/stderr_capture.h"
#include "tests/support/sim_link.h"
#include "wire/frame_reader.h"
#include "wire/wire_codec.h"

namespace talvex {
namespace {

using Bytes = std::vector<uint8_t>;
using test_support::Request;
using test_support::TempPath;
using ::testing::HasSubstr;

// A device at the far end of a pseudo-terminal that answers what arrives with `answer`: given
// the bytes that came since its last answer, the bytes to send (none: wait for more).
class FakeDevice {
 public:
  explicit FakeDevice(std::function<Bytes(const Bytes&)> answer)
      : answer_(std::move(answer)), master_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeDevice() {
    stop_ = true;
    thread_.join();
    close(master_);
  }
  const std::string& path() const { return path_; }

 private:
  void Serve() {
    Bytes came;
    while (!stop_) {
      pollfd ready = {master_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      uint8_t chunk[256];
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) continue;
      came.insert(came.end(), chunk, chunk + got);
      const Bytes out = answer_(came);
      if (out.empty()) continue;
      came.clear();
      [[maybe_unused]] ssize_t written = write(master_, out.data(), out.size());
    }
  }

  std::function<Bytes(const Bytes&)> answer_;
  int master_;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A device of this version's session layout, of version 3, that refuses the session.
Bytes Version3Refusal(const Bytes& came) {
  if (came.size() < wire::kSessionRequestSize) return {};
  Bytes out;
  wire::AppendOtherVersionAnswer(3, out);
  return out;
}

// One that opens the session, echoing the nonce, but names version 3: it would misread the rest.
Bytes Version3Opening(const Bytes& came) {
  wire::RequestReader reader;
  reader.Append(came);
  auto request = reader.Next();
  if (!request) return {};
  Bytes out;
  const Bytes data = {
      3, static_cast<uint8_t>(request->nonce), static_cast<uint8_t>(request->nonce >> 8),
      static_cast<uint8_t>(request->nonce >> 16), static_cast<uint8_t>(request->nonce >> 24)};
  wire::AppendAnswer(wire::kSessionSequence, wire::Status::kOk, data, out);
  return out;
}

// A device of the first version: it takes no frame of this version (the session command it
// knew was 0x01), and reports what it got as damaged in its own frame.
Bytes Version1Device(const Bytes& came) {
  if (came.size() < wire::kSessionRequestSize) return {};
  return Bytes(std::begin(wire::kVersion1DamageReport), std::end(wire::kVersion1DamageReport));
}

TEST(LinkVersionTest, ADeviceOfAnotherVersionIsRefusedNamingBothVersions) {
  struct Row {
    const char* name;
    Bytes (*device)(const Bytes&);
    const char* version;
  } rows[] = {
      {"version 3, refusing", Version3Refusal, "3"},
      {"version 3, opening", Version3Opening, "3"},
      {"version 1", Version1Device, "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDevice device(row.device);
    ASSERT_FALSE(device.path().empty());
    setenv("TALVEX_COM5", device.path().c_str(), 1);
    const std::string errors = TempPath("version.stderr");
    int16_t first = 0, second = 0;
    {
      testing::StderrCapture capture(errors);
      const int32_t handle = OpenNexo("COM5", 115200, 1000);
      ASSERT_GT(handle, 0);
      uint8_t buffer[8] = {};
      DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, 1, 0x0F74, 3);
      first = ReadNexo(handle, &read, buffer);
      second = ReadNexo(handle, &read, buffer);
      CloseNexo(handle);
    }
    EXPECT_EQ(first, TALVEX_ERR_VERSION);
    EXPECT_EQ(second, TALVEX_ERR_VERSION);
    const std::string line = std::string("talvex: COM5: the interface device speaks version ") +
                             row.version +
                             " of the wire protocol and this library version 2; they cannot "
                             "work together\n";
    const std::string text = ReadAll(errors);
    EXPECT_THAT(text, HasSubstr(line));
    EXPECT_EQ(text.find(line), text.rfind(line)) << "told once a link";
    unsetenv("TALVEX_COM5");
  }
}

}  // namespace
}  // namespace talvex
