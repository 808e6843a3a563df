// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a database server answers at all, asked before a driver that has no
// connect timeout of its own (Qt's Firebird driver) waits for the system's.
// Internal to db/.
#include <string>

namespace folha {

// Returns when a TCP connection to Host:Port is made within Seconds; throws
// ERLError naming the host and port when it is refused, fails or times out.
void CheckServerAnswers(const std::string& Host, int Port, int Seconds);

}  // namespace folha
