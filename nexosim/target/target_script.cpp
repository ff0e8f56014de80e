#include "nexosim/target/target_script.h"

namespace nexosim::target {

std::string FormatTargetScript(const TargetScript& script) {
  // A board runs on through its resets; gpsim would stop at each.
  std::string text = "p18f458.BreakOnReset = false\nfrequency 20000000\n";
  // Quoted: the build may lie on a path with blanks.
  text += "module library \"" + script.modules + "\"\n";
  // The registers gpsim lacks or keeps wrong through a reset, as the part has them.
  text += "module load part_registers part\n";
  text += "module load can_bench can\n";
  text += "can.options = \"" + script.can_options + "\"\n";
  if (script.peer_fd >= 0) text += "can.peer_fd = " + std::to_string(script.peer_fd) + "\n";
  text += "module load flash_dump flash\n";
  text += "flash.start = " + std::to_string(script.flash_from) + "\n";
  if (!script.flash_file.empty()) text += "flash.file = \"" + script.flash_file + "\"\n";
  return text;
}

}  // namespace nexosim::target
