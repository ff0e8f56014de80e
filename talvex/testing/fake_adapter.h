// fake_adapter.h: a CAN adapter at the far end of an AdapterLine, for the tests of the mapping.
#ifndef TALVEX_TESTING_FAKE_ADAPTER_H_
#define TALVEX_TESTING_FAKE_ADAPTER_H_

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "talvex/adapter_line.h"

namespace talvex::testing {

// Records each command and answers it as told.
class FakeAdapter final : public AdapterLine {
 public:
  // This adapter's end of a line, for an owner that lets go of its line (a link on Close) while
  // the test still looks at what the adapter was sent.
  std::unique_ptr<AdapterLine> Line() { return std::make_unique<LineTo>(*this); }

  serial::IoStatus Write(std::string_view bytes, int) override {
    if (lost) return serial::IoStatus::kLost;
    ++writes;
    for (size_t end; (end = bytes.find('\r')) != std::string_view::npos;
         bytes.remove_prefix(end + 1)) {
      const std::string command(bytes.substr(0, end));
      commands.push_back(command);
      output += Answer(command);
    }
    return serial::IoStatus::kOk;
  }
  serial::IoStatus Read(std::string& out, std::chrono::microseconds timeout) override {
    if (!output.empty() && (timeout.count() > 0 || !answers_only_to_waits)) {
      out += std::exchange(output, {});
      return serial::IoStatus::kOk;
    }
    return lost ? serial::IoStatus::kLost : serial::IoStatus::kTimeout;
  }
  void Interrupt() override { lost = true; }

  // Answers to frame commands: the queue first, then `frame_answer` ("" answers nothing).
  std::deque<std::string> frame_answers;
  std::string frame_answer = "z\r";
  std::string command_answer = "\r";
  // Sent right behind the answer to O, as frames on the bus the moment the channel opened reach
  // a host that reads late: in the same read as that answer.
  std::string after_open;
  bool lost = false;
  // Holds its output back from reads that do not wait, as a line where answers take time.
  bool answers_only_to_waits = false;
  std::vector<std::string> commands;  // without their CR
  int writes = 0;                     // the commands came in this many writes
  std::string output;                 // sent by the adapter, not read yet

 private:
  class LineTo final : public AdapterLine {
   public:
    explicit LineTo(FakeAdapter& adapter) : adapter_(adapter) {}
    serial::IoStatus Write(std::string_view bytes, int timeout_ms) override {
      return adapter_.Write(bytes, timeout_ms);
    }
    serial::IoStatus Read(std::string& out, std::chrono::microseconds timeout) override {
      return adapter_.Read(out, timeout);
    }
    void Interrupt() override { adapter_.Interrupt(); }

   private:
    FakeAdapter& adapter_;
  };

  std::string Answer(const std::string& command) {
    if (command == "O") return command_answer + std::exchange(after_open, {});
    if (command.empty() || std::string_view("tTrR").find(command[0]) == std::string_view::npos) {
      return command_answer;
    }
    if (frame_answers.empty()) return frame_answer;
    std::string answer = frame_answers.front();
    frame_answers.pop_front();
    return answer;
  }
};

}  // namespace talvex::testing

#endif  // TALVEX_TESTING_FAKE_ADAPTER_H_
