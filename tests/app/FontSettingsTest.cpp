// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's font settings for the screen (hinting, antialias, subpixel
// order) take no part in the files: the same export under configurations that
// differ only in them gives the same bytes. Only which face stands in for a
// name may depend on the machine (here DejaVu Sans for Verdana).
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "AppTestUtil.h"

namespace folha::test {
namespace {

// A fontconfig file: the machine's own configuration, then these settings
// forced on every face.
void WriteFontConfig(const QString& Path, const char* Settings) {
  const std::string Text =
      std::string(
          "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
          "  <include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>\n"
          "  <match target=\"font\">\n") +
      Settings + "  </match>\n</fontconfig>\n";
  ASSERT_TRUE(WriteFile(Path.toStdString(), Text));
}

TEST(FontSettings, ExportsAreTheSameBytesUnderAnyHintingAndAntialias) {
  const QString FakeTime = QStandardPaths::findExecutable(QStringLiteral("faketime"));
  ASSERT_FALSE(FakeTime.isEmpty()) << "faketime (scripts/packages.d/test-bench.txt)";
  // Descenders, accents and right-aligned costs of every width.
  std::vector<TProductRow> Rows;
  const char* Names[] = {"Feij\xC3\xA3o Carioca S\xC3\xA3o Jos\xC3\xA9 2kg",
                         "Soja em Gr\xC3\xA3os 800g",
                         "Arroz Agulhinha Tipo 1 5kg",
                         "Achocolatado em P\xC3\xB3 Bom Gosto 800g",
                         "Queijo Minas Frescal",
                         "\xC3\x81gua T\xC3\xB4nica Light 350ml"};
  for (int I = 0; I < 85; ++I) {
    char Code[16];
    std::snprintf(Code, sizeof Code, "789%010d", I * 7919);
    Rows.push_back(
        {Code, Names[I % std::size(Names)] + std::string(" ") + std::to_string(I), (I * 37 % 1000) * 1.25 + I / 7.0});
  }
  TInventoryDb Db(Rows);
  QTemporaryDir Tmp;
  ASSERT_TRUE(Tmp.isValid());
  const struct {
    const char* Name;
    const char* Settings;
  } Configs[] = {
      {"slight",
       "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
       "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>\n"
       "    <edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>\n"
       "    <edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>\n"},
      {"full",
       "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
       "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>\n"
       "    <edit name=\"autohint\" mode=\"assign\"><bool>true</bool></edit>\n"
       "    <edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit>\n"
       "    <edit name=\"rgba\" mode=\"assign\"><const>rgb</const></edit>\n"
       "    <edit name=\"lcdfilter\" mode=\"assign\"><const>lcddefault</const></edit>\n"},
  };
  std::map<std::string, std::string> First;  // extension -> the first configuration's bytes
  for (const auto& C : Configs) {
    SCOPED_TRACE(C.Name);
    const QString Conf = Tmp.filePath(QString::fromLatin1(C.Name) + QStringLiteral(".conf"));
    WriteFontConfig(Conf, C.Settings);
    TRunOptions O;
    O.Env.remove(QStringLiteral("DISPLAY"));
    O.Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    O.Env.insert(QStringLiteral("FONTCONFIG_FILE"), Conf);
    O.Env.insert(QStringLiteral("TMPDIR"), Tmp.path());
    O.Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Tmp.filePath(QStringLiteral("config")));
    // The pages and the PDF carry the time of the run: both runs at one time.
    O.Env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // libfaketime comes before the sanitizer's runtime in a sanitizer build.
    if (O.Env.contains(QStringLiteral("ASAN_OPTIONS")))
      O.Env.insert(QStringLiteral("ASAN_OPTIONS"),
                   O.Env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    // The settings reach the machine's fonts: the hinting style fontconfig gives.
    const TRunResult Style =
        RunProgram(QStringLiteral("fc-match"),
                   {QStringLiteral("-f"), QStringLiteral("%{hintstyle}"), QStringLiteral("Verdana")}, O);
    EXPECT_EQ(Style.Out, std::string(C.Name) == "slight" ? "1" : "3");
    for (const std::string Ext : {"pdf", "xls", "rpf"}) {
      const QString File = Tmp.filePath(QString::fromLatin1(C.Name) + QLatin1Char('.') + QString::fromStdString(Ext));
      const TRunResult R = RunProgram(
          FakeTime,
          {QStringLiteral("-f"), QStringLiteral("2026-12-31 23:58:00"), QStringLiteral(INVENTARIO),
           QStringLiteral("--aliases"), QString::fromStdString(Db.AliasFile), QStringLiteral("--export"), File},
          O);
      ASSERT_EQ(R.ExitCode, 0) << R.Err;
      const std::string Bytes = ReadFile(File);
      ASSERT_GT(Bytes.size(), 1000u) << Ext;
      if (!First.count(Ext))
        First[Ext] = Bytes;
      else
        EXPECT_TRUE(Bytes == First[Ext]) << "." << Ext << " differs from the first configuration's";
    }
  }
}

}  // namespace
}  // namespace folha::test
