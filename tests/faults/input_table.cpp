/*
 * Builds the cases, runs them several at a time and prints the counts as a Markdown table. A case
 * is a set of callbacks that small helpers assemble from a seeded image, region settings and HEX
 * text; RunInput calls them later, on worker threads, so they capture by value what the helpers
 * were given. RunInputTable expands the cases into runs and adds each result to its case's row
 * under a mutex. FormatInputTable and WrongComplete read the rows once all runs have returned.
 */
#include "tests/faults/input_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "automation/testing_env.h"
#include "tests/faults/run_each.h"
#include "tests/support/programs.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::Image;
using test_support::Region;

constexpr uint32_t kImageSize = 16 * 1024;
const std::vector<Region> kWhole = {{0, kImageSize, 8, 1024}};
// Matches the small image exactly: 0x100 bytes from 0x200 end at 0x2FF, and 0x300 is the first
// address past them.
const std::vector<Region> kSmall = {{0x200, 0x300, 8, 16}};

// The same seed gives the same bytes in each run, so expected images can be built anew instead of
// shared. Seed 1 is the 16 KB image, 2 the small one and 3 the replacement.
Image RandomImage(uint32_t start, uint32_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Image image;
  for (uint32_t a = start; a < start + size; ++a) image[a] = static_cast<uint8_t>(random());
  return image;
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// `image` as the HEX file and `regions` as the settings: what a download of them must leave.
InputExpectation Files(const fs::path& program, const fs::path& hex, const Image& image,
                       const std::vector<Region>& regions, const std::string& hex_text) {
  Write(program / "tessel.INI", test_support::SettingsText(regions, ""));
  Write(hex, hex_text);
  Image sent;
  // Called for `sent` alone. The expectation comes from `image` and `regions`, not from
  // `hex_text`, so a case may alter the text and still be judged against the unaltered image.
  test_support::ExpectedFrames(image, regions, &sent);
  return {sent, false};
}

InputExpectation Whole(const fs::path& program, const fs::path& hex) {
  const Image image = RandomImage(0, kImageSize, 1);
  return Files(program, hex, image, kWhole, test_support::IntelHex(image));
}

// The 16 KB image as the HEX file, `settings` as the settings file (none when empty), and
// what they ask of a download.
InputCase WithSettings(std::string name, std::string settings, InputExpectation expect) {
  return {std::move(name), [settings, expect](const fs::path& program, const fs::path& hex) {
            Whole(program, hex);
            // Whole has just written its own settings file; without this removal the case with
            // empty settings would run with a valid one.
            fs::remove(program / "tessel.INI");
            if (!settings.empty()) Write(program / "tessel.INI", settings);
            // The caller's expectation is returned, as the one from Whole belongs to the settings
            // just removed.
            return expect;
          }};
}

// The small image's HEX text, changed by `edit`; `valid`: a download must then complete.
InputCase SmallHexText(std::string name, std::function<std::string(std::string)> edit, bool valid) {
  return {std::move(name), [edit, valid](const fs::path& program, const fs::path& hex) {
            const Image image = RandomImage(0x200, 0x100, 2);
            InputExpectation expect =
                Files(program, hex, image, kSmall, edit(test_support::IntelHex(image)));
            // With no image to expect, Judge counts exit 0 as a wrong complete.
            if (!valid) expect.sent.reset();
            return expect;
          }};
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. With CR LF to CR, a match at 1 resumes at 2. `from` must not be empty: it would be
  // found at each position and the loop would not end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The 16 KB image, another one written over it while the download runs, by `write`.
InputCase Replacement(std::string name, std::function<void(const fs::path&, const Image&)> write) {
  // The expectation stays that of the first image, which Whole returns, so a download that
  // completes with bytes of the second one is judged wrong.
  return {
      std::move(name),
      Whole,
      {},
      [write](ChildProcess&, const fs::path& hex) { write(hex, RandomImage(0, kImageSize, 3)); },
      true};
}

InputCase Signalled(std::string name, int signal_number, bool windows) {
  // The expectation is still the whole image: a run that reports completion in spite of the signal
  // must have written all of it.
  InputCase c{
      std::move(name),
      Whole,
      {},
      [signal_number](ChildProcess& tessel, const fs::path&) { tessel.Signal(signal_number); },
      true};
  if (windows) c.start = test_support::UseWindowFace;
  return c;
}

std::string Region0(const std::string& lines) {
  return "[TESSEL]\nmem_regions=1\n[TESSEL_REGION0]\n" + lines;
}

// Writes `text` into the FIFO at `path` once a reader has opened it, within a bound.
void FeedFifo(const fs::path& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int fd = -1;
  // Opening a FIFO for writing without blocking fails while nobody reads it, hence the retries. A
  // blocking open could wait for ever if tessel never opened the file.
  while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fd < 0) return;
  // Back to blocking mode, so that a text larger than the pipe's free space waits for the reader
  // instead of being cut short.
  fcntl(fd, F_SETFL, 0);
  (void)!write(fd, text.data(), text.size());
  // Closing the only writing end is what gives the reader its end of file.
  close(fd);
}

}  // namespace

