// SPDX-License-Identifier: GPL-3.0-or-later
// The usage and the version: plain text, so that the program's start answers
// --help and --version before it loads Qt and the pack.
#include <string>

#include "app/RLCommandLine.h"

#ifndef FOLHA_VERSION
// Builds the two texts a start can print without running anything: the usage and the version. Both
// are put together from string literals and returned by value, with no shared state and no
// required order of calls. ReadProgramArguments also prints the usage after the error when the
// arguments are bad. A build that defines FOLHA_VERSION beforehand keeps its own value, and "0"
// applies only when it did not.
#define FOLHA_VERSION "0"
#endif

namespace folha {

// The text restates by hand what ParseCommandLine accepts and RunBatch returns, so a changed
// option, range rule or exit status has to be changed here too: statuses 0 to 3 are ExitWritten,
// ExitNoRows, ExitError and ExitInternalError. The compiler joins the adjacent literals into one,
// so each line carries its own \n; without it two lines run together. The last \n matters as well,
// because ReadProgramArguments prints the text without adding one.
std::string CommandLineUsage() {
  return "Usage:\n"
         "  inventario                        the inventory program (window)\n"
         "  inventario --export FILE          prepare the report and write FILE, without any window;\n"
         "                                    .pdf gives a PDF document, .xls an Excel workbook (one\n"
         "                                    sheet a page), .xlsx a data workbook and .csv a CSV\n"
         "                                    file (one row a product, every field of the table;\n"
         "                                    the .xlsx keeps codes as texts, the .csv is plain\n"
         "                                    text), any other extension the\n"
         "                                    native report file (.rpf is appended to a name\n"
         "                                    without extension)\n"
         "  inventario --print [--printer NAME] [--copies K]\n"
         "                                    prepare the report and print it (default printer\n"
         "                                    when none is named)\n"
         "  inventario [--open] FILE.rpf      show a saved report in the preview\n"
         "  inventario --open FILE.rpf --export FILE\n"
         "                                    convert a saved report, without any window\n"
         "  inventario --open FILE.rpf --print [--printer NAME] [--copies K]\n"
         "                                    print a saved report, without any window\n"
         "Options:\n"
         "  --from N, --to M                  page range of --export or --print (the native\n"
         "                                    report file always holds every page)\n"
         "  --aliases FILE                    read the database aliases from FILE\n"
         "  --embed-fonts                     a PDF export embeds a subset of each font it uses,\n"
         "                                    so it looks the same on any reader\n"
         "  --xls-values                      in an .xls export, the costs become number cells\n"
         "                                    (codes and descriptions stay texts)\n"
         "  --threads N                       an export writes each page as it is made, N threads\n"
         "                                    laying out and preparing the pages (default: one\n"
         "                                    for every 24 pages, at most the cores the program\n"
         "                                    may use less two, 4 to 8); 0 prepares every page\n"
         "                                    first and writes them after, on one thread; a saved\n"
         "                                    report (--open) is converted from its pages in that\n"
         "                                    order\n"
         "  --help                            show this text\n"
         "  --version                         show the version\n"
         "Exit status: 0 written, 1 the table has no rows, 2 any other error, 3 an internal\n"
         "error (a fault of the program: please report it).\n";
}

// The leading std::string makes each + a concatenation, since two character pointers cannot be
// added. With the fallback the result is "inventario (Folha) 0" and a line break.
std::string VersionText() { return std::string("inventario (Folha) ") + FOLHA_VERSION + "\n"; }

}  // namespace folha
