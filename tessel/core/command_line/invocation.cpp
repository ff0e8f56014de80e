/*
 * Turns the program's arguments into an Invocation, or into an error text that says why they are
 * refused. ParseCommandLine first looks for anything like an option; without one it just joins the
 * words. Otherwise it walks the arguments, collecting file words itself and handing options to a
 * Reader, which looks each up in kOptions, refuses repeats and conflicts, and stores the value.
 * Reader::Finish must run after the last argument, since --help, --version and the --json rule
 * depend on the whole line. ParseRate serves the three numeric options.
 */
#include "tessel/core/command_line/invocation.h"

#include <limits>
#include <string_view>
#include <vector>

namespace tessel {
namespace {

using Action = Invocation::Action;
using Verbosity = Invocation::Verbosity;

// The CAN protocol's highest rate, and the serial boot library's bound for an oscillator.
constexpr uint64_t kMaxCanBitRate = 1'000'000;
constexpr uint64_t kMaxOscillatorHz = 1'000'000'000;

// Identifies an option whichever form was written, so -q and --quiet count as the same one.
enum class Name {
  kHelp,
  kVersion,
  kCheck,
  kListPorts,
  kJson,
  kQuiet,
  kVerbose,
  kSettings,
  kPort,
  kBaud,
  kCanBitRate,
  kOsc,
};

struct Option {
  std::string_view long_form;
  std::string_view short_form;  // empty: none
  Name name;
  bool takes_value;
};

// A new option needs a row here, a Name and a case in Reader::Apply. Without the case Apply gives
// false with no error text, and the rest of the line would be dropped silently.
constexpr Option kOptions[] = {
    {"--help", "-h", Name::kHelp, false},
    {"--version", "-V", Name::kVersion, false},
    {"--check", "", Name::kCheck, false},
    {"--list-ports", "", Name::kListPorts, false},
    {"--json", "", Name::kJson, false},
    {"--quiet", "-q", Name::kQuiet, false},
    {"--verbose", "-v", Name::kVerbose, false},
    {"--settings", "", Name::kSettings, true},
    {"--port", "", Name::kPort, true},
    {"--baud", "", Name::kBaud, true},
    {"--can-bitrate", "", Name::kCanBitRate, true},
    {"--osc", "", Name::kOsc, true},
};

// A lone "-" is a file word. "--" does count, so a line whose only dash argument is "--" is still
// read as options and words.
bool LooksLikeOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

std::string Joined(const std::vector<std::string_view>& words) {
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    line += words[i];
  }
  return line;
}

// Reads one option after another into the invocation; the first fault stops it.
class Reader {
 public:
  explicit Reader(Invocation& invocation) : invocation_(invocation) {}

  // The argument `arg` with the value (the part after "=", or the next argument) it may take.
  // Gives how many arguments it used, 0 at a fault.
  int Take(std::string_view arg, const char* next) {
    // Only the first "=" splits, so a value may contain more of them: --settings=a=b.ini gives the
    // value a=b.ini.
    const std::size_t equals = arg.find('=');
    const std::string_view written = arg.substr(0, equals);
    const Option* option = Find(written);
    if (!option) {
      Fail("unknown option " + std::string(arg));
      return 0;
    }
    if (!option->takes_value) {
      if (equals != std::string_view::npos) {
        Fail(std::string(written) + " takes no value");
        return 0;
      }
      return Apply(*option, {}) ? 1 : 0;
    }
    if (equals != std::string_view::npos) return Apply(*option, arg.substr(equals + 1)) ? 1 : 0;
    if (next == nullptr) {
      Fail(std::string(written) + " needs a value");
      return 0;
    }
    // The next argument is the value as it stands, even if it begins with "-". The 2 makes the
    // caller step over it, so it is not read again as a word or option.
    return Apply(*option, next) ? 2 : 0;
  }

