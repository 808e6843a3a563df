// SPDX-License-Identifier: GPL-3.0-or-later
// folha_demo_db: writes a demo product register (SQLite table acadprod) with realistic
// Portuguese product names and the awkward cases a report must survive: equal
// descriptions, null and negative costs, descriptions wider than the report's box and
// a code longer than the code column. Deterministic for a given --seed.
//
//   folha_demo_db [--rows N] [--seed S] [--aliases FILE [--collation LOCALE]] OUTPUT.db
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

namespace {

// splitmix64: tiny, fast and the same on every platform (unlike <random>'s distributions).
struct TRandom {
  // Make takes its choices from this one counter, so the sequence of draws, and not just the seed,
  // decides what comes out.
  uint64_t S;
  // Steps the state by a fixed odd amount, then mixes a copy of it. The arithmetic is unsigned and
  // wraps modulo 2^64, which the method relies on.
  uint64_t Next() {
    uint64_t Z = (S += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
  }
  // Returns 0 to N - 1. N must not be 0, since the remainder would divide by zero; Make tests for
  // an empty list before it asks for an index.
  unsigned Below(unsigned N) { return unsigned(Next() % N); }
  // Chance(50) holds for the draws 0 to 49 of 1000, so about one time in twenty. It uses up one
  // draw whichever way it falls.
  bool Chance(unsigned PerThousand) { return Below(1000) < PerThousand; }
};

// The strings must outlive the table; here they are literals, so plain pointers are enough.
struct TKind {
  const char* Name;
  const char* Sizes;  // '|'-separated package sizes
  // "KG" has an effect beyond the column: Make gives such goods a balance with three decimals
  // instead of a whole count.
  const char* Unit;
  const char* Group;
};

// Make picks an entry by its index, modulo the size of the table. Adding, removing or moving an
// entry therefore changes the rows that a given seed produces.
const TKind Kinds[] = {
    {"Açúcar Cristal", "1kg|2kg|5kg", "UN", "Mercearia"},
    {"Açúcar Refinado", "1kg|5kg", "UN", "Mercearia"},
    {"Feijão Carioca", "1kg|2kg", "UN", "Mercearia"},
    {"Feijão Preto", "1kg", "UN", "Mercearia"},
    {"Arroz Agulhinha Tipo 1", "1kg|2kg|5kg", "UN", "Mercearia"},
    {"Arroz Integral", "1kg", "UN", "Mercearia"},
    {"Café Torrado e Moído", "250g|500g", "UN", "Mercearia"},
    {"Óleo de Soja", "900ml", "UN", "Mercearia"},
    {"Azeite de Oliva Extra Virgem", "250ml|500ml", "UN", "Mercearia"},
    {"Macarrão Espaguete", "500g|1kg", "UN", "Mercearia"},
    {"Macarrão Parafuso", "500g", "UN", "Mercearia"},
    {"Farinha de Trigo", "1kg|5kg", "UN", "Mercearia"},
    {"Farinha de Mandioca Torrada", "500g|1kg", "UN", "Mercearia"},
    {"Fubá Mimoso", "500g|1kg", "UN", "Mercearia"},
    {"Polvilho Azedo", "500g|1kg", "UN", "Mercearia"},
    {"Sal Refinado Iodado", "1kg", "UN", "Mercearia"},
    {"Extrato de Tomate", "140g|340g", "UN", "Mercearia"},
    {"Milho Verde em Conserva", "200g", "UN", "Mercearia"},
    {"Ervilha em Conserva", "200g", "UN", "Mercearia"},
    {"Sardinha em Óleo", "125g", "UN", "Mercearia"},
    {"Atum Sólido", "170g", "UN", "Mercearia"},
    {"Grão-de-Bico", "500g", "UN", "Mercearia"},
    {"Lentilha", "500g", "UN", "Mercearia"},
    {"Goiabada Cascão", "300g|600g", "UN", "Mercearia"},
    {"Doce de Leite", "400g", "UN", "Mercearia"},
    {"Leite Condensado", "395g", "UN", "Mercearia"},
    {"Achocolatado em Pó", "400g|800g", "UN", "Mercearia"},
    {"Biscoito Cream Cracker", "200g|400g", "PCT", "Mercearia"},
    {"Biscoito Maisena", "200g", "PCT", "Mercearia"},
    {"Paçoca de Amendoim", "Pote 50un", "PT", "Mercearia"},
    {"Castanha-do-Pará", "100g|200g", "UN", "Mercearia"},
    {"Mel de Abelha", "300g|500g", "UN", "Mercearia"},
    {"Queijo Minas Frescal", "a granel", "KG", "Frios"},
    {"Queijo Muçarela Fatiado", "a granel", "KG", "Frios"},
    {"Presunto Cozido Fatiado", "a granel", "KG", "Frios"},
    {"Mortadela Defumada", "a granel", "KG", "Frios"},
    {"Linguiça Calabresa", "a granel", "KG", "Frios"},
    {"Requeijão Cremoso", "200g", "UN", "Frios"},
    {"Manteiga com Sal", "200g", "UN", "Frios"},
    {"Iogurte Natural", "170g", "UN", "Frios"},
    {"Pão de Forma Tradicional", "500g", "UN", "Padaria"},
    {"Pão de Queijo Congelado", "400g|1kg", "UN", "Padaria"},
    {"Guaraná", "350ml|2L", "UN", "Bebidas"},
    {"Refrigerante de Limão", "350ml|2L", "UN", "Bebidas"},
    {"Suco de Maracujá Concentrado", "500ml|1L", "UN", "Bebidas"},
    {"Água Mineral sem Gás", "500ml|1,5L|5L", "UN", "Bebidas"},
    {"Chá Mate Tostado", "250g", "UN", "Bebidas"},
    {"Cerveja Pilsen Lata", "350ml|Cx 12un", "UN", "Bebidas"},
    {"Cachaça Envelhecida", "700ml", "UN", "Bebidas"},
    {"Sabão em Pó", "800g|1,6kg", "UN", "Limpeza"},
    {"Detergente Líquido Neutro", "500ml", "UN", "Limpeza"},
    {"Água Sanitária", "1L|2L", "UN", "Limpeza"},
    {"Desinfetante Eucalipto", "500ml|2L", "UN", "Limpeza"},
    {"Esponja de Aço", "Pct 8un", "PCT", "Limpeza"},
    {"Limpador Multiuso", "500ml", "UN", "Limpeza"},
    {"Papel Higiênico Folha Dupla", "Pct 4un|Pct 12un", "PCT", "Higiene"},
    {"Creme Dental com Flúor", "90g", "UN", "Higiene"},
    {"Sabonete Glicerinado", "90g", "UN", "Higiene"},
    {"Xampu Anticaspa", "200ml|400ml", "UN", "Higiene"},
    {"Condicionador Hidratação", "200ml", "UN", "Higiene"},
    {"Desodorante Aerossol", "150ml", "UN", "Higiene"},
    {"Fralda Descartável Tamanho M", "Pct 30un", "PCT", "Higiene"},
    {"Lâmpada LED 9W Bivolt", "1un", "UN", "Bazar"},
    {"Pilha Alcalina AA", "Cartela 4un", "CT", "Bazar"},
    {"Fósforo Longo", "Pct 10cx", "PCT", "Bazar"},
    {"Vela Branca", "Pct 8un", "PCT", "Bazar"},
    {"Carvão Vegetal", "3kg|5kg", "UN", "Bazar"},
};

// The first entry is also used by name in Make's row 4, the one with a description that is sure to
// be long.
const char* const Brands[] = {"Boa Safra", "São José",    "Vó Maria",    "Três Irmãos", "Da Fazenda",
                              "Ouro Fino", "Santa Clara", "Pinheiral",   "Estrela do Sul", "Bom Gosto",
                              "Serra Azul", "Flor de Minas", "Campo Belo", "Recanto"};

// Make draws the index with a literal 3, so a tail added here is not picked until that number
// grows too.
const char* const LongTails[] = {
    " - Embalagem Econômica Promocional com Brinde Exclusivo",
    " - Edição Limitada para Revenda no Atacado e no Varejo",
    " (produto sujeito a disponibilidade de estoque na filial)",
};

// Splits Options at each '|' and returns one part, with Index wrapped round the number of parts.
// For "1kg|2kg|5kg" and Index 7, 7 % 3 is 1, which gives "2kg".
std::string Pick(const char* Options, unsigned Index) {
  std::vector<std::string> Parts;
  std::string Cur;
  for (const char* P = Options;; ++P) {
    // The terminating zero closes a part just as '|' does. The last size is therefore kept, and
    // Parts has at least one element before the remainder below is taken.
    if (*P == '|' || *P == 0) {
      Parts.push_back(Cur);
      Cur.clear();
      if (*P == 0) break;
    } else {
      Cur += *P;
    }
  }
  return Parts[Index % Parts.size()];
}

// An EAN-13 code with prefix 789 (Brazil) and a correct check digit.
std::string Ean13(uint64_t Serial) {
  char Buf[16];
  // The remainder keeps the serial within nine digits, so the text is exactly twelve characters
  // long and the check digit and the terminator go into places 12 and 13.
  std::snprintf(Buf, sizeof Buf, "789%09llu", (unsigned long long)(Serial % 1000000000ull));
  int Sum = 0;
  // Weights run 1, 3, 1, 3 from the left. Serial 1000 gives 789000001000, whose sum is 7 + 24 + 9
  // + 1 = 41, so the check digit is 9.
  for (int I = 0; I < 12; ++I) Sum += (Buf[I] - '0') * (I % 2 ? 3 : 1);
  // The outer remainder matters when Sum is a multiple of ten: 10 - 0 would give 10, which is not
  // a digit, and becomes 0.
  Buf[12] = char('0' + (10 - Sum % 10) % 10);
  Buf[13] = 0;
  return Buf;
}

// One product on its way from TGenerator::Make to the insert. A null is a flag beside the number,
// so a row may carry a cost and still be stored with none; the flag wins.
struct TRow {
  std::string Codigo, Nome, Unidade, Grupo;
  bool SaldoNull = false, CustoNull = false;
  double Saldo = 0, Custo = 0;
};

class TGenerator {
public:
  // The multiplier is odd, so different seeds start from different states, and the 1 gives seed 0
  // a state other than zero.
  explicit TGenerator(uint64_t Seed) : FRnd{Seed * 0x2545F4914F6CDD1Dull + 1} {}

