// SPDX-License-Identifier: GPL-3.0-or-later
// folha_paradox_table: writes DIR/acadprod.DB with N products (Windows-1252 texts)
// and an alias file naming DIR, for bench/paradox_stream.sh.
//
//   folha_paradox_table --rows N --aliases INI DIR
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <fstream>
#include <string>

#include "ParadoxTable.h"

using namespace folha::test;

int main(int argc, char** argv) {
  long Rows = 1000;
  std::string Aliases, Dir;
  for (int I = 1; I < argc; ++I) {
    std::string A = argv[I];
    if (A == "--rows" && I + 1 < argc) Rows = std::atol(argv[++I]);
    else if (A == "--aliases" && I + 1 < argc) Aliases = argv[++I];
    else Dir = A;
  }
  if (Dir.empty() || Aliases.empty() || Rows < 0) {
    std::fprintf(stderr, "usage: folha_paradox_table --rows N --aliases INI DIR\n");
    return 2;
  }
  QDir().mkpath(QString::fromStdString(Dir));
  static const char* Kinds[] = {"Feijão Carioca", "Açúcar Cristal", "Arroz Agulhinha", "Café Torrado e Moído",
                                "Macarrão Espaguete", "Óleo de Soja", "Leite Condensado", "Farinha de Mandioca"};
  TPxWriter W(Dir + "/acadprod.DB", ProductColumns());
  for (long I = 0; I < Rows; ++I) {
    const std::string Code = std::to_string(7891000000000L + I * 7);
    const std::string Name = std::string(Kinds[I % 8]) + " " + std::to_string(I % 997) + " embalagem nº " +
                             std::to_string(I % 31);
    std::vector<TPxValue> Row{Code, Name, double(I % 250), TPxValue(), std::string("UN")};
    if (I % 13 != 0) Row[3] = (I % 17 == 0 ? -1.0 : 1.0) * double(I % 5000) / 100;  // else a null cost
    W.Add(Row);
  }
  const std::string Err = W.Close();
  if (!Err.empty()) {
    std::fprintf(stderr, "folha_paradox_table: %s\n", Err.c_str());
    return 1;
  }
  const QString Abs = QFileInfo(QString::fromStdString(Dir)).absoluteFilePath();
  std::ofstream(Aliases) << "[VARKOSA]\ndriver=paradox\ndatabase=" << Abs.toStdString() << "\n";
  return 0;
}
