// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The failure types of the pack: the message is what the user sees.
#include <stdexcept>
#include <string>

namespace folha {

class ERLError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The message of every read that meets damaged or truncated data.
inline constexpr char kRLFileCorrupted[] = "File is corrupted!";

// A fault of the program itself (a promise broken inside it), never the user's
// input or data: shown as an internal error to be reported, and a batch run ends
// with its own exit status. The detail is for the developer who reads the report.
class ERLInternalError : public ERLError {
public:
  explicit ERLInternalError(const std::string& Detail);
  // Another run's internal error carried on with its message as it was shown.
  struct TShown {};
  ERLInternalError(TShown, const std::string& Message) : ERLError(Message) {}
};

// Silent abort (the user or the application ended a run); never shown.
class ERLAbort : public ERLError {
public:
  ERLAbort() : ERLError("Operation aborted") {}
};

}  // namespace folha
