// SPDX-License-Identifier: GPL-3.0-or-later
// Saves: the file in progress is private and short-named, a symbolic link as
// the target is followed, the folder is synced after the rename, and files a
// killed run left are removed by the next one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "PagesTestUtil.h"
#include "TestSupport.h"
#include "pages/RLError.h"
#include "pages/RLStream.h"
#include "pages/RLTempFiles.h"

namespace folha {
namespace {

using test::Listing;

std::string ReadAll(const std::string& Name) { return test::ReadFile(Name); }
void WriteAll(const std::string& Name, const std::string& Bytes) { test::WriteFile(Name, Bytes); }

void Save(const std::string& Target, const std::string& Bytes) {
  TRLAtomicFile F(Target);
  F.Stream().Write(Bytes.data(), Bytes.size());
  F.Commit();
}

unsigned ModeOf(const std::string& Name) {
  struct stat St {};
  return ::lstat(Name.c_str(), &St) == 0 ? St.st_mode & 07777 : 0xFFFFu;
}

class TUmask {
public:
  explicit TUmask(mode_t M) : FOld(::umask(M)) {}
  ~TUmask() { ::umask(FOld); }
private:
  mode_t FOld;
};

class FilesInProgress : public ::testing::TestWithParam<bool> {
protected:
  bool Named() const { return GetParam(); }
  test::TScopedEnv FMode{"FOLHA_NAMED_TEMP_FILES", test::NamedTempFiles(GetParam())};
  QTemporaryDir FDir;
  std::string Path(const std::string& Name) const { return FDir.path().toStdString() + "/" + Name; }
};

INSTANTIATE_TEST_SUITE_P(, FilesInProgress, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Named" : "Unnamed"; });

// Another user watching the folder must never be able to read a report in
// progress: the file is 0600 from its creation, whatever the umask, and gets
// its final mode only when complete.
TEST_P(FilesInProgress, PrivateUntilCommitted) {
  TUmask Open(0);
  for (const bool Earlier : {false, true}) {
    SCOPED_TRACE(Earlier ? "replacing a file" : "new file");
    const std::string Target = Path("r.rpf");
    ::unlink(Target.c_str());
    if (Earlier) {
      WriteAll(Target, "old");
      ASSERT_EQ(::chmod(Target.c_str(), 0604), 0);
    }
    TRLAtomicFile F(Target);
    struct stat St {};
    ASSERT_EQ(::fstat(F.Stream().Handle(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0600u);  // as created: nothing has changed it yet
    const auto Seen = Listing(FDir.path());
    if (Named()) {
      ASSERT_EQ(Seen.size(), Earlier ? 2u : 1u);
      EXPECT_EQ(F.TempName().rfind(".folha-", 0), 0u) << F.TempName();
      EXPECT_EQ(ModeOf(Path(F.TempName())), 0600u);
    } else {
      EXPECT_EQ(Seen.size(), Earlier ? 1u : 0u);  // unnamed: no entry at all
      EXPECT_TRUE(F.TempName().empty());
    }
    F.Stream().Write("new", 3);
    F.Commit();
    EXPECT_EQ(ReadAll(Target), "new");
    EXPECT_EQ(ModeOf(Target), Earlier ? 0604u : 0666u);  // the earlier file's, else 0666 less the umask
    EXPECT_EQ(Listing(FDir.path()), std::vector<std::string>{"r.rpf"});
  }
  TUmask Usual(027);
  ::unlink(Path("r.rpf").c_str());
  Save(Path("r.rpf"), "x");
  EXPECT_EQ(ModeOf(Path("r.rpf")), 0640u);
}

// Names up to the file system's 255 bytes save: the temporary name does not grow with the target's.
TEST_P(FilesInProgress, LongNamesSave) {
  for (const size_t Length : {240u, 250u, 255u}) {
    const std::string Name = std::string(Length - 4, 'n') + ".pdf";
    Save(Path(Name), "report " + std::to_string(Length));
    EXPECT_EQ(ReadAll(Path(Name)), "report " + std::to_string(Length));
    Save(Path(Name), "again");  // over the earlier file
    EXPECT_EQ(ReadAll(Path(Name)), "again");
  }
  EXPECT_EQ(Listing(FDir.path()).size(), 3u);
}

// Saving through a symbolic link writes the file it points to, and keeps the
// link, the earlier file's mode and (where the process may) its owner.
TEST_P(FilesInProgress, SymbolicLinkTargetIsWritten) {
  ASSERT_EQ(QDir(FDir.path()).mkpath(QStringLiteral("real")), true);
  const std::string Real = Path("real/r.rpf");
  WriteAll(Real, "old");
  ASSERT_EQ(::chmod(Real.c_str(), 0640), 0);
  const bool Root = ::geteuid() == 0;
  if (Root) {
    ASSERT_EQ(::chown(Real.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::symlink("real/r.rpf", Path("link.rpf").c_str()), 0);    // relative
  ASSERT_EQ(::symlink(Path("link.rpf").c_str(), Path("chain.rpf").c_str()), 0);  // a link to a link

  Save(Path("chain.rpf"), "new");
  EXPECT_EQ(ReadAll(Real), "new");
  struct stat St {};
  ASSERT_EQ(::lstat(Path("link.rpf").c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  ASSERT_EQ(::lstat(Path("chain.rpf").c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  ASSERT_EQ(::stat(Real.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0640u);
  if (Root) {
    EXPECT_EQ(St.st_uid, 65534u);
    EXPECT_EQ(St.st_gid, 65534u);
  }
  EXPECT_EQ(Listing(QString::fromStdString(Path("real"))), std::vector<std::string>{"r.rpf"});

  // A dangling link makes the file it names; a loop is an error that names the target.
  ASSERT_EQ(::symlink("real/new.rpf", Path("dangling.rpf").c_str()), 0);
  Save(Path("dangling.rpf"), "made");
  EXPECT_EQ(ReadAll(Path("real/new.rpf")), "made");
  ASSERT_EQ(::symlink("loop.rpf", Path("loop.rpf").c_str()), 0);
  try {
    Save(Path("loop.rpf"), "x");
    ADD_FAILURE() << "no error";
  } catch (const ERLError& E) {
    EXPECT_NE(std::string(E.what()).find("loop.rpf\": Too many levels of symbolic links"), std::string::npos) << E.what();
  }
}

// A link planted by another user in a shared sticky folder (such as /tmp) is
// not followed, whichever component of the path it is: it could point at any
// folder or file this user may write. The user's own link there is followed.
TEST_P(FilesInProgress, ForeignLinkInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user (run as root)";
  ASSERT_EQ(::chmod(FDir.path().toLocal8Bit().constData(), 01777), 0);
  QTemporaryDir Elsewhere;  // a folder of this user's alone
  ASSERT_EQ(::chmod(Elsewhere.path().toLocal8Bit().constData(), 0700), 0);
  const std::string Private = Elsewhere.path().toStdString(), Victim = Private + "/precious";
  struct TCase {
    const char* Name;
    std::string Link, LinkTarget, Saved;
    bool ThroughOwnLink = false;  // Saved starts with "mine", the user's own link to the planted one
  };
  const TCase Cases[] = {
      {"the file", Path("r.rpf"), Victim, Path("r.rpf")},
      {"a folder", Path("sub"), Private, Path("sub/precious")},
      {"a folder reached through a link", Path("sub"), Private, Path("mine/precious"), true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteAll(Victim, "keep");
    if (C.ThroughOwnLink) {
      ASSERT_EQ(::symlink("sub", Path("mine").c_str()), 0);
    }
    ASSERT_EQ(::symlink(C.LinkTarget.c_str(), C.Link.c_str()), 0);
    ASSERT_EQ(::lchown(C.Link.c_str(), 65534, 65534), 0);
    try {
      Save(C.Saved, "x");
      ADD_FAILURE() << "no error";
    } catch (const ERLError& E) {
      EXPECT_NE(std::string(E.what()).find("symbolic link of another user"), std::string::npos) << E.what();
    }
    EXPECT_EQ(ReadAll(Victim), "keep");
    EXPECT_EQ(Listing(QString::fromStdString(Private)), std::vector<std::string>{"precious"});
    ASSERT_EQ(::lchown(C.Link.c_str(), 0, 0), 0);
    Save(C.Saved, "mine");
    EXPECT_EQ(ReadAll(Victim), "mine");
    ASSERT_EQ(::unlink(C.Link.c_str()), 0);
    if (C.ThroughOwnLink) {
      ASSERT_EQ(::unlink(Path("mine").c_str()), 0);
    }
  }
}

// Without CAP_DAC_READ_SEARCH the unnamed file is linked through /proc/self/fd.
TEST_P(FilesInProgress, SavesWithoutPrivileges) {
  // Unprivileged, every other test here takes that path already.
  if (::geteuid() != 0) GTEST_SKIP() << "runs unprivileged already";
  ASSERT_EQ(::chmod(FDir.path().toLocal8Bit().constData(), 0777), 0);
  const pid_t Child = ::fork();
  if (Child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    try {
      Save(Path("r.rpf"), "new");
      Save(Path("r.rpf"), "again");
    } catch (const ERLError& E) {
      std::fprintf(stderr, "%s\n", E.what());
      ::_exit(1);
    }
    ::_exit(0);
  }
  int Status = -1;
  ::waitpid(Child, &Status, 0);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_EQ(ReadAll(Path("r.rpf")), "again");
  struct stat St {};
  ASSERT_EQ(::stat(Path("r.rpf").c_str(), &St), 0);
  EXPECT_EQ(St.st_uid, 65534u);
  EXPECT_EQ(Listing(FDir.path()), std::vector<std::string>{"r.rpf"});
}

// A device or a pipe of the target's name is not replaced by the report.
TEST_P(FilesInProgress, NonRegularTargetIsRefused) {
  ASSERT_EQ(::mkfifo(Path("pipe.rpf").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("dir.rpf").c_str(), 0700), 0);
  for (const char* Name : {"pipe.rpf", "dir.rpf"}) {
    SCOPED_TRACE(Name);
    try {
      Save(Path(Name), "x");
      ADD_FAILURE() << "no error";
    } catch (const ERLError& E) {
      EXPECT_NE(std::string(E.what()).find(Path(Name)), std::string::npos) << E.what();
    }
  }
  struct stat St {};
  ASSERT_EQ(::lstat(Path("pipe.rpf").c_str(), &St), 0);
  EXPECT_TRUE(S_ISFIFO(St.st_mode));
  EXPECT_EQ(Listing(FDir.path()), (std::vector<std::string>{"dir.rpf", "pipe.rpf"}));
}

// Named files of our naming whose owner has gone are removed by the next save
// into their folder; everything else stays.
TEST_P(FilesInProgress, StaleFilesOfGoneRunsAreRemoved) {
  const pid_t Gone = ::fork();
  if (Gone == 0) ::_exit(0);
  ::waitpid(Gone, nullptr, 0);
  const std::string G = std::to_string(Gone);
  WriteAll(Path(".folha-" + G + "-abc123.part"), "stale");      // removed
  WriteAll(Path(".folha-" + G + "-locked.part"), "in use");      // its lock is held: an owner elsewhere (NFS)
  WriteAll(Path(".folha-1-abc123.part"), "pid 1 lives");
  WriteAll(Path(".folha-" + G + ".part"), "not our naming");
  WriteAll(Path(".folha-" + G + "-ABC.part"), "not our naming");
  WriteAll(Path("report.rpf.part"), "not ours");
  ASSERT_EQ(::mkdir(Path(".folha-" + G + "-dir.part").c_str(), 0700), 0);
  const int Held = ::open(Path(".folha-" + G + "-locked.part").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(::flock(Held, LOCK_EX), 0);
  std::vector<std::string> Kept = Listing(FDir.path());
  Kept.erase(std::find(Kept.begin(), Kept.end(), ".folha-" + G + "-abc123.part"));
  if (::geteuid() == 0) {
    WriteAll(Path(".folha-" + G + "-other.part"), "another user's");
    ASSERT_EQ(::chown(Path(".folha-" + G + "-other.part").c_str(), 65534, 65534), 0);
    Kept.insert(Kept.begin(), ".folha-" + G + "-other.part");
  }
  Kept.push_back("r.rpf");
  std::sort(Kept.begin(), Kept.end());

  Save(Path("r.rpf"), "x");
  auto Seen = Listing(FDir.path());
  std::sort(Seen.begin(), Seen.end());
  EXPECT_EQ(Seen, Kept);
  ::close(Held);
}

// The folder is synced after the file got its name, else a power cut after a
// reported success can bring the earlier file back. Seen in the system calls.
TEST_P(FilesInProgress, FolderSyncedAfterRename) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  for (const bool Earlier : {false, true}) {
    SCOPED_TRACE(Earlier ? "replacing a file" : "new file");
    const std::string Target = Path("r.rpf");
    if (Earlier) WriteAll(Target, "old"); else ::unlink(Target.c_str());
    const std::string Log = Path("trace.log");
    const std::string Command = "/usr/bin/strace -f -qq -y -o '" + Log +
                                "' -e trace=fsync,fdatasync,rename,renameat,renameat2,linkat /proc/" +
                                std::to_string(::getpid()) + "/exe --child-save-ok '" + Target + "' >/dev/null";
    ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
    EXPECT_EQ(ReadAll(Target).rfind("RLGraphicStorage3", 0), 0u);  // the new report, not the earlier bytes
    std::istringstream Lines(ReadAll(Log));
    std::string Line;
    bool Placed = false, SyncedAfter = false;
    const std::string Folder = "<" + FDir.path().toStdString() + ">)";
    while (std::getline(Lines, Line)) {
      if ((Line.find("rename") != std::string::npos || Line.find("linkat(") != std::string::npos) &&
          Line.find("\"r.rpf\"") != std::string::npos && Line.find("= 0") != std::string::npos)
        Placed = true;
      else if (Placed && Line.find("fsync(") != std::string::npos && Line.find(Folder) != std::string::npos)
        SyncedAfter = true;
    }
    EXPECT_TRUE(Placed) << ReadAll(Log);
    EXPECT_TRUE(SyncedAfter) << ReadAll(Log);
    ::unlink(Log.c_str());
  }
}

}  // namespace
}  // namespace folha
