// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLReach.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

// Resolves the host and tries its addresses in turn with non-blocking connects under one shared
// deadline; the first that connects ends the search, otherwise the last failure picks the message.
void CheckServerAnswers(const std::string& Host, int Port, int Seconds) {
  addrinfo Hints{};
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* List = nullptr;
  const std::string Service = std::to_string(Port);
  if (const int E = getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &List); E != 0)
    throw ERLError(RLMsg(TRLMsg::ServerRefused, Host, Port, gai_strerror(E)));
  // Shared by the addresses, not renewed: with Seconds 5, a first one that fails after 3 leaves 2
  // for the next.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  int LastError = ETIMEDOUT;
  for (addrinfo* A = List; A; A = A->ai_next) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and poll bounds the wait.
    const int S = socket(A->ai_family, A->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, A->ai_protocol);
    if (S < 0) {
      LastError = errno;
      continue;
    }
    int Result = connect(S, A->ai_addr, A->ai_addrlen) == 0 ? 0 : errno;
    if (Result == EINPROGRESS) {
      pollfd P{S, POLLOUT, 0};
      const auto Left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
      const int Ready = Left.count() > 0 ? poll(&P, 1, int(Left.count())) : 0;
      // POLLOUT also comes when the connect failed; SO_ERROR tells which, 0 meaning connected.
      socklen_t Len = sizeof Result;
      if (Ready <= 0)
        Result = ETIMEDOUT;
      else if (getsockopt(S, SOL_SOCKET, SO_ERROR, &Result, &Len) != 0)
        Result = errno;
    }
    // Closed before Result is looked at, so success and failure both release the socket.
    close(S);
    if (Result == 0) {
      freeaddrinfo(List);
      return;
    }
    LastError = Result;
    if (std::chrono::steady_clock::now() >= Deadline) break;
  }
  freeaddrinfo(List);
  if (LastError == ETIMEDOUT) throw ERLError(RLMsg(TRLMsg::ServerUnreachable, Host, Port, Seconds));
  throw ERLError(RLMsg(TRLMsg::ServerRefused, Host, Port, std::strerror(LastError)));
}

}  // namespace folha
