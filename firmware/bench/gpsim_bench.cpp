#include "firmware/bench/gpsim_bench.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace firmware_bench {
namespace {

namespace fs = std::filesystem;

constexpr char kPortLine[] = "uart_bridge port ";
constexpr std::chrono::milliseconds kStartBound{20000};

}  // namespace

std::optional<std::string> GpsimBench::Missing() {
  if (!fs::exists(FIRMWARE_GPSIM)) return std::string("gpsim is not installed");
  if (!fs::exists(FIRMWARE_GPSIM_MODULES)) return std::string("the gpsim modules were not built");
  if (!fs::exists(ImagePath("18f458", 115200))) {
    return std::string("the firmware images were not built (gputils is missing)");
  }
  return std::nullopt;
}

std::string GpsimBench::ImagePath(const std::string& part, int rate) {
  return std::string(FIRMWARE_IMAGE_DIR) + "/pic" + part + "-" + std::to_string(rate) + ".hex";
}

std::unique_ptr<GpsimBench> GpsimBench::Start(const BenchOptions& options, std::string* error) {
  std::string folder_template = (fs::temp_directory_path() / "firmware_bench.XXXXXX").string();
  const char* folder = mkdtemp(folder_template.data());
  if (folder == nullptr) {
    *error = "no folder for the script";
    return nullptr;
  }
  const std::string script = std::string(folder) + "/bench.stc";
  {
    std::ofstream out(script);
    out << "frequency 20000000\n"
        << "module library " << FIRMWARE_GPSIM_MODULES << "\n"
        << "module load uart_bridge uart\n"
        << "uart.rate = " << options.rate << "\n"
        << "uart.pace = " << (options.pace ? "true" : "false") << "\n";
    for (const auto& [name, value] : options.bridge)
      out << "uart." << name << " = " << value << "\n";
    out << "node line_rx\nattach line_rx portc7 uart.rx\n"
        << "node line_tx\nattach line_tx portc6 uart.tx\n"
        << "run\n";
  }
  test_support::ChildOptions child_options;
  child_options.argv = {FIRMWARE_GPSIM,
                        "-i",
                        "-p",
                        "p" + options.part,
                        "-c",
                        script,
                        ImagePath(options.part, options.rate)};
  child_options.on_terminal = true;
  auto child = std::make_unique<test_support::ChildProcess>(child_options);
  const std::string output = child->ReadUntil(
      [](const std::string& text) {
        const size_t at = text.find(kPortLine);
        return at != std::string::npos && text.find('\n', at) != std::string::npos;
      },
      kStartBound);
  const size_t at = output.find(kPortLine);
  if (!child->started() || at == std::string::npos) {
    *error = "gpsim printed no port: " + output;
    fs::remove_all(folder);
    return nullptr;
  }
  const size_t begin = at + sizeof kPortLine - 1;
  std::string port = output.substr(begin, output.find_first_of("\r\n", begin) - begin);
  return std::unique_ptr<GpsimBench>(new GpsimBench(std::move(child), folder, std::move(port)));
}

GpsimBench::~GpsimBench() {
  child_.reset();  // kills gpsim
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string GpsimBench::Output() {
  return child_->ReadUntil([](const std::string&) { return true; }, std::chrono::milliseconds(0));
}

}  // namespace firmware_bench