  TRow Make(uint64_t I) {
    TRow R;
    const TKind& K = Kinds[FRnd.Below(sizeof Kinds / sizeof Kinds[0])];
    R.Unidade = K.Unit;
    R.Grupo = K.Group;
    // Both forms are derived from I, so codes do not repeat within the permitted number of rows:
    // 7919 shares no factor with 10^9, and the serials cannot meet before a thousand million rows.
    R.Codigo = FRnd.Chance(50) ? "INT-" + std::to_string(100000 + I) : Ean13(I * 7919 + 1000);
    // The draw is made even for goods with a single size; Pick wraps it to a part that exists.
    std::string Size = Pick(K.Sizes, FRnd.Below(8));
    R.Nome = std::string(K.Name) + " " + Brands[FRnd.Below(sizeof Brands / sizeof Brands[0])];
    // "a granel" marks goods sold loose, which have no package size to show in the name.
    if (Size != "a granel") R.Nome += " " + Size;
    if (FRnd.Chance(30)) R.Nome += LongTails[FRnd.Below(3)];
    // Replaces the whole name with an earlier one, which yields equal descriptions under different
    // codes. The empty test has to come first, as Below(0) would divide by zero on row 0.
    if (!FRecent.empty() && FRnd.Chance(40)) R.Nome = FRecent[FRnd.Below(unsigned(FRecent.size()))];

    // Bulk goods are weighed; the rest are counted. A few balances went negative.
    R.Saldo = std::string(K.Unit) == "KG" ? FRnd.Below(200000) / 1000.0 : double(FRnd.Below(500));
    // About one row in fifty gets a balance from -1 to -20, in place of the one just drawn.
    if (FRnd.Chance(20)) R.Saldo = -double(1 + FRnd.Below(20));
    R.SaldoNull = FRnd.Chance(5);
    // Costs run from 0.50 to 300.49, drawn in whole cents.
    R.Custo = (50 + FRnd.Below(30000)) / 100.0;
    R.CustoNull = FRnd.Chance(20);
    if (FRnd.Chance(10)) R.Custo = -R.Custo;

    // The awkward cases exist even in a small table.
    switch (I) {
      // These overrides come after the draws and take none themselves, so they leave the random
      // sequence as it was. This code has 28 characters, against 13 for an EAN.
      case 1: R.Codigo = "KIT-PROMOCIONAL-NATAL-2026-A"; break;
      case 2: R.CustoNull = true; break;
      // The flag is cleared as well, because the draw above may have set it and the negative cost
      // would then be stored as null.
      case 3: R.Custo = -12.5; R.CustoNull = false; break;
      case 4: R.Nome = std::string(K.Name) + " " + Brands[0] + LongTails[0]; break;
      // With rows made in order, the first remembered description is that of row 0, so any table
      // of six rows or more holds at least one repeated name.
      case 5: R.Nome = FRecent.empty() ? R.Nome : FRecent[0]; break;
      default: break;
    }
    // Holds at most 200 descriptions. Once full, each new one overwrites a random place, which
    // keeps memory level for large tables and costs one more draw per row.
    if (FRecent.size() < 200) FRecent.push_back(R.Nome);
    else FRecent[FRnd.Below(200)] = R.Nome;
    return R;
  }

private:
  TRandom FRnd;
  std::vector<std::string> FRecent;  // descriptions that may be repeated
};

// std::exit does not unwind main, so destructors of its locals do not run. Whatever must be closed
// or deleted has to be dealt with before this call.
[[noreturn]] void Fail(const std::string& Msg) {
  std::fprintf(stderr, "folha_demo_db: %s\n", Msg.c_str());
  std::exit(2);
}

// Accepts a decimal number that takes up the whole string. Out is written even when the result is
// false, so use it only after success.
bool ParseNumber(const char* S, unsigned long long& Out) {
  if (!*S) return false;
  char* End = nullptr;
  // strtoull reports overflow through errno but does not clear it on success, so an old value
  // would make a good number look bad.
  errno = 0;
  Out = std::strtoull(S, &End, 10);
  // strtoull reads "-1" as the largest unsigned value without an error, hence the test of the
  // first character.
  return *End == 0 && errno == 0 && S[0] != '-';
}

const char* const Usage =
    "usage: folha_demo_db [--rows N] [--seed S] [--aliases FILE [--collation LOCALE]] OUTPUT.db\n"
    "Writes a SQLite product table acadprod with N products (default 500); with --aliases\n"
    "also an alias file whose alias VARKOSA names OUTPUT.db, and with --collation orders\n"
    "its descriptions as LOCALE reads them (for example pt_BR).\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  unsigned long long Rows = 500, Seed = 1;
  std::string Output, Aliases, Collation;
  for (int I = 1; I < argc; ++I) {
    std::string A = argv[I];
    auto Value = [&]() -> const char* {
      if (I + 1 >= argc) Fail(A + " needs a value");
      return argv[++I];
    };
    if (A == "--rows") {
      if (!ParseNumber(Value(), Rows) || Rows > 100000000ull) Fail("--rows wants a number of products");
    } else if (A == "--seed") {
      if (!ParseNumber(Value(), Seed)) Fail("--seed wants a number");
    } else if (A == "--aliases") {
      Aliases = Value();
    } else if (A == "--collation") {
      // Written into the alias file as it is: a line of its own, and the program
      // checks it against the locales it knows.
      Collation = Value();
      if (Collation.empty() || Collation.find_first_of("\r\n;") != std::string::npos)
        Fail("--collation wants a locale name, such as pt_BR");
    } else if (A == "--help" || A == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    } else if (!A.empty() && A[0] == '-') {
      Fail("unknown option " + A + "\n" + Usage);
    } else if (Output.empty()) {
      // An empty argument also lands here and leaves Output empty, which the check after the loop
      // reports as no output file.
      Output = A;
    } else {
      Fail(std::string("more than one output file\n") + Usage);
    }
  }
  if (Output.empty()) Fail(std::string("no output file\n") + Usage);
  if (!Collation.empty() && Aliases.empty()) Fail(std::string("--collation goes into the alias file: give --aliases\n") + Usage);

