#include "report/RLQtTranslations.h"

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
    case TRLLanguage::English: break;
  }
  return QLocale(QLocale::English);
}

// qtbase holds the widgets' texts; "qt" is the older catalogue some languages
// (pt_PT) still ship instead.
bool LoadFor(QTranslator& Translator, const QLocale& Locale, const QString& Directory) {
  for (const char* Catalogue : {"qtbase", "qt"})
    if (Translator.load(Locale, QLatin1String(Catalogue), QStringLiteral("_"), Directory)) return true;
  return false;
}

}  // namespace

QLocale QtTranslationLocale(TRLLanguage Language, const QLocale& System) {
  const QLocale Usual = UsualLocale(Language);
  return System.language() == Usual.language() ? System : Usual;
}

QString InstallQtTranslations(const QString& Directory) {
  static QTranslator* Installed = nullptr;
  if (Installed) return Installed->filePath();
  const TRLLanguage Language = RLLanguage();
  if (Language == TRLLanguage::English) return {};
  const QString Dir = Directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Directory;
  const QLocale Locale = QtTranslationLocale(Language, QLocale::system());
  auto* Translator = new QTranslator(QCoreApplication::instance());
  // A country with no file of its own (pt_AO) takes the language's usual one.
  if (!LoadFor(*Translator, Locale, Dir) && !LoadFor(*Translator, UsualLocale(Language), Dir)) {
    delete Translator;
    return {};
  }
  QCoreApplication::installTranslator(Translator);
  Installed = Translator;
  return Translator->filePath();
}

}  // namespace folha
