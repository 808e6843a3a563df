// SPDX-License-Identifier: GPL-3.0-or-later
// A customer list on the Folha report pack: a title band, a column header, a
// detail band for each customer and a summary with their count, written from
// an SQLite table as a PDF document and an Excel workbook, without a window.
//
//   customers FOLDER   makes FOLDER/clientes.db (the table) and its alias
//                      file, then writes FOLDER/clientes.pdf and clientes.xls
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <cstdio>
#include <fstream>
#include <string>

#include "db/RLQuery.h"
#include "filters/RLPDFFilter.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "report/RLExport.h"
#include "report/RLReport.h"
#include "xls/RLXLSFilter.h"

using namespace folha;

namespace {

const char* const kCities[] = {"Porto Alegre", "Recife", "Curitiba", "Belém", "Natal"};
constexpr int kCustomers = 150;

// The customer table, through Qt's SQLite driver, and the alias that names it.
void MakeTable(const QString& Folder) {
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
    Db.setDatabaseName(Folder + QStringLiteral("/clientes.db"));
    if (!Db.open()) throw ERLError("cannot make the table: " + Db.lastError().text().toStdString());
    QSqlQuery Q(Db);
    Q.exec(QStringLiteral("drop table if exists clientes"));
    if (!Q.exec(QStringLiteral("create table clientes (codigo text, nome text, cidade text)")))
      throw ERLError("cannot make the table: " + Q.lastError().text().toStdString());
    Db.transaction();
    Q.prepare(QStringLiteral("insert into clientes values (?, ?, ?)"));
    for (int I = 1; I <= kCustomers; ++I) {
      Q.addBindValue(QStringLiteral("C%1").arg(I, 4, 10, QLatin1Char('0')));
      Q.addBindValue(QStringLiteral("Cliente %1").arg(I, 3, 10, QLatin1Char('0')));
      Q.addBindValue(QString::fromUtf8(kCities[I % 5]));
      if (!Q.exec()) throw ERLError("cannot fill the table: " + Q.lastError().text().toStdString());
    }
    Db.commit();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("make"));
  std::ofstream Ini((Folder + QStringLiteral("/aliases.ini")).toStdString());
  Ini << "[CLIENTES]\ndriver=sqlite\ndatabase=clientes.db\n";
  if (!Ini.flush()) throw ERLError("cannot write the alias file");
}

TFont Verdana(int32_t Height, uint8_t Style = 0) {
  TFont F;
  F.Name = "Verdana";
  F.SetHeight(Height);
  F.Style = Style;
  return F;
}

TRLBand* Band(TRLReport& R, const char* Name, TRLBandType Type, int Top, int Height) {
  auto* B = new TRLBand(&R, Name, Type);  // the report owns its bands
  B->SetBounds(38, Top, 718, Height);
  return B;
}

TRLLabel* Label(TRLBand* B, const char* Name, int Left, int Top, const char* Utf8, const TFont& Font) {
  auto* L = new TRLLabel(B, Name);  // the band owns its controls
  L->SetBounds(Left, Top, 100, 14);
  L->Caption = Utf8ToAnsi(Utf8);
  L->Font = Font;
  return L;
}

TRLDBText* Field(TRLBand* B, const char* Field, int Left, int Width) {
  auto* T = new TRLDBText(B, Field);
  T->SetBounds(Left, 0, Width, 14);
  T->DataField = Field;
  T->Font = Verdana(-11);
  return T;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: customers FOLDER\n");
    return 2;
  }
  // The engine measures text with Qt's fonts: a GUI application, no window.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  const QString Folder = QString::fromLocal8Bit(argv[1]);
  try {
    MakeTable(Folder);

    TQuery Query;
    Query.DatabaseName = "CLIENTES";
    Query.AliasFile = (Folder + QStringLiteral("/aliases.ini")).toStdString();
    Query.SQL = {"select codigo, nome, cidade from clientes order by nome"};
    Query.AddField("codigo", TFieldKind::fkString, 10);
    Query.AddField("nome", TFieldKind::fkString, 60);
    Query.AddField("cidade", TFieldKind::fkString, 40);
    Query.Open();

    TRLReport Report("Clientes");
    Report.Title = Utf8ToAnsi("Lista de Clientes");
    Report.DataSource = &Query;
    Report.Batch = true;  // no windows: errors come back as exceptions

    TRLBand* Title = Band(Report, "Titulo", btTitle, 0, 40);
    Label(Title, "Nome", 0, 8, "Lista de Clientes", Verdana(-19, fsBold));

    TRLBand* Header = Band(Report, "Cabecalho", btColumnHeader, 40, 22);
    auto* Shade = new TRLDraw(Header, "Fundo");
    Shade->SetBounds(0, 2, 718, 18);
    Shade->Brush = TBrush{0xE0E0E0, bsSolid};
    for (auto [Left, Caption] : {std::pair{4, "Código"}, {90, "Nome"}, {400, "Cidade"}})
      Label(Header, Caption, Left, 4, Caption, Verdana(-11, fsBold));

    TRLBand* Detail = Band(Report, "Detalhe", btDetail, 62, 14);
    Field(Detail, "codigo", 4, 80);
    Field(Detail, "nome", 90, 300);
    Field(Detail, "cidade", 400, 300);

    // The count is the query's, known once it is open.
    TRLBand* Summary = Band(Report, "Resumo", btSummary, 76, 30);
    const std::string Count = std::to_string(Query.RecordCount()) + " clientes";
    Label(Summary, "Total", 4, 10, Count.c_str(), Verdana(-12, fsBold));

    TRLPDFFilter Pdf;
    Pdf.FileName = (Folder + QStringLiteral("/clientes.pdf")).toStdString();
    Pdf.ShowProgress = false;
    TRLXLSFilter Xls;
    Xls.FileName = (Folder + QStringLiteral("/clientes.xls")).toStdString();
    Xls.ShowProgress = false;
    for (TRLCustomFilter* Writer : {static_cast<TRLCustomFilter*>(&Pdf), static_cast<TRLCustomFilter*>(&Xls)}) {
      TRLExport Job;
      Job.Report = &Report;
      Job.Filter = Writer;
      RunExport(Job);
    }
    std::printf("%d pages, %d customers: %s, %s\n", Report.PageCount(), Query.RecordCount(), Pdf.FileName.c_str(),
                Xls.FileName.c_str());
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "customers: %s\n", E.what());
    return 1;
  }
}
