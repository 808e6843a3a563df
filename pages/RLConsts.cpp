// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLConsts.h"

#include <QLocale>

namespace folha {
namespace {

// Holds the fixed interface texts and picks one table by the current language. RLLanguage reads
// the system locale once, but a language set through SetRLLanguage overrides it from then on.
// LocaleStrings asks RLLanguage on each call, so a change shows at the next lookup, while
// references already handed out still point to the former table.
const TRLLocaleStrings kPortuguese = {
    "Preparando o relatório...", "Aguarde...", "Página", "Cancelar",
    "Erro durante a preparação do relatório",
    "Pré-visualização", "Padrão", "Salvar", "Imprimir", "Fechar", "de",
    "Salvar em segundo plano", "Imprimir em segundo plano",
    "Imprimindo o relatório...", "Salvando o relatório...",
    "Documento PDF", "Página", "Planilha Excel"};

// Values fill the struct by position, so a new or moved field needs the same change in each of the
// four tables.
const TRLLocaleStrings kEnglish = {
    "Preparing report...", "Wait...", "Page", "Cancel",
    "Error while preparing report",
    "Preview", "Default", "Save", "Print", "Close", "of",
    "Save in background", "Print in background",
    "Printing in progress...", "Saving report...",
    "PDF Document", "Page", "Excel spreadsheet"};

const TRLLocaleStrings kFrench = {
    "Préparation du rapport...", "Patientez...", "Page", "Annulé",
    "Erreur durant la prépartaion du rapport",
    "Aperçu avant impression", "Défaut", "Sauver", "Imprimer", "Fermé", "de",
    "Enregistrer dans background", "Imprimer dans background",
    "Impression du rapport...", "Sauver le rapport...",
    "Documento PDF", "Page", "Excel tableur"};

const TRLLocaleStrings kSpanish = {
    "Preparación del informe...", "Espera...", "Página", "Cancelar",
    "Un error ocurrió mientras se preparaba el informe",
    "Ver", "Estándar", "Guardar", "Imprimir", "Cerrar", "de",
    "Guardar en background", "Imprimir en background",
    "Impresión en marcha...", "Guardando el informe...",
    "Documento PDF", "Página", "Planilha Excel"};

bool g_forced = false;
TRLLanguage g_language = TRLLanguage::English;

// Compares the language alone, so Brazilian and European Portuguese share a table; a locale such
// as German ends in English.
TRLLanguage FromLocale() {
  switch (QLocale::system().language()) {
    case QLocale::Portuguese: return TRLLanguage::Portuguese;
    case QLocale::French: return TRLLanguage::French;
    case QLocale::Spanish: return TRLLanguage::Spanish;
    default: return TRLLanguage::English;
  }
}

}  // namespace

TRLLanguage RLLanguage() {
  // Initialised on the first call even when a language is forced; a later change of the system
  // locale has no effect.
  static const TRLLanguage fromSystem = FromLocale();
  return g_forced ? g_language : fromSystem;
}

void SetRLLanguage(TRLLanguage Language) {
  g_forced = true;
  g_language = Language;
}

const TRLLocaleStrings& LocaleStrings() {
  switch (RLLanguage()) {
    case TRLLanguage::Portuguese: return kPortuguese;
    case TRLLanguage::French: return kFrench;
    case TRLLanguage::Spanish: return kSpanish;
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case TRLLanguage::English: break;
  }
  return kEnglish;
}

}  // namespace folha
