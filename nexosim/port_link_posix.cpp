#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nexosim/port_link.h"

namespace nexosim {
namespace {

bool PointsTo(const std::string& link, const std::string& target) {
  char buffer[4096];
  ssize_t size = readlink(link.c_str(), buffer, sizeof buffer);
  return size >= 0 && std::string(buffer, static_cast<size_t>(size)) == target;
}

}  // namespace

std::unique_ptr<PortLink> PortLink::Create(const std::string& target, const std::string& link,
                                           std::string* error) {
  struct stat existing;
  if (lstat(link.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      *error = link + ": exists and is not a symbolic link";
      return nullptr;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    *error = link + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PortLink>(new PortLink(target, link));
}

PortLink::~PortLink() {
  if (PointsTo(link_, target_)) unlink(link_.c_str());
}

}  // namespace nexosim
