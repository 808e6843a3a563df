// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running the real readers of our workbooks: xlrd (through /usr/bin/python3) and
// LibreOffice headless.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <string>

#include "TestSupport.h"

namespace folha::xlstest {

using TRun = test::TRunResult;

// Offscreen, in Dir (when given), with its "tmp" subdirectory as TMPDIR when that exists.
inline TRun RunProgram(const QString& Program, const QStringList& Args, int TimeoutMs = 300000,
                       const QString& Dir = {}) {
  test::TRunOptions O;
  O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (!Dir.isEmpty() && QFileInfo(Dir + QStringLiteral("/tmp")).isDir())
    O.Env.insert(QStringLiteral("TMPDIR"), Dir + QStringLiteral("/tmp"));
  O.Dir = Dir;
  O.TimeoutMs = TimeoutMs;
  return test::RunProgram(Program, Args, O);
}

// What xlrd reads: {"user", "sheets": [{"name", "cells": [[row, col, value]], "merged": [[r0, r1, c0, c1]]}]}
inline QJsonObject ReadWithXlrd(const std::string& File, std::string* Error) {
  const TRun R = RunProgram(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(FOLHA_XLS_READ_SCRIPT), QString::fromStdString(File)});
  if (R.ExitCode != 0) {
    *Error = "xlrd failed: " + R.Err;
    return {};
  }
  return QJsonDocument::fromJson(QByteArray::fromStdString(R.Out)).object();
}

// The first sheet as UTF-8 CSV; a private LibreOffice profile per call.
inline std::string ConvertWithLibreOffice(const QString& File, const QString& OutDir, std::string* Error) {
  const QString Profile = OutDir + QStringLiteral("/lo-profile");
  const TRun R = RunProgram(QStringLiteral("libreoffice"),
                     {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + Profile,
                      QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                      QStringLiteral("--outdir"), OutDir, File},
                     600000);
  QFile Csv(OutDir + QLatin1Char('/') + QFileInfo(File).completeBaseName() + QStringLiteral(".csv"));
  if (R.ExitCode != 0 || !Csv.open(QIODevice::ReadOnly)) {
    *Error = "LibreOffice failed (" + std::to_string(R.ExitCode) + "): " + R.Out + R.Err;
    return {};
  }
  return Csv.readAll().toStdString();
}

}  // namespace folha::xlstest
