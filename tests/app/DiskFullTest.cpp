// SPDX-License-Identifier: GPL-3.0-or-later
// Every writer on a full disk, through the real program: the target's folder
// full, or the temporary folder full. A failure is exit 2 with a message that
// names what is full (never a /proc name), the earlier file of the name stays
// as it was, and nothing is left in either folder. A writer that needs no
// temporary space succeeds with a complete file when only that folder is full.
//
// The full disk is a small tmpfs mounted for the test, which needs root: where
// it cannot be mounted the program exits 77, which the test command counts as
// skipped.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/RLCommandLine.h"
#include "tests/app/AppTestUtil.h"
#include "TestSupport.h"

namespace folha::test {
namespace {

// A tmpfs of Size mounted on a folder of its own; unmounted however the test ends.
class TSmallDisk {
public:
  explicit TSmallDisk(const char* Size) {
    if (!FDir.isValid()) return;
    FMounted = ::mount("tmpfs", FDir.path().toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       (std::string("size=") + Size + ",mode=0777").c_str()) == 0;
    if (!FMounted) FError = std::strerror(errno);
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(FDir.path().toLocal8Bit().constData(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return FMounted; }
  const std::string& Error() const { return FError; }
  QString Path() const { return FDir.path(); }

private:
  QTemporaryDir FDir{QDir::tempPath() + QStringLiteral("/disk-full-XXXXXX")};
  bool FMounted = false;
  std::string FError;
};

QStringList Entries(const QString& Dir) {
  return QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray ReadAll(const QString& File) {
  QFile F(File);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Whether File is a whole output of its kind: it ends as the format ends.
bool Complete(const QString& File, const QString& Ext, int Products) {
  const QByteArray B = ReadAll(File);
  if (Ext == QLatin1String("pdf")) return B.startsWith("%PDF-") && B.trimmed().endsWith("%%EOF");
  if (Ext == QLatin1String("xlsx")) return B.startsWith("PK") && B.right(22).startsWith("PK\x05\x06");
  if (Ext == QLatin1String("csv")) return B.count('\n') == Products + 1;
  if (Ext == QLatin1String("xls")) return B.startsWith("\xD0\xCF\x11\xE0") && B.size() % 512 == 0;
  return B.size() > 100000;  // rpf
}

constexpr int kProducts = 20000;  // every output of them is far larger than the disks below

struct TCase {
  const char* Ext;
  const char* Threads;  // --threads, or null for the default (pages written as they are made)
  int TempFullExit;     // with the temporary folder full: 2, or 0 where the writer needs none of it
};

class DiskFull : public ::testing::TestWithParam<TCase> {
protected:
  static void SetUpTestSuite() { Db = new TInventoryDb(NumberedProducts(kProducts)); }
  static void TearDownTestSuite() {
    delete Db;
    Db = nullptr;
  }
  TRunResult Export(const QString& Target, const QString& TempDir) {
    TRunOptions O;
    O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    O.Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    O.Env.insert(QStringLiteral("TMPDIR"), TempDir);
    O.Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Private.path());
    O.Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Private.path());
    O.Env.remove(QStringLiteral("DISPLAY"));
    QStringList Args{QStringLiteral("--aliases"), QString::fromStdString(Db->AliasFile), QStringLiteral("--export"), Target};
    if (GetParam().Threads) Args << QStringLiteral("--threads") << QString::fromLatin1(GetParam().Threads);
    return RunProgram(QStringLiteral(INVENTARIO), Args, O);
  }
  static void Earlier(const QString& File) {
    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("earlier");
  }
  static inline TInventoryDb* Db = nullptr;
  QTemporaryDir Private{QDir::tempPath() + QStringLiteral("/disk-full-private-XXXXXX")};
  QTemporaryDir Work{QDir::tempPath() + QStringLiteral("/disk-full-work-XXXXXX")};
};

TEST_P(DiskFull, TargetFolderFull) {
  const TCase& C = GetParam();
  TSmallDisk Disk("256k");
  ASSERT_TRUE(Disk.Mounted()) << Disk.Error();
  const QString Target = Disk.Path() + QStringLiteral("/saida.") + QLatin1String(C.Ext);
  Earlier(Target);
  const TRunResult R = Export(Target, Work.path());
  EXPECT_EQ(R.ExitCode, ExitError) << R.Err;
  EXPECT_NE(R.Err.find("No space left on device"), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find(Target.toStdString()), std::string::npos) << R.Err;  // the file the user chose
  EXPECT_EQ(R.Err.find("/proc/"), std::string::npos) << R.Err;
  EXPECT_EQ(ReadAll(Target), QByteArray("earlier"));
  EXPECT_EQ(Entries(Disk.Path()), QStringList{QStringLiteral("saida.") + QLatin1String(C.Ext)});
  EXPECT_EQ(Entries(Work.path()), QStringList());
}

TEST_P(DiskFull, TemporaryFolderFull) {
  const TCase& C = GetParam();
  TSmallDisk Disk("256k");
  ASSERT_TRUE(Disk.Mounted()) << Disk.Error();
  const QString Target = Work.path() + QStringLiteral("/saida.") + QLatin1String(C.Ext);
  Earlier(Target);
  const TRunResult R = Export(Target, Disk.Path());
  EXPECT_EQ(R.ExitCode, C.TempFullExit) << R.Err;
  if (C.TempFullExit == ExitError) {
    EXPECT_EQ(ReadAll(Target), QByteArray("earlier"));
    // The folder that is full, by its name.
    EXPECT_NE(R.Err.find(Disk.Path().toStdString()), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find("/proc/"), std::string::npos) << R.Err;
  } else {
    EXPECT_TRUE(Complete(Target, QLatin1String(C.Ext), kProducts)) << R.Err;
  }
  EXPECT_EQ(Entries(Disk.Path()), QStringList());
  EXPECT_EQ(Entries(Work.path()), QStringList{QStringLiteral("saida.") + QLatin1String(C.Ext)});
}

// Serial (--threads 0): every page goes through the temporary page file first.
// Pipelined (the default): pages go straight to the writer, which spools only
// where its format needs it (the .xls sheets); the data workbook's library
// spools its rows, the CSV needs nothing.
INSTANTIATE_TEST_SUITE_P(Writers, DiskFull,
                         ::testing::Values(TCase{"pdf", "0", 2}, TCase{"pdf", nullptr, 0}, TCase{"xls", "0", 2},
                                           TCase{"xls", nullptr, 2}, TCase{"rpf", "0", 2}, TCase{"rpf", nullptr, 0},
                                           TCase{"xlsx", nullptr, 2}, TCase{"csv", nullptr, 0}),
                         [](const ::testing::TestParamInfo<TCase>& I) {
                           return std::string(I.param.Ext) + (I.param.Threads ? "_serial" : "_pipelined");
                         });

}  // namespace
}  // namespace folha::test

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Only where a small disk can be mounted; otherwise the test is skipped, not passed.
  {
    folha::test::TSmallDisk Probe("64k");
    if (!Probe.Mounted()) {
      std::printf("SKIPPED: cannot mount a small tmpfs here (needs root): %s\n", Probe.Error().c_str());
      return 77;
    }
  }
  return RUN_ALL_TESTS();
}