 private:
  static const Option* Find(std::string_view written) {
    // The whole text has to match: neither shortened names nor joined letters such as -qv are
    // found.
    for (const Option& option : kOptions) {
      if (written == option.long_form ||
          (!option.short_form.empty() && written == option.short_form)) {
        return &option;
      }
    }
    return nullptr;
  }

  // Gives false so that a caller can record the fault and return in one statement; Take turns that
  // into 0, which ends the reading.
  bool Fail(std::string why) {
    invocation_.error = std::move(why);
    return false;
  }

  // Once only, so that a line that says two things is not read as one of them.
  bool First(const Option& option) {
    for (Name seen : seen_) {
      if (seen == option.name) {
        return Fail(std::string(option.long_form) + " is given twice");
      }
    }
    seen_.push_back(option.name);
    return true;
  }

  bool SetAction(Action action, const Option& option) {
    // kDownload doubles as "no action chosen yet". For --check --list-ports the second call finds
    // kCheck and names both options: "--list-ports does not go with --check".
    if (invocation_.action != Action::kDownload) {
      return Fail(std::string(option.long_form) + " does not go with " + action_option_);
    }
    invocation_.action = action;
    action_option_ = option.long_form;
    return true;
  }

  bool SetVerbosity(Verbosity verbosity) {
    if (invocation_.verbosity != Verbosity::kNormal && invocation_.verbosity != verbosity) {
      return Fail("-q and -v do not go together");
    }
    invocation_.verbosity = verbosity;
    return true;
  }

  bool Apply(const Option& option, std::string_view value) {
    // Checked before any field is changed, so a repeated option cannot replace the first value.
    if (!First(option)) return false;
    const std::string text(value);
    const std::string with = std::string(option.long_form) + " " + text;
    switch (option.name) {
      case Name::kHelp:
        // Only noted here and not passed to SetAction, so that --check --help gives the help
        // instead of a conflict.
        help_ = true;
        return true;
      case Name::kVersion:
        version_ = true;
        return true;
      case Name::kCheck:
        return SetAction(Action::kCheck, option);
      case Name::kListPorts:
        return SetAction(Action::kListPorts, option);
      case Name::kJson:
        invocation_.json = true;
        return true;
      case Name::kQuiet:
        return SetVerbosity(Verbosity::kQuiet);
      case Name::kVerbose:
        invocation_.run.trace = true;
        return SetVerbosity(Verbosity::kTrace);
      case Name::kSettings:
        if (text.empty()) return Fail("--settings needs the settings file's name");
        invocation_.settings_file = text;
        return true;
      case Name::kPort:
        if (text.empty()) return Fail("--port needs the port, for example /dev/ttyUSB0");
        invocation_.run.port = text;
        return true;
      case Name::kBaud: {
        // The limit is the largest int32_t, so the cast below keeps the value.
        const auto rate = ParseRate(text, std::numeric_limits<int32_t>::max());
        if (!rate) return Fail(with + ": not a serial bit rate from 1 to 2147483647");
        invocation_.run.baud = static_cast<int32_t>(*rate);
        return true;
      }
      case Name::kCanBitRate: {
        const auto rate = ParseRate(text, kMaxCanBitRate);
        if (!rate) {
          return Fail(with + ": not a CAN bit rate from 1 to 1M (125k, 500k, 1M, 250000)");
        }
        invocation_.run.can_bit_rate = static_cast<uint32_t>(*rate);
        return true;
      }
      case Name::kOsc: {
        const auto hz = ParseRate(text, kMaxOscillatorHz);
        if (!hz) return Fail(with + ": not a frequency in Hz from 1 to 1G (20M, 16000000)");
        invocation_.run.oscillator_hz = *hz;
        return true;
      }
    }
    return false;
  }

