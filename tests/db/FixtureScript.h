// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs one of the server fixtures beside this header (mariadb_fixture.sh,
// firebird_fixture.sh): its exit status, with its output (both streams) in Out.
#include <cstdio>
#include <string>

namespace folha::test {

// Env: variable assignments for the script ("NAME=value ").
inline int RunFixtureScript(const char* Script, const std::string& Args, std::string& Out,
                            const std::string& Env = "") {
  const std::string Here = __FILE__;
  const std::string Path = Here.substr(0, Here.find_last_of('/') + 1) + Script;
  FILE* P = popen((Env + "'" + Path + "' " + Args + " 2>&1").c_str(), "r");
  if (!P) return -1;
  char Buf[512];
  while (size_t N = fread(Buf, 1, sizeof Buf, P)) Out.append(Buf, N);
  return pclose(P);
}

}  // namespace folha::test
