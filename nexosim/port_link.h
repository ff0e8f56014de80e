// port_link.h: a symbolic link to the simulator's port, for a fixed name in settings.
//
// An existing symbolic link of that name (left by an earlier run) is replaced; any other file
// is left alone and the link is not made. The link is removed on destruction if it still
// points to the port.
#ifndef NEXOSIM_PORT_LINK_H_
#define NEXOSIM_PORT_LINK_H_

#include <memory>
#include <string>

namespace nexosim {

class PortLink {
 public:
  // nullptr with *error set on failure.
  static std::unique_ptr<PortLink> Create(const std::string& target, const std::string& link,
                                          std::string* error);
  ~PortLink();
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

 private:
  PortLink(std::string target, std::string link)
      : target_(std::move(target)), link_(std::move(link)) {}
  std::string target_;
  std::string link_;
};

}  // namespace nexosim

#endif  // NEXOSIM_PORT_LINK_H_
