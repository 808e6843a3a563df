// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace folha {
namespace {

// The country whose translation a language's speakers elsewhere read best.
QLocale UsualLocale(TRLLanguage Language) {
  switch (Language) {
    case TRLLanguage::Portuguese: return QLocale(QLocale::Portuguese, QLocale::Brazil);
    case TRLLanguage::French: return QLocale(QLocale::French, QLocale::France);
    case TRLLanguage::Spanish: return QLocale(QLocale::Spanish, QLocale::Spain);
    // English leaves the switch for the final return, which also covers any value outside the
    // enumerators.
    case TRLLanguage::English: break;
  }
  return QLocale(QLocale::English);
}

// qtbase holds the widgets' texts; "qt" is the older catalogue some languages
// (pt_PT) still ship instead.
bool LoadFor(QTranslator& Translator, const QLocale& Locale, const QString& Directory) {
  // The order decides: "qt" is tried only when no "qtbase" file loads for Locale.
  for (const char* Catalogue : {"qtbase", "qt"})
    if (Translator.load(Locale, QLatin1String(Catalogue), QStringLiteral("_"), Directory)) return true;
  return false;
}

}  // namespace

QLocale QtTranslationLocale(TRLLanguage Language, const QLocale& System) {
  const QLocale Usual = UsualLocale(Language);
  // Only the languages are compared, not the countries: for Portuguese, a pt_PT system stays
  // pt_PT, while a de_DE one gives pt_BR.
  return System.language() == Usual.language() ? System : Usual;
}

QTranslator* LoadQtTranslation(TRLLanguage Language, const QLocale& System, const QString& Directory) {
  if (Language == TRLLanguage::English) return nullptr;
  const QString Dir = Directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Directory;
  auto* Translator = new QTranslator;
  // The second attempt matters when System shares the language but has no file: pt_PT fails, then
  // pt_BR is tried.
  if (LoadFor(*Translator, QtTranslationLocale(Language, System), Dir) ||
      LoadFor(*Translator, UsualLocale(Language), Dir))
    return Translator;
  delete Translator;
  return nullptr;
}

QString InstallQtTranslations(const QString& Directory) {
  // Set only by a successful load, so a call after a failure tries again, while one after a
  // success ignores its Directory.
  static QTranslator* Installed = nullptr;
  if (!Installed) {
    Installed = LoadQtTranslation(RLLanguage(), QLocale::system(), Directory);
    if (!Installed) return {};
    // installTranslator does not take ownership; as its parent, the application deletes the
    // translator.
    Installed->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(Installed);
  }
  return Installed->filePath();
}

}  // namespace folha