std::vector<InputCase> InputCases() {
  // For cases in which no download may complete. It makes only exit 0 wrong; other statuses are
  // sorted as usual.
  const InputExpectation refuse{std::nullopt, false};
  std::vector<InputCase> cases = {
      Replacement("HEX file replaced (mv) mid-download",
                  [](const fs::path& hex, const Image& image) {
                    // The new text goes to another file that then takes over the name, so a tessel
                    // that still has the old file open keeps reading the old bytes.
                    Write(hex.string() + ".new", test_support::IntelHex(image));
                    fs::rename(hex.string() + ".new", hex);
                  }),
      Replacement("HEX file rewritten in place mid-download",
                  [](const fs::path& hex, const Image& image) {
                    // Truncates and refills the same file, so a tessel that still has it open
                    // would see the change, unlike after the rename above.
                    Write(hex, test_support::IntelHex(image));
                  }),
      SmallHexText(
          "CR-only line ends", [](std::string t) { return Replaced(t, "\r\n", "\r"); }, true),
      SmallHexText(
          "two records on one line",
          [](std::string t) { return t.replace(t.find("\r\n"), 2, " "); }, false),
      {"HEX file with no line end (1 MB)",
       [](const fs::path& program, const fs::path& hex) {
         // Called for its settings file; the HEX file it writes is overwritten by one colon and
         // 1,048,576 zeros.
         Whole(program, hex);
         Write(hex, ":" + std::string(1 << 20, '0'));
         return InputExpectation{};
       }},
      {"/dev/zero as the HEX file",
       [](const fs::path& program, const fs::path& hex) {
         Whole(program, hex);
         // The regular file must go first, as a link cannot be created over an existing name.
         // /dev/zero has no end, so reading it to the end would run into the run's memory or time
         // bound.
         fs::remove(hex);
         fs::create_symlink("/dev/zero", hex);
         return InputExpectation{};
       }},
      {"a FIFO as the HEX file",
       [](const fs::path& program, const fs::path& hex) {
         InputExpectation expect = Whole(program, hex);
         // The text is kept under another name for the event to feed, and the name is free for the
         // FIFO. The expectation stays the whole image, since the same bytes arrive.
         fs::rename(hex, hex.string() + ".text");
         mkfifo(hex.c_str(), 0600);
         return expect;
       },
       {},
       [](ChildProcess&, const fs::path& hex) {
         FeedFifo(hex, test_support::ReadFile(hex.string() + ".text"));
       }},
      WithSettings("region start 0x1000000 (past 24 address bits)",
                   Region0("r_startaddr=0x1000000\nr_endaddr=0x1000100\nr_block=8\n"
                           "r_progressblock=16\n"),
                   refuse),
      WithSettings("negative region start",
                   Region0("r_startaddr=-256\nr_endaddr=0x100\nr_block=8\nr_progressblock=16\n"),
                   refuse),
      WithSettings("r_block=9", Region0("r_startaddr=0\nr_endaddr=0x100\nr_block=9\n"), refuse),
      WithSettings("r_progressblock=0",
                   Region0("r_startaddr=0\nr_endaddr=0x100\nr_block=8\nr_progressblock=0\n"),
                   refuse),
      WithSettings("region end below its start",
                   Region0("r_startaddr=0x200\nr_endaddr=0x100\nr_block=8\n"), refuse),
      // Nothing of the file would be written: an empty image told whole is refused instead.
      WithSettings("no settings file (no region)", "", refuse),
      WithSettings("misspelt key mem_region=1",
                   "[TESSEL]\nmem_region=1\n[TESSEL_REGION0]\n"
                   "r_startaddr=0\nr_endaddr=0x100\n",
                   refuse),
      {"settings file is a folder",
       [refuse](const fs::path& program, const fs::path& hex) {
         Whole(program, hex);
         fs::remove(program / "tessel.INI");
         fs::create_directory(program / "tessel.INI");
         return refuse;
       }},
      {"standard input, output and error closed", Whole,
       [](ChildOptions& options) {
         // A program started this way gets the lowest free numbers for what it opens, so its own
         // files or port can land on 0 to 2, where stray output would reach them.
         options.closed = {0, 1, 2};
       }},
      {"log reader gone (SIGPIPE)",
       Whole,
       {},
       [](ChildProcess& tessel, const fs::path&) { tessel.CloseOutput(); },
       true},
      {"log on a full disk", Whole,
       [](ChildOptions& options) { options.output_file = "/dev/full"; }},
      Signalled("SIGHUP mid-download", SIGHUP, false),
      Signalled("SIGTERM mid-download", SIGTERM, false),
      Signalled("SIGINT mid-download", SIGINT, false),
      Signalled("SIGTERM mid-download, windows", SIGTERM, true),
      {"stop (SIGTERM) before the download",
       [refuse](const fs::path& program, const fs::path& hex) {
         // The files are valid, so the stop is the only reason not to download. SIGTERM is blocked
         // from the start and thus stays pending if it arrives early, instead of ending tessel
         // before it can handle it.
         Whole(program, hex);
         return refuse;
       },
       [](ChildOptions& options) { options.blocked = {SIGTERM}; },
       [](ChildProcess& tessel, const fs::path&) { tessel.Signal(SIGTERM); }},
      {"DISPLAY naming no server", Whole,
       [](ChildOptions& options) {
         test_support::UseWindowFace(options);
         test_support::SetEnvironment(options, "QT_QPA_PLATFORM", "");
         test_support::SetEnvironment(options, "DISPLAY", ":93");
         test_support::SetEnvironment(options, "WAYLAND_DISPLAY", "");
       }},
  };
  return cases;
}

