// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <cstdio>
#include <fstream>
#include <csignal>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace folha::test {

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

std::string ReadFile(const QString& Path) { return ReadFile(QFile::encodeName(Path).toStdString()); }

bool WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Bytes;
  // Closing flushes what is still buffered, so a write that fails only now (a full disk, say)
  // still shows in the result.
  Out.close();
  return bool(Out);
}

TRunResult RunProgram(const QString& Program, const QStringList& Args, const TRunOptions& Options) {
  QProcess P;
  P.setProcessEnvironment(Options.Env);
  if (!Options.Dir.isEmpty()) P.setWorkingDirectory(Options.Dir);
  if (Options.MergeStderr) P.setProcessChannelMode(QProcess::MergedChannels);
  P.start(Program, Args);
  TRunResult R;
  if (!P.waitForStarted(10000)) return R;
  if (!P.waitForFinished(Options.TimeoutMs)) {
    P.kill();
    // Reaps the killed child and gathers what it had already written; ExitCode stays -1.
    P.waitForFinished();
  } else if (P.exitStatus() == QProcess::NormalExit) {
    R.ExitCode = P.exitCode();
  }
  R.Out = P.readAllStandardOutput().toStdString();
  R.Err = P.readAllStandardError().toStdString();
  return R;
}

TFileSizeLimit::TFileSizeLimit(long long Bytes) {
  rlimit Old{};
  if (getrlimit(RLIMIT_FSIZE, &Old) != 0) return;
  FOldCur = static_cast<long long>(Old.rlim_cur);
  FOldMax = static_cast<long long>(Old.rlim_max);
  // Ignored before the limit drops: the signal's default action would end the process, where an
  // ignored one lets the write fail with EFBIG.
  FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Old;
  // Only the soft limit moves. An unprivileged process could not raise a lowered hard limit again,
  // and the destructor has to.
  Small.rlim_cur = static_cast<rlim_t>(Bytes);
  FOk = setrlimit(RLIMIT_FSIZE, &Small) == 0;
}

TFileSizeLimit::~TFileSizeLimit() {
  if (FOk) {
    rlimit Old{static_cast<rlim_t>(FOldCur), static_cast<rlim_t>(FOldMax)};
    setrlimit(RLIMIT_FSIZE, &Old);
  }
  if (FOldHandler != SIG_ERR) std::signal(SIGXFSZ, FOldHandler);
}

TStderrCapture::TStderrCapture() {
  std::fflush(stderr);
  FILE* F = std::tmpfile();
  if (!F) return;
  // The duplicate keeps the unnamed file alive once fclose has closed F's own descriptor.
  FFile = dup(fileno(F));
  std::fclose(F);
  FSaved = dup(2);
  dup2(FFile, 2);
}

TStderrCapture::~TStderrCapture() {
  Restore();
  if (FFile >= 0) close(FFile);
}

std::string TStderrCapture::Text() {
  Restore();
  std::string Out;
  if (FFile < 0) return Out;
  // Descriptor 2 and FFile share one file offset, left at the end by the writes, so reading starts
  // with a rewind.
  lseek(FFile, 0, SEEK_SET);
  char Buf[4096];
  for (ssize_t N; (N = read(FFile, Buf, sizeof Buf)) > 0;) Out.append(Buf, size_t(N));
  return Out;
}

void TStderrCapture::Restore() {
  // Nothing captured, or already restored: the destructor after Text(), or a second Text(), passes
  // through here harmlessly.
  if (FSaved < 0) return;
  // Flushed while descriptor 2 is still the file, or buffered text would reach the real standard
  // error.
  std::fflush(stderr);
  dup2(FSaved, 2);
  close(FSaved);
  FSaved = -1;
}

}  // namespace folha::test
