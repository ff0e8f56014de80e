// child_process.h: test helper: a program run as a child, its output read with bounded waits.
//
// The program is started directly (never through a shell) with its standard output and error
// on pipes, or all three standard streams on a new pseudo-terminal that becomes its
// controlling terminal. It starts with the default action for the signals that end a program,
// whatever this process ignores. Every wait has a bound; a child still running when the object
// goes away is killed.
#ifndef TESTS_SUPPORT_CHILD_PROCESS_H_
#define TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ChildOptions {
  std::vector<std::string> argv;                                 // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> environment;  // added to this process's
  bool on_terminal = false;            // stdin, stdout and stderr on a pseudo-terminal
  std::string working_directory = {};  // empty: this process's
  std::string output_file = {};        // standard output into this file (also on a terminal)
  std::vector<int> closed = {};        // standard descriptors the child starts without
  std::vector<int> blocked = {};       // signals blocked as the child starts (they stay pending)
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads standard output (the terminal's output when on a terminal) until `done` says so of
  // all read so far, the output ends, or `bound` passes. Returns all output read so far.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done,
                        std::chrono::milliseconds bound);
  // Types bytes on the child's terminal.
  void Type(const std::string& bytes);
  // Stops reading standard output, as a reader that went away: the child's writes fail.
  void CloseOutput();
  // The same for standard error.
  void CloseErrors();
  // Closes the terminal's far end, as a terminal window closing does: the terminal hangs up.
  void HangUp();
  // Whether the child's terminal echoes what is typed (as a shell leaves it, not raw);
  // nullopt without a terminal.
  std::optional<bool> TerminalEchoes() const;
  void Signal(int signal_number);

  // Waits for the child to end, reading its output meanwhile; its exit status, or -1 when it
  // did not end by itself within `bound` (it is then killed) or did not exit normally.
  int Wait(std::chrono::milliseconds bound);
  // The same, but a child still running after `bound` is left running: nullopt then, and also
  // when it did not exit normally.
  std::optional<int> WaitForExit(std::chrono::milliseconds bound);

  // After Wait: whether the bound ran out, and the most anonymous resident memory (heap and
  // stacks) of the child's program in kilobytes, as seen while Wait polled it (every 20 ms).
  bool timed_out() const { return timed_out_; }
  // The signal that ended the child, 0 when it exited by itself or was killed by Wait.
  int end_signal() const { return end_signal_; }
  long peak_anon_kb() const { return peak_anon_kb_; }
  // The user plus system CPU time the child used, known once Wait has reaped it (0 before).
  std::chrono::microseconds cpu_time() const { return cpu_time_; }

  const std::string& output() const { return out_text_; }
  const std::string& errors() const { return err_text_; }

 private:
  // Reads whatever is ready on the output streams within `wait_ms`; false once both ended.
  bool Pump(int wait_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;       // pipe, or the terminal's master side
  int err_fd_ = -1;       // pipe; -1 on a terminal
  int terminal_fd_ = -1;  // the terminal's master side, kept after the output ended
  std::string out_text_;
  std::string err_text_;
  int status_ = -1;
  bool reaped_ = false;
  bool timed_out_ = false;
  int end_signal_ = 0;
  long peak_anon_kb_ = 0;
  std::chrono::microseconds cpu_time_{0};
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_CHILD_PROCESS_H_
