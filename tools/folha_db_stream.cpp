// SPDX-License-Identifier: GPL-3.0-or-later
// folha_db_stream: walks the inventory query through an alias, taking every field's
// display text as the report does, and prints rows, time, rows per second and peak
// memory. Used by bench/db_stream.sh to show that memory does not grow with the table.
//
//   folha_db_stream [--aliases FILE] [--alias NAME] [--sort-threads N] [--read-ranges N] [--digest]
//
// --sort-threads sets the query's SortThreads, --read-ranges its ReadRanges (-1,
// the default of both, the machine's choice). --digest reads as a preview's
// preparation does (KeepDigest) and prints the digest.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

#include "db/RLQuery.h"
#include "pages/RLError.h"

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  folha::TQuery Q;
  Q.DatabaseName = "VARKOSA";
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    const bool Value = I + 1 < argc;
    if (A == "--aliases" && Value) Q.AliasFile = argv[++I];
    else if (A == "--alias" && Value) Q.DatabaseName = argv[++I];
    else if (A == "--sort-threads" && Value) Q.SortThreads = std::atoi(argv[++I]);
    else if (A == "--read-ranges" && Value) Q.ReadRanges = std::atoi(argv[++I]);
    else if (A == "--digest") Q.KeepDigest = true;
    else {
      std::fprintf(stderr, "usage: folha_db_stream [--aliases FILE] [--alias NAME] [--sort-threads N] [--read-ranges N] "
                           "[--digest]\n");
      return 2;
    }
  }
  Q.SQL = {"select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO from acadprod",
           "order by NOME"};
  Q.AddField("CODIGO", folha::TFieldKind::fkString, 20);
  Q.AddField("NOME", folha::TFieldKind::fkString, 60);
  Q.AddField("SALDO_ATU", folha::TFieldKind::fkFloat);
  Q.AddField("PRECO_CUST", folha::TFieldKind::fkFloat);
  Q.AddField("SALDO", folha::TFieldKind::fkFloat);
  try {
    auto Start = std::chrono::steady_clock::now();
    Q.Open();
    const double OpenSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    long long Rows = 0;
    size_t Bytes = 0;
    for (Q.First(); !Q.Eof(); Q.Next(), ++Rows)
      for (int F = 0; F < Q.FieldCount(); ++F) Bytes += Q.Fields(F)->DisplayText().size();
    double Secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    std::printf("rows %lld (count %d) text bytes %zu seconds %.3f (open %.3f) rows/s %.0f peak_kib %ld\n", Rows,
                Q.RecordCount(), Bytes, Secs, OpenSecs, Secs > 0 ? Rows / Secs : 0.0, Usage.ru_maxrss);
    if (Q.KeepDigest) {
      const auto D = Q.Digest();
      if (!D) {
        std::fprintf(stderr, "folha_db_stream: the reading kept no digest\n");
        return 1;
      }
      std::printf("digest rows %lld sum %016llx\n", D->Rows, static_cast<unsigned long long>(D->Sum));
    }
    return Rows == Q.RecordCount() ? 0 : 1;
  } catch (const folha::ERLError& E) {
    std::fprintf(stderr, "folha_db_stream: %s\n", E.what());
    return 2;
  }
}
