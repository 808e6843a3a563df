#pragma once
// The one failure type of the pack: the message is what the user sees.
#include <stdexcept>
#include <string>

namespace folha {

class ERLError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The message of every read that meets damaged or truncated data.
inline constexpr char kRLFileCorrupted[] = "File is corrupted!";

// Silent abort (the user or the application ended a run); never shown.
class ERLAbort : public ERLError {
public:
  ERLAbort() : ERLError("Operation aborted") {}
};

}  // namespace folha