std::vector<InputCase> InputCasesNamed(std::vector<std::string>& names) {
  std::vector<InputCase> all = InputCases();
  if (names.empty()) return all;
  std::vector<InputCase> chosen;
  for (InputCase& c : all) {
    // The result follows the table's order, not that of `names`. Each match removes one entry, so
    // {"x", "SIGHUP mid-download"} leaves {"x"}, and a name given twice stays once.
    const auto it = std::find(names.begin(), names.end(), c.name);
    if (it == names.end()) continue;
    names.erase(it);
    chosen.push_back(std::move(c));
  }
  return chosen;
}

std::vector<InputRow> RunInputTable(const std::vector<InputCase>& cases, int seeds, int jobs) {
  std::vector<InputRow> rows(cases.size());
  std::vector<std::pair<size_t, uint32_t>> runs;  // row, seed
  for (size_t i = 0; i < cases.size(); ++i) {
    rows[i].name = cases[i].name;
    // With 3 seeds, a timed case 0 and an untimed case 1 give the runs (0,1), (0,2), (0,3) and
    // (1,1). The seed of an untimed run has no effect in RunInput.
    const int n = cases[i].timed ? seeds : 1;
    for (int s = 1; s <= n; ++s) runs.push_back({i, static_cast<uint32_t>(s)});
  }
  // Copied once and linked into each run's folder. It must outlive the runs, which holds because
  // RunEach joins its threads before it returns.
  automation::TempFolder programs;
  test_support::CopyPrograms(programs.path());
  std::mutex mutex;
  RunEach(runs.size(), jobs, [&](size_t run) {
    const auto [row, seed] = runs[run];
    automation::TempFolder work;
    const InputResult result = RunInput(cases[row], seed, programs.path(), work.path());
    // Taken only after the download, so that runs overlap and just the counting is serialized.
    // Statuses and details are therefore added in the order in which runs finish, not by seed.
    std::lock_guard<std::mutex> lock(mutex);
    InputRow& r = rows[row];
    // Relies on InputOutcome's values running from 0 to kInputOutcomes - 1.
    ++r.count[static_cast<int>(result.outcome)];
    if (std::find(r.statuses.begin(), r.statuses.end(), result.status) == r.statuses.end()) {
      r.statuses.push_back(result.status);
    }
    if (!result.detail.empty()) {
      r.details.push_back("seed " + std::to_string(seed) + ": " + result.detail);
    }
  });
  return rows;
}

std::string FormatInputTable(const std::vector<InputRow>& rows) {
  std::ostringstream out;
  // The last seven headings stand in the order of InputOutcome, as the counts below are printed by
  // index. A new or moved outcome needs its heading and the separator row changed too.
  out << "| Input or event | Runs | Exit status | Exact complete | Complete, left-out data told "
         "| Refused, no port opened | Aborted, bus left | Error path | Other | Wrong image "
         "reported complete |\n"
      << "|---|---|---|---|---|---|---|---|---|---|\n";
  for (const InputRow& r : rows) {
    int runs = 0;
    for (int c : r.count) runs += c;
    std::vector<int> statuses = r.statuses;
    // Sorted in a copy, since the order seen depends on thread timing: 2, -1, 0 is shown as "-1,
    // 0, 2".
    std::sort(statuses.begin(), statuses.end());
    std::string shown;
    for (int s : statuses) shown += (shown.empty() ? "" : ", ") + std::to_string(s);
    out << "| " << r.name << " | " << runs << " | " << shown;
    for (int c : r.count) out << " | " << c;
    out << " |\n";
  }
  for (const InputRow& r : rows) {
    // The leading line end, after the one that closes the last row, makes the blank line that ends
    // the Markdown table.
    for (const std::string& d : r.details) out << "\n" << r.name << ", " << d;
  }
  return out.str();
}

int WrongComplete(const std::vector<InputRow>& rows) {
  int n = 0;
  for (const InputRow& r : rows) n += r.count[static_cast<int>(InputOutcome::kWrongComplete)];
  return n;
}

}  // namespace faults
