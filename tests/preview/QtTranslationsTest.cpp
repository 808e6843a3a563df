// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own dialogs in the pack's language: the system's Qt translations.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

#include "pages/RLQtTranslations.h"

namespace folha {
namespace {

// Checks which Qt catalogue is loaded for a pack language and a locale, then that a loaded one
// really changes the texts of a Qt dialog. The first test compares file names and installs
// nothing; the second installs its translator application-wide, so it has to take it out again.
TEST(QtTranslations, TheLocalesOwnFileElseTheLanguagesUsualOne) {
  struct Case {
    TRLLanguage Language;
    const char* Locale;
    const char* File;  // "" for none
  } Cases[] = {
      {TRLLanguage::Portuguese, "pt_BR", "qtbase_pt_BR.qm"},
      {TRLLanguage::Portuguese, "pt_PT", "qt_pt_PT.qm"},   // Portugal has only the older catalogue
      {TRLLanguage::Portuguese, "pt_AO", "qtbase_pt_BR.qm"},
      {TRLLanguage::Portuguese, "de_DE", "qtbase_pt_BR.qm"},  // the pack's language decides
      {TRLLanguage::Spanish, "es_MX", "qtbase_es.qm"},
      {TRLLanguage::French, "fr_CA", "qtbase_fr.qm"},
      {TRLLanguage::English, "de_DE", ""},  // Qt's texts are English already
  };
  for (const Case& C : Cases) {
    std::unique_ptr<QTranslator> T(LoadQtTranslation(C.Language, QLocale(QString::fromLatin1(C.Locale))));
    // A null translator counts as the empty name, so English with de_DE matches "". Comparing the
    // bare file name keeps the test independent of the folder where Qt's catalogues are installed.
    EXPECT_EQ(T ? QFileInfo(T->filePath()).fileName().toStdString() : std::string(), C.File) << C.Locale;
  }
}

TEST(QtTranslations, TheFileChoosersButtonsSpeakPortuguese) {
  std::unique_ptr<QTranslator> T(LoadQtTranslation(TRLLanguage::Portuguese, QLocale(QStringLiteral("pt_BR"))));
  ASSERT_TRUE(T) << "Qt's translations are not installed (qt6-translations-l10n)";
  ASSERT_TRUE(QCoreApplication::installTranslator(T.get()));
  {
    QFileDialog Chooser;
    // A native chooser would not build Qt's own widgets, and the button box looked up below would
    // be missing.
    Chooser.setOption(QFileDialog::DontUseNativeDialog);
    Chooser.setAcceptMode(QFileDialog::AcceptSave);
    auto* Box = Chooser.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(Box);
    QStringList Texts;
    // The mnemonic marker goes first, since a text such as "&Salvar" would not equal "Salvar".
    for (QAbstractButton* B : Box->buttons()) Texts << B->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(Texts.contains(QStringLiteral("Salvar"))) << Texts.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(Texts.contains(QStringLiteral("Cancelar"))) << Texts.join(QLatin1Char(',')).toStdString();
  }
  QCoreApplication::removeTranslator(T.get());
}

}  // namespace
}  // namespace folha
