#pragma once
// A PostgreSQL server for one test process (pg_fixture.sh beside this header):
//
//   folha::test::TPgServer Pg;
//   std::string Error;
//   if (!Pg.Start(Error)) FAIL() << Error;
//   ... connect with host=Pg.SocketDir() port=Pg.Port() user=postgres ...
//
// The destructor stops it; if the process dies first, the fixture's watcher does.
// Usable from any test folder: include "tests/db/PgServer.h".
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace folha::test {

class TPgServer {
public:
  TPgServer() = default;
  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;
  ~TPgServer() { Stop(); }

  // Starts the server in a fresh directory under /tmp (short, for the socket path).
  bool Start(std::string& Error) {
    char Dir[] = "/tmp/folha-pg-XXXXXX";
    if (!mkdtemp(Dir)) {
      Error = "mkdtemp failed";
      return false;
    }
    FDir = Dir;
    const std::string Cmd = "'" + Script() + "' start '" + FDir + "' " + std::to_string(getpid()) + " 2>&1";
    FILE* P = popen(Cmd.c_str(), "r");
    if (!P) {
      Error = "cannot run " + Script();
      return false;
    }
    std::string Out;
    char Buf[512];
    while (size_t N = fread(Buf, 1, sizeof Buf, P)) Out.append(Buf, N);
    const int Status = pclose(P);
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
    const size_t LastLine = Out.find_last_of('\n');
    FPort = LastLine == std::string::npos ? Out : Out.substr(LastLine + 1);
    if (Status != 0 || FPort.empty() || FPort.find_first_not_of("0123456789") != std::string::npos) {
      Error = "PostgreSQL did not start: " + Out;
      Stop();
      return false;
    }
    return true;
  }

  void Stop() {
    if (FDir.empty()) return;
    const std::string Cmd = "'" + Script() + "' stop '" + FDir + "' >/dev/null 2>&1";
    if (std::system(Cmd.c_str()) != 0) std::fprintf(stderr, "pg_fixture.sh stop %s failed\n", FDir.c_str());
    rmdir(FDir.c_str());  // when the server never came up the script left it empty
    FDir.clear();
    FPort.clear();
  }

  const std::string& SocketDir() const { return FDir; }
  const std::string& Port() const { return FPort; }

private:
  static std::string Script() {
    std::string Here = __FILE__;
    return Here.substr(0, Here.find_last_of('/') + 1) + "pg_fixture.sh";
  }
  std::string FDir;
  std::string FPort;
};

}  // namespace folha::test
