#pragma once
// The project's one exception type: every error the units raise carries a message.
#include <stdexcept>
#include <string>

class ELVException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
