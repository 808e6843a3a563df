// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts (file chooser, printer dialog, message box buttons) in the
// pack's language, from the system's Qt translations (Debian's
// qt6-translations-l10n).
#include <QLocale>
#include <QString>

#include "pages/RLConsts.h"

class QTranslator;

namespace folha {

// The locale whose Qt translation matches Language: System itself when it is of
// that language (pt_PT keeps its own), else the language's usual country
// (pt_BR, es_ES, fr_FR). English needs none: Qt's texts are English.
QLocale QtTranslationLocale(TRLLanguage Language, const QLocale& System);

// A new translator loaded with the Qt translation for Language under the system
// locale System, from Directory (Qt's translations folder when empty): System's
// own file when there is one (pt_PT), else the language's usual country's (a
// Portuguese locale without a file of its own reads pt_BR). nullptr for English
// or when no file is found. The caller owns it.
QTranslator* LoadQtTranslation(TRLLanguage Language, const QLocale& System, const QString& Directory = QString());

// Loads and installs into the running application the Qt translation for the
// pack's language (RLLanguage()) and the system locale, from Directory (Qt's
// translations folder when empty). Returns the file loaded, empty when English
// needs none or no file was found (Qt then speaks English).
// REQUIRES a QCoreApplication; installs at most once per process.
QString InstallQtTranslations(const QString& Directory = QString());

}  // namespace folha
