// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pack's user-visible texts, one table per language (pt, es, fr, otherwise en),
// chosen once from the system locale. Texts are UTF-8; convert with QString::fromUtf8
// for widgets, or ToAnsi for recorded pages and files.
#include <QString>

namespace folha {

enum class TRLLanguage { Portuguese, English, French, Spanish };

struct TRLLocaleStrings {
  // report preparation (progress window and error box)
  const char* LocalizeReportProgressCaption;  // "Preparando o relatório..."
  const char* LocalizeWaitLine;               // "Aguarde..."
  const char* LocalizePageWord;               // "Página"
  const char* LocalizeCancel;                 // "Cancelar"
  const char* LocalizePreparationError;       // "Erro durante a preparação do relatório"
  // preview and its dialogs
  const char* LocalizePreviewCaption;         // "Pré-visualização"
  const char* LocalizeDefaultEntry;           // "Padrão"
  const char* LocalizeSave;                   // "Salvar"
  const char* LocalizePrint;                  // "Imprimir"
  const char* LocalizeClose;                  // "Fechar"
  const char* LocalizeOfWord;                 // "de"
  const char* LocalizeSaveInBackground;       // "Salvar em segundo plano"
  const char* LocalizePrintInBackground;      // "Imprimir em segundo plano"
  // filter progress windows
  const char* LocalizePrintingInProgress;     // "Imprimindo o relatório..."
  const char* LocalizeSavingReport;           // "Salvando o relatório..."
  // writers
  const char* LocalizePDFDocument;            // "Documento PDF"
  const char* LocalizeSheetPrefix;            // "Página"
  const char* LocalizeXLSDocument;            // "Planilha Excel"
};

// The language of the system locale's primary language; decided on first call.
TRLLanguage RLLanguage();
// Tests may force a language; affects every later call of LocaleStrings().
void SetRLLanguage(TRLLanguage Language);
const TRLLocaleStrings& LocaleStrings();
inline QString LS(const char* Utf8) { return QString::fromUtf8(Utf8); }

}  // namespace folha
