#include "tests/kernel/guest_machine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/testing_env.h"
#include "tests/support/child_process.h"

namespace kernel_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQemu = "qemu-system-x86_64";

std::optional<fs::path> OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct Kernel {
  fs::path image;  // vmlinux, or vmlinuz where it could not be unpacked
  fs::path initrd;
};

std::optional<Kernel> CachedKernel() {
  const char* folder = std::getenv("TESSEL_GUEST_KERNEL");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  const fs::path current = fs::path(folder) / "current";
  Kernel kernel{current / "vmlinux", current / "initrd.gz"};
  if (!fs::exists(kernel.image)) kernel.image = current / "vmlinuz";
  if (!fs::exists(kernel.image) || !fs::exists(kernel.initrd)) return std::nullopt;
  return kernel;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A word for sh, quoted so that nothing in it is expanded.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The shared folder's own path and the host's folders to keep, for the guest's init to read.
void WritePaths(const fs::path& folder, const GuestOptions& options) {
  std::ofstream(folder / "guest_dir") << folder.string();
  std::ofstream keep(folder / "keep");
  for (const std::string& host_folder : options.host_folders) {
    keep << fs::absolute(host_folder).lexically_normal().string() << '\n';
  }
}

void WriteCommand(const fs::path& file, const GuestOptions& options) {
  std::ofstream out(file);
  out << "cd /tmp && exec env -i";
  for (const auto& [name, value] : options.environment) out << ' ' << Quoted(name + "=" + value);
  for (const std::string& arg : options.argv) out << ' ' << Quoted(arg);
  out << '\n';
}

}  // namespace

std::optional<std::string> GuestUnavailable() {
  if (!OnPath(kQemu)) return std::string(kQemu) + " is not installed (qemu-system-x86)";
  if (CachedKernel()) return std::nullopt;
  const char* folder = std::getenv("TESSEL_GUEST_KERNEL");
  if (folder == nullptr || *folder == '\0') return "TESSEL_GUEST_KERNEL names no kernel folder";
  std::string why = ReadFile(fs::path(folder) / "unavailable");
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return "no guest kernel in " + std::string(folder) + " (tests/kernel/fetch-kernel caches it" +
         (why.empty() ? ")" : "; it said: " + why + ")");
}

GuestResult RunInGuest(const GuestOptions& options) {
  GuestResult result;
  const std::optional<Kernel> kernel = CachedKernel();
  const std::optional<fs::path> qemu = OnPath(kQemu);
  if (!kernel || !qemu) {
    result.console = GuestUnavailable().value_or("");
    return result;
  }
  automation::TempFolder shared;
  const fs::path folder = fs::absolute(shared.path());
  WritePaths(folder, options);
  WriteCommand(folder / "command", options);
  const fs::path console = folder / "console";
  std::string command_line = "console=ttyS0 quiet panic=-1";
  for (const std::string& argument : options.kernel_arguments) command_line += " " + argument;

  std::vector<std::string> argv = {
      qemu->string(),
      "-accel",
      "tcg",
      "-cpu",
      "max",
      "-m",
      "768",
      "-smp",
      "1",
      "-nodefaults",
      "-no-user-config",
      "-display",
      "none",
      "-no-reboot",
      "-kernel",
      kernel->image.string(),
      "-initrd",
      kernel->initrd.string(),
      "-append",
      command_line,
      "-serial",
      "file:" + console.string(),
      "-virtfs",
      "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap",
      "-virtfs",
      "local,path=" + folder.string() + ",mount_tag=share,security_model=none"};
  if (!options.serial_line.empty()) {
    argv.insert(argv.end(), {"-chardev", "serial,id=line,path=" + options.serial_line, "-serial",
                             "chardev:line"});
  }
  const auto start = std::chrono::steady_clock::now();
  test_support::ChildOptions qemu_options;
  qemu_options.argv = argv;
  test_support::ChildProcess qemu_process(qemu_options);
  const int qemu_status =
      qemu_process.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(options.bound));
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);

  result.console = ReadFile(console);
  if (qemu_status != 0) {
    result.console += "\n[" + std::string(kQemu) +
                      (qemu_process.timed_out() ? " killed at the bound" : " failed") + "] " +
                      qemu_process.errors();
  }
  const std::string status = ReadFile(folder / "status");
  if (!status.empty()) result.status = std::atoi(status.c_str());
  return result;
}

}  // namespace kernel_test
