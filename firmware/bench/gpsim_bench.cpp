#include "firmware/bench/gpsim_bench.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace firmware_bench {
namespace {

namespace fs = std::filesystem;

constexpr char kPortLine[] = "uart_bridge port ";
constexpr std::chrono::milliseconds kStartBound{20000};
// For gpsim to end: the CAN model plays the bus to its end first.
constexpr std::chrono::milliseconds kEndBound{60000};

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

std::map<std::string, unsigned> GpsimBench::ConfigurationWords(const std::string& part, int rate,
                                                               std::string* error) {
  static const char* const kNames[] = {"CONFIG1H", "CONFIG2H", "CONFIG4L"};
  std::string folder_template = (fs::temp_directory_path() / "firmware_config.XXXXXX").string();
  const char* folder = mkdtemp(folder_template.data());
  if (folder == nullptr) {
    *error = "no folder for the script";
    return {};
  }
  const std::string script = std::string(folder) + "/config.stc";
  {
    std::ofstream out(script);
    for (const char* name : kNames) {
      out << "echo word " << name << "\np" << part << "." << name << "\n";
    }
    out << "quit\n";
  }
  test_support::ChildOptions child_options;
  child_options.argv = {FIRMWARE_GPSIM,       "-i", "-p", "p" + part, "-c", script,
                        ImagePath(part, rate)};
  test_support::ChildProcess child(child_options);
  child.Wait(kStartBound);
  fs::remove_all(folder);
  // Each word follows its name as "$0009", then gpsim's reading of its bits.
  std::map<std::string, unsigned> words;
  const std::string& text = child.output();
  for (const char* name : kNames) {
    const size_t at = text.find(std::string("word ") + name + "\n$");
    unsigned value = 0;
    if (at != std::string::npos &&
        std::sscanf(text.c_str() + at + std::strlen(name) + 7, "%x", &value) == 1) {
      words[name] = value;
    }
  }
  if (words.empty()) *error = "gpsim showed no configuration word: " + text + child.errors();
  return words;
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
    // A reset (MCLR, watchdog) would stop gpsim's run; the board goes on.
    out << "frequency 20000000\n"
        << "p" << options.part << ".BreakOnReset = false\n"
        // Quoted: the build may lie on a path with blanks.
        << "module library \"" << FIRMWARE_GPSIM_MODULES << "\"\n"
        << "module load part_registers part\n"
        << "module load uart_bridge uart\n"
        << "uart.rate = " << options.rate << "\n"
        << "uart.pace = " << (options.pace ? "true" : "false") << "\n";
    for (const auto& [name, value] : options.bridge) {
      out << "uart." << name << " = " << value << "\n";
    }
    out << "module load can_bench can\ncan.options = \"";
    for (const std::string& word : options.can) out << word << " ";
    out << "\"\n";
    if (options.never_configures) out << "can.never_configures = true\n";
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

BenchOutcome GpsimBench::Finish() {
  child_->Signal(SIGTERM);  // the bridge ends gpsim cleanly
  child_->Wait(kEndBound);
  const std::string& text = child_->output();
  BenchOutcome outcome;
  const auto line = [&text](const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return std::string();
    const size_t begin = at + prefix.size();
    return text.substr(begin, text.find_first_of("\r\n", begin) - begin);
  };
  outcome.summary = line("can_bench summary ");
  std::sscanf(line("can_bench writes ").c_str(), "%lld reads %lld", &outcome.register_writes,
              &outcome.register_reads);
  std::sscanf(line("can_bench exit ").c_str(), "%d", &outcome.exit_status);
  std::istringstream turnarounds(line("uart_bridge turnarounds"));
  for (long long cycles; turnarounds >> cycles;) outcome.turnarounds.push_back(cycles);
  std::istringstream resets(line("can_bench resets"));
  for (std::string reset; resets >> reset;) {
    const size_t at = reset.find('@');
    if (at != std::string::npos) {
      outcome.resets.emplace_back(reset.substr(0, at), std::atoll(reset.c_str() + at + 1));
    }
  }
  std::sscanf(line("uart_bridge receiver stopped at ").c_str(), "%lld", &outcome.receiver_stopped);
  return outcome;
}

std::string GpsimBench::Output() {
  child_->ReadUntil([](const std::string&) { return false; }, std::chrono::milliseconds(1));
  return child_->output() + child_->errors();
}

}  // namespace firmware_bench