  // Build under a temporary name and rename into place, so an interrupted run never
  // leaves a half-filled database where the program looks for one. The sqlite3 API
  // directly: Qt's binding costs more than SQLite itself at a million rows.
  const QString Target = QFileInfo(QString::fromLocal8Bit(Output.c_str())).absoluteFilePath();
  // The name lies beside the target, so the rename stays within one directory, and the process id
  // keeps two simultaneous runs apart.
  const QString Temp = Target + QStringLiteral(".tmp-%1").arg(getpid());
  const QByteArray TempName = QFile::encodeName(Temp);
  // A file left by an earlier run with the same id would already hold the table, and creating it
  // again would fail.
  QFile::remove(Temp);
  sqlite3* Db = nullptr;
  // Passes the three codes that mean success and ends the program on others. The message is copied
  // before the close, since its text belongs to the connection.
  auto Check = [&](int Rc, const char* What) {
    if (Rc == SQLITE_OK || Rc == SQLITE_DONE || Rc == SQLITE_ROW) return;
    std::string Msg = std::string(What) + ": " + (Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Rc));
    sqlite3_close(Db);
    QFile::remove(Temp);
    Fail(Msg);
  };
  Check(sqlite3_open_v2(TempName.constData(), &Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        ("cannot create " + Target.toStdString()).c_str());
  // Without journal and syncing an interrupted write cannot be rolled back, which is acceptable
  // for a temporary file. The closing "begin" opens one transaction for all the inserts; otherwise
  // each would be committed by itself. SQLite does not enforce the varchar lengths.
  Check(sqlite3_exec(Db,
                     "pragma journal_mode = off; pragma synchronous = off; "
                     "create table acadprod (CODIGO varchar(30) not null, NOME varchar(120), UNIDADE varchar(4), "
                     "GRUPO varchar(20), SALDO_ATU real, PRECO_CUST real, PRECO_VENDA real); begin",
                     nullptr, nullptr, nullptr),
        "cannot create table acadprod");
  sqlite3_stmt* Ins = nullptr;
  Check(sqlite3_prepare_v2(Db, "insert into acadprod values (?, ?, ?, ?, ?, ?, ?)", -1, &Ins, nullptr), "prepare");
  TGenerator Gen(Seed);
  for (unsigned long long I = 0; I < Rows; ++I) {
    TRow R = Gen.Make(I);
    // Lengths are counted in bytes, which matters for the accented UTF-8 names. All seven
    // parameters are bound on each pass, because a reset keeps the old bindings.
    sqlite3_bind_text(Ins, 1, R.Codigo.data(), int(R.Codigo.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(Ins, 2, R.Nome.data(), int(R.Nome.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(Ins, 3, R.Unidade.data(), int(R.Unidade.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(Ins, 4, R.Grupo.data(), int(R.Grupo.size()), SQLITE_TRANSIENT);
    if (R.SaldoNull) sqlite3_bind_null(Ins, 5);
    else sqlite3_bind_double(Ins, 5, R.Saldo);
    // The selling price is derived from the cost, so a product without a cost has no price either.
    if (R.CustoNull) {
      sqlite3_bind_null(Ins, 6);
      sqlite3_bind_null(Ins, 7);
    } else {
      sqlite3_bind_double(Ins, 6, R.Custo);
      // Cost times 135 is the price in cents at a 35% markup, rounded to a whole cent: 10.01 gives
      // 1351.35, then 1351, stored as 13.51.
      sqlite3_bind_double(Ins, 7, double(qRound64(R.Custo * 135)) / 100.0);
    }
    Check(sqlite3_step(Ins), "insert");
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(Ins);
  }
  // sqlite3_close refuses with a busy error while a statement is still open, so this must come
  // before it.
  sqlite3_finalize(Ins);
  // No index on NOME on purpose: walking it visits the table pages in random order,
  // which is slower than SQLite's own sort (that spills to disk and keeps memory flat).
  Check(sqlite3_exec(Db, "commit", nullptr, nullptr, nullptr), "commit");
  Check(sqlite3_close(Db), "close");
  Db = nullptr;
  // QFile::rename does not overwrite, so the old database has to go first. It is removed only once
  // the new one is committed and closed.
  QFile::remove(Target);
  if (!QFile::rename(Temp, Target)) {
    QFile::remove(Temp);
    Fail("cannot rename the new database to " + Target.toStdString());
  }

  if (!Aliases.empty()) {
    const QString AliasPath = QFileInfo(QString::fromLocal8Bit(Aliases.c_str())).absoluteFilePath();
    // The path is written relative to the alias file's directory: for /a/folha.ini and
    // /a/data/demo.db it is data/demo.db.
    const QString Relative = QDir(QFileInfo(AliasPath).absolutePath()).relativeFilePath(Target);
    // QSaveFile swaps the new text in at commit. The file is replaced as a whole, so other aliases
    // it held are not kept.
    QSaveFile F(AliasPath);
    const QByteArray Text = "; Folha demo database, written by folha_demo_db\n[VARKOSA]\ndriver=sqlite\ndatabase=" +
                            Relative.toUtf8() + "\n" +
                            (Collation.empty() ? QByteArray() : "collation=" + QByteArray::fromStdString(Collation) + "\n");
    if (!F.open(QIODevice::WriteOnly) || F.write(Text) != Text.size() || !F.commit())
      Fail("cannot write " + AliasPath.toStdString() + ": " + F.errorString().toStdString());
  }
  return 0;
}
