#pragma once
// A socket operation of the TCP transport that failed; it never leaves the transport's module
// except from the construction of the listening socket.
#include <stdexcept>
#include <string>

namespace vx {

class VNetworkException : public std::runtime_error {
 public:
  VNetworkException(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  int getError() const { return error_; }

 private:
  int error_;
};

}  // namespace vx
