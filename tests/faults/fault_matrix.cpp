#include "tests/faults/fault_matrix.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "automation/testing_env.h"
#include "tests/faults/run_each.h"

namespace faults {
namespace {

// For drawing random moments of one whole download of the 32 KB image: it makes up to about
// 62,000 requests (as many buffer polls as the bus takes; far fewer on a loaded machine) and
// puts 4,099 frames on the bus.
constexpr int kRequests = 30000;
constexpr int kFrames = 4099;
// Chance per byte of a delay: a few delays in a whole download's bytes.
constexpr const char* kDelayRate = "0.00001";

// The generator is ignored, so every seed gets the same options; the runs still differ because
// RunOne also hands the seed itself to nexosim.
Fault Fixed(std::string name, std::vector<std::string> options) {
  return {std::move(name), [options](std::mt19937&) { return options; }, false};
}

Fault AtRandom(std::string name, std::string option, int below) {
  return {std::move(name),
          [option, below](std::mt19937& random) {
            // Both ends of the distribution are included, hence below - 1: with kRequests the draw
            // is 0 to 29999.
            const int n = std::uniform_int_distribution<int>(0, below - 1)(random);
            return std::vector<std::string>{option, std::to_string(n)};
          },
          false};
}

// The median in seconds, "-" for none.
std::string MedianText(std::vector<int64_t> ms) {
  if (ms.empty()) return "-";
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  // Dividing by 2.0 keeps the half millisecond: 1000, 2500, 3001 and 4000 give (2500 + 3001) / 2.0
  // = 2750.5, printed as "2.8 s".
  const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", median / 1000);
  return text;
}

}  // namespace

std::vector<Fault> Faults() {
  std::vector<Fault> faults;
  faults.push_back(Fixed("clean", {}));
  for (const char* direction : {"in", "out"}) {
    const std::string d = direction;
    for (const char* rate : {"0.001", "0.01", "0.05"}) {
      faults.push_back(Fixed("damage-" + d + " " + rate, {"--damage-" + d, rate}));
    }
    faults.push_back(Fixed("drop-" + d + " 0.0001", {"--drop-" + d, "0.0001"}));
    faults.push_back(Fixed("duplicate-" + d + " 0.01", {"--duplicate-" + d, "0.01"}));
    faults.push_back(
        Fixed("delay-" + d + " 950 ms", {"--delay-" + d, kDelayRate, "--delay-ms", "950"}));
  }
  faults.push_back(Fixed("delay-out 1050 ms", {"--delay-out", kDelayRate, "--delay-ms", "1050"}));
  // A bad line spoils both directions at once.
  for (const char* rate : {"0.01", "0.05"}) {
    faults.push_back(
        Fixed(std::string("damage-both ") + rate, {"--damage-in", rate, "--damage-out", rate}));
  }
  faults.push_back(Fixed("drop-both 0.001", {"--drop-in", "0.001", "--drop-out", "0.001"}));
  // A line this bad makes a 32 KB download take minutes; 8 KB meets as many damaged frames.
  Fault worst = Fixed("damage-both 0.1, 8 KB", {"--damage-in", "0.1", "--damage-out", "0.1"});
  worst.image_bytes = 8 * 1024;
  faults.push_back(worst);
  // Frames damaged so that the first version's CRC-16 would have passed them.
  for (const char* rate : {"0.01", "0.1"}) {
    faults.push_back(
        Fixed(std::string("forge-both ") + rate, {"--forge-in", rate, "--forge-out", rate}));
  }
  faults.push_back(AtRandom("device stops answering", "--stop-after", kRequests));
  faults.push_back(AtRandom("port vanishes", "--close-after", kRequests));
  faults.push_back(AtRandom("bus stalls", "--no-ack-after", kFrames));
  faults.push_back({"Esc", [](std::mt19937&) { return std::vector<std::string>{}; }, true});
  return faults;
}

// The match is exact, and the row is returned as a copy because the list lives only as long as the
// loop.
Fault FaultNamed(const std::string& name) {
  for (Fault& f : Faults()) {
    if (f.name == name) return f;
  }
  throw std::out_of_range("no fault row " + name);
}

std::vector<RowCounts> RunMatrix(const std::vector<Fault>& faults, int seeds, int jobs) {
  automation::TempFolder shared;
  std::map<uint32_t, Download> downloads;  // by image size
  for (const Fault& fault : faults) {
    if (!downloads.contains(fault.image_bytes)) {
      downloads[fault.image_bytes] =
          PrepareDownload(std::filesystem::path(shared.path()) / std::to_string(fault.image_bytes),
                          fault.image_bytes);
    }
  }
  std::vector<RowCounts> rows(faults.size());
  for (size_t i = 0; i < faults.size(); ++i) rows[i].name = faults[i].name;
  std::mutex mutex;
  RunEach(faults.size() * static_cast<size_t>(seeds), jobs, [&](size_t run) {
    // Seed by seed across all rows, so that the slow rows do not all run at the end.
    const size_t row = run % faults.size();
    const uint32_t seed = static_cast<uint32_t>(run / faults.size() + 1);
    automation::TempFolder work;
    const RunResult result =
        RunOne(downloads.at(faults[row].image_bytes), faults[row], seed, work.path());
    std::lock_guard<std::mutex> lock(mutex);
    RowCounts& counts = rows[row];
    ++counts.count[static_cast<int>(result.outcome)];
    if (result.outcome == Outcome::kComplete) counts.complete_ms.push_back(result.took_ms);
    if (result.outcome == Outcome::kFailure) {
      counts.max_failure_gap_ms = std::max(counts.max_failure_gap_ms, result.failure_gap_ms);
    }
    if (result.outcome >= Outcome::kOther) {
      counts.details.push_back("seed " + std::to_string(seed) + ": " + result.detail);
    }
  });
  return rows;
}

std::string FormatTable(const std::vector<RowCounts>& rows) {
  std::ostringstream out;
  out << "| Fault | Runs | Exact complete | Clean failure | Clean abort | Other | Wrong image "
         "complete | Frame twice | Hung | Longest failure after the last answer | Median "
         "complete |\n"
      << "|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const RowCounts& r : rows) {
    int runs = 0;
    for (int c : r.count) runs += c;
    out << "| " << r.name << " | " << runs;
    // Printed in the order of Outcome, which the column headings above must follow.
    for (int c : r.count) out << " | " << c;
    out << " | ";
    if (r.max_failure_gap_ms >= 0) {
      out << r.max_failure_gap_ms << " ms";
    } else {
      out << "-";
    }
    out << " | " << MedianText(r.complete_ms) << " |\n";
  }
  for (const RowCounts& r : rows) {
    for (const std::string& d : r.details) out << "\n" << r.name << ", " << d;
  }
  return out.str();
}

// kOther is left out: such a run shows in the table and its details but does not count here.
int MustBeZero(const std::vector<RowCounts>& rows) {
  int n = 0;
  for (const RowCounts& r : rows) {
    n += r.count[static_cast<int>(Outcome::kWrongComplete)] +
         r.count[static_cast<int>(Outcome::kFrameTwice)] +
         r.count[static_cast<int>(Outcome::kHung)];
  }
  return n;
}

}  // namespace faults