 public:
  // --help and --version answer alone, whatever else the line asks.
  void Finish() {
    // A fault wins over help: --help --bogus is refused. It also keeps the first message from
    // being replaced by the --json one.
    if (!invocation_.error.empty()) return;
    if (help_) {
      invocation_.action = Action::kHelp;
    } else if (version_) {
      invocation_.action = Action::kVersion;
    } else if (invocation_.json && invocation_.action != Action::kDownload) {
      // Reached only without --help and --version, so --json beside either of them is accepted and
      // has no effect on their text.
      Fail("--json tells the result of a download; it does not go with " + action_option_);
    }
  }

 private:
  // Held by reference and filled in place, so the Invocation has to outlive the Reader.
  Invocation& invocation_;
  std::vector<Name> seen_;
  std::string action_option_;
  bool help_ = false;
  bool version_ = false;
};

}  // namespace

// Works in integers throughout, so no rounding can creep in. "83.3k" gives whole 83, fraction 3,
// scale 10 and unit 1000, hence 83000 + 3 * 1000 / 10 = 83300.
std::optional<uint64_t> ParseRate(const std::string& text, uint64_t max) {
  // Whole units and a fraction of at most six digits (a millionth of an M is 1).
  uint64_t whole = 0, fraction = 0, fraction_scale = 1;
  std::size_t i = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so whole never passes max or wraps. With max 1000000 and whole
    // 100000, a next digit 0 is taken (100000 is not above 100000) and a 1 is refused (it is above
    // 99999).
    if (whole > (max - digit) / 10) return std::nullopt;
    whole = whole * 10 + digit;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) {
      // A seventh fraction digit is refused even if it is 0. The bound keeps fraction * unit below
      // 10^12, well within 64 bits.
      if (fraction_scale == 1'000'000) return std::nullopt;
      fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
      fraction_scale *= 10;
    }
  }
  // Digits on one side of the point are enough: ".5k" is 500 and "5." is 5, but "." and "k" alone
  // are refused.
  if (!digits) return std::nullopt;
  uint64_t unit = 1;
  if (i < text.size() && (text[i] == 'k' || text[i] == 'K')) {
    unit = 1'000;
    ++i;
  } else if (i < text.size() && text[i] == 'M') {
    unit = 1'000'000;
    ++i;
  }
  // Refuses leftover text and results that are not whole. "1.0001k" has fraction 1 and scale
  // 10000, and 1 * 1000 leaves a remainder, while "0.5k" comes out even at 500.
  if (i != text.size() || (fraction * unit) % fraction_scale != 0) return std::nullopt;
  // Keeps whole * unit from overflowing. The fraction can still carry the sum past max, as "1.5M"
  // does with a max of 1000000, so the value is checked again below.
  if (whole > max / unit) return std::nullopt;
  const uint64_t value = whole * unit + fraction * unit / fraction_scale;
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

Invocation ParseCommandLine(int argc, const char* const* argv) {
  Invocation invocation;
  std::vector<std::string_view> words;
  bool any_option = false;
  // The whole line is looked at first, because one option anywhere changes how all of it is read.
  for (int i = 1; i < argc; ++i) any_option = any_option || LooksLikeOption(argv[i]);
  if (!any_option) {
    for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    invocation.hex_file = Joined(words);
    return invocation;
  }
  Reader reader(invocation);
  bool options_ended = false;
  for (int i = 1; i < argc;) {
    const std::string_view arg = argv[i];
    if (options_ended || !LooksLikeOption(arg)) {
      words.push_back(arg);
      ++i;
    } else if (arg == "--") {
      options_ended = true;
      ++i;
    } else {
      const int used = reader.Take(arg, i + 1 < argc ? argv[i + 1] : nullptr);
      // The Reader has recorded why, and the words gathered so far are dropped, since hex_file is
      // set only on a line without a fault.
      if (used == 0) break;
      i += used;
    }
  }
  reader.Finish();
  if (!invocation.error.empty()) {
    // A rig that asked for JSON gets its object even when the line is refused.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
      invocation.json = invocation.json || std::string_view(argv[i]) == "--json";
    }
    return invocation;
  }
  invocation.hex_file = Joined(words);
  return invocation;
}

}  // namespace tessel
