// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLFirebird.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "db/RLIniFile.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

namespace {

// A value as a shell reads the simple forms: 'text' as it is, "text" with \"
// \\ \$ \` escaped, or bare up to white space.
std::string ShellValue(const std::string& Raw) {
  const std::string V = Trim(Raw);
  if (V.empty()) return {};
  std::string Out;
  if (V[0] == '\'') {
    const size_t End = V.find('\'', 1);
    return V.substr(1, End == std::string::npos ? std::string::npos : End - 1);
  }
  if (V[0] == '"') {
    for (size_t I = 1; I < V.size() && V[I] != '"'; ++I) {
      if (V[I] == '\\' && I + 1 < V.size() && std::string_view("\"\\$`").find(V[I + 1]) != std::string_view::npos)
        ++I;
      Out += V[I];
    }
    return Out;
  }
  return V.substr(0, V.find_first_of(" \t"));
}

}  // namespace

TFirebirdCredentials ReadFirebirdCredentials(const std::string& File) {
  TFirebirdCredentials C;
  if (File.empty()) {
    if (const char* User = std::getenv("ISC_USER")) C.User = User;
    if (const char* Password = std::getenv("ISC_PASSWORD")) C.Password = Password;
    return C;
  }
  // The checks and the read on one descriptor: the name cannot be pointed
  // elsewhere between them. Not through a link (whose target may be anyone's
  // to swap), and without waiting on a FIFO.
  const int Fd = ::open(File.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) {
    if (errno == ENOENT) throw ERLError(RLMsg(TRLMsg::FirebirdCredentialsMissing, File));
    if (errno == ELOOP) throw ERLError(RLMsg(TRLMsg::FirebirdCredentialsNotAFile, File));
    throw ERLError(RLMsg(TRLMsg::FirebirdCredentialsUnreadable, File));
  }
  std::string Text;
  struct stat St;
  const bool Stated = ::fstat(Fd, &St) == 0;
  bool Read = Stated && S_ISREG(St.st_mode) && St.st_uid == ::geteuid() && !(St.st_mode & (S_IRWXG | S_IRWXO));
  for (char Buf[4096]; Read;) {
    const ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N == 0) break;
    if (N < 0 && errno == EINTR) continue;
    if (N < 0)
      Read = false;
    else
      Text.append(Buf, size_t(N));
  }
  ::close(Fd);
  if (!Stated) throw ERLError(RLMsg(TRLMsg::FirebirdCredentialsUnreadable, File));
  if (!S_ISREG(St.st_mode)) throw ERLError(RLMsg(TRLMsg::FirebirdCredentialsNotAFile, File));
  // Its password is for this user alone: a file of another user's, or one
  // others may read or change, is not taken.
  if (St.st_uid != ::geteuid()) throw ERLError(RLMsg(TRLMsg::FirebirdCredentialsNotYours, File));
  if (St.st_mode & (S_IRWXG | S_IRWXO)) throw ERLError(RLMsg(TRLMsg::FirebirdCredentialsOpen, File));
  if (!Read) throw ERLError(RLMsg(TRLMsg::FirebirdCredentialsUnreadable, File));
  TIniLines Lines;
  Lines.Comments = "#";
  Lines.Entry = [&](std::string Name, const std::string* Value) {
    if (!Value) return;
    if (Name.rfind("export ", 0) == 0 || Name.rfind("export\t", 0) == 0) Name = Trim(Name.substr(7));
    if (Name == "ISC_USER")
      C.User = ShellValue(*Value);
    else if (Name == "ISC_PASSWORD")
      C.Password = ShellValue(*Value);
  };
  std::istringstream In(Text);
  ReadIniLines(In, Lines);
  return C;
}

}  // namespace folha
