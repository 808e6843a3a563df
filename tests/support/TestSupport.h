// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the test folders share: reading and writing whole files, running a
// program and collecting what it says, and capturing this process's standard
// error. Qt Core only, so every test program may link it.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <csignal>
#include <string>

namespace folha::test {

// The bytes of the file at Path; "" when it cannot be read.
std::string ReadFile(const std::string& Path);
std::string ReadFile(const QString& Path);
// Writes Bytes to Path, replacing what was there; false when it cannot.
bool WriteFile(const std::string& Path, const std::string& Bytes);

struct TRunOptions {
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  QString Dir;              // the working directory; empty: this process's
  int TimeoutMs = 120000;   // then the program is killed
  bool MergeStderr = false; // standard error into Out
};

struct TRunResult {
  int ExitCode = -1;  // -1: it did not start, was killed or crashed
  std::string Out, Err;
};

// Runs Program with Args and waits for it.
TRunResult RunProgram(const QString& Program, const QStringList& Args, const TRunOptions& Options = {});

// Writes of this process past Bytes fail, as on a full disk (SIGXFSZ is
// ignored), while the limit lives; Ok() is false when it could not be set.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(long long Bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  bool Ok() const { return FOk; }

private:
  bool FOk = false;
  long long FOldCur = 0, FOldMax = 0;
  void (*FOldHandler)(int) = SIG_ERR;  // SIG_ERR: not replaced
};

// This process's standard error goes to a temporary file while the capture
// lives, or until Text() restores it and returns what was written.
class TStderrCapture {
public:
  TStderrCapture();
  ~TStderrCapture();
  TStderrCapture(const TStderrCapture&) = delete;
  TStderrCapture& operator=(const TStderrCapture&) = delete;
  std::string Text();

private:
  void Restore();
  int FSaved = -1;  // the real standard error while captured
  int FFile = -1;   // the capture, an unnamed temporary file
};

}  // namespace folha::test
