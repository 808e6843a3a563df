// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLPreviewTexts.h"

#include "pages/RLConsts.h"

namespace folha {
namespace {

// The strings carry no member names, so position alone ties each to its caption, and the four
// tables of this type must keep the same 26 in the same order. The fifth, for instance, is
// "Largura da página" here, "Page width", "Largeur de page" and "Ancho de página" below. Two
// strings swapped in one table would still compile and show the wrong caption in that language
// only.
const TRLPreviewTexts kPortuguese = {
    "Primeira página", "Página anterior", "Próxima página", "Última página",
    "Largura da página", "Página inteira", "Várias páginas", "Aumentar zoom", "Diminuir zoom",
    "Dividir a visão", "Configurar impressora", "Enviar", "Editar", "Procurar", "Texto:",
    "Diferenciar maiúsculas e minúsculas", "Próximo", "Texto não encontrado",
    "Arquivo:", "Formato:", "Páginas", "Todas", "Intervalo", "Seleção",
    "Incorporar fontes",
    "Números como números"};

// Find an entry by its position, not by its wording, as the translations are not word for word:
// the 17th is "Find next" here but just "Próximo", "Suivant" or "Siguiente" in the others.
const TRLPreviewTexts kEnglish = {
    "First page", "Prior page", "Next page", "Last page",
    "Page width", "Whole page", "Several pages", "Zoom in", "Zoom out",
    "Split view", "Printer setup", "Send", "Edit", "Find", "Text:",
    "Match case", "Find next", "Text not found",
    "File name:", "Format:", "Pages", "All", "Interval", "Selection",
    "Embed fonts",
    "Numbers as numbers"};

// The line breaks fall differently here ("Texte :" starts a line where the other tables end one
// with it), but it is still the 15th entry. The space before the colon is French usage and part of
// the caption.
const TRLPreviewTexts kFrench = {
    "Première page", "Page précédente", "Page suivante", "Dernière page",
    "Largeur de page", "Page entière", "Plusieurs pages", "Zoom avant", "Zoom arrière",
    "Diviser la vue", "Configuration de l'imprimante", "Envoyer", "Modifier", "Rechercher",
    "Texte :", "Respecter la casse", "Suivant", "Texte introuvable",
    "Fichier :", "Format :", "Pages", "Toutes", "Intervalle", "Sélection",
    "Incorporer les polices",
    "Nombres comme nombres"};

// The colon belongs to the text in the 15th, 19th and 20th entries and in no others, as in the
// three tables above. A new caption needs a string at the same place in all four.
const TRLPreviewTexts kSpanish = {
    "Primera página", "Página anterior", "Página siguiente", "Última página",
    "Ancho de página", "Página entera", "Varias páginas", "Acercar", "Alejar",
    "Dividir la vista", "Configurar impresora", "Enviar", "Editar", "Buscar", "Texto:",
    "Coincidir mayúsculas", "Siguiente", "Texto no encontrado",
    "Archivo:", "Formato:", "Páginas", "Todas", "Intervalo", "Selección",
    "Incorporar fuentes",
    "Números como números"};

// Members are named here, so a swap shows at once. The names must follow the order of declaration,
// and a member left out still compiles, without its text, so each language has to list all four.
const TRLPreviewBarTexts kPortugueseBar = {
    .ActualSize = "Tamanho real", .Thumbnails = "Miniaturas", .FindPrevious = "Anterior",
    .CloseFindBar = "Fechar a busca"};
const TRLPreviewBarTexts kEnglishBar = {
    .ActualSize = "Actual size", .Thumbnails = "Thumbnails", .FindPrevious = "Find previous",
    .CloseFindBar = "Close find bar"};
const TRLPreviewBarTexts kFrenchBar = {
    .ActualSize = "Taille réelle", .Thumbnails = "Miniatures", .FindPrevious = "Précédent",
    .CloseFindBar = "Fermer la recherche"};
const TRLPreviewBarTexts kSpanishBar = {
    .ActualSize = "Tamaño real", .Thumbnails = "Miniaturas", .FindPrevious = "Anterior",
    .CloseFindBar = "Cerrar la búsqueda"};

// The markers are in the form QString::arg fills. %1 is the file throughout, but %2 changes its
// meaning: a page number or page count in SavingProgress and SaveCanceled, the cause of the
// failure in SaveFailed.
const TRLPreviewStatusTexts kPortugueseStatus = {.SavedTo = "Salvo em %1",
                                                 .SavingInBackgroundTo = "Salvando em segundo plano em %1",
                                                 .SavingProgress = "Salvando em segundo plano em %1: página %2 de %3",
                                                 .SaveCanceled = "Salvamento cancelado: %1 tem %2 de %3 páginas",
                                                 .SaveStopped = "Salvamento de %1 interrompido: nada foi gravado",
                                                 .SaveFailed = "Falha ao salvar %1: %2"};
// With report.pdf, 3 and 10, SaveCanceled reads "Save cancelled: report.pdf holds 3 of 10 pages".
const TRLPreviewStatusTexts kEnglishStatus = {.SavedTo = "Saved to %1",
                                              .SavingInBackgroundTo = "Saving in background to %1",
                                              .SavingProgress = "Saving in background to %1: page %2 of %3",
                                              .SaveCanceled = "Save cancelled: %1 holds %2 of %3 pages",
                                              .SaveStopped = "Saving %1 was stopped: nothing was written",
                                              .SaveFailed = "Could not save %1: %2"};
// The markers are numbered, so a translation may place words around them freely, as "%2 pages sur
// %3" does, as long as each number keeps its meaning from the other languages.
const TRLPreviewStatusTexts kFrenchStatus = {
    .SavedTo = "Enregistré dans %1",
    .SavingInBackgroundTo = "Enregistrement en arrière-plan dans %1",
    .SavingProgress = "Enregistrement en arrière-plan dans %1 : page %2 sur %3",
    .SaveCanceled = "Enregistrement annulé : %1 contient %2 pages sur %3",
    .SaveStopped = "Enregistrement de %1 interrompu : rien n'a été écrit",
    .SaveFailed = "Échec de l'enregistrement de %1 : %2"};
// SaveCanceled and SaveStopped tell of different results and must stay distinct in translation:
// the first leaves a file with some of the pages, the second says that nothing was written.
const TRLPreviewStatusTexts kSpanishStatus = {.SavedTo = "Guardado en %1",
                                              .SavingInBackgroundTo = "Guardando en segundo plano en %1",
                                              .SavingProgress = "Guardando en segundo plano en %1: página %2 de %3",
                                              .SaveCanceled = "Guardado cancelado: %1 contiene %2 de %3 páginas",
                                              .SaveStopped = "Guardado de %1 interrumpido: no se escribió nada",
                                              .SaveFailed = "No se pudo guardar %1: %2"};

// %1 is not the same thing in each text: the page in Preparing and PageComing, but in Waits the
// name of what is waiting. Only Preparing has a %2, the number of pages expected.
const TRLPreviewPreparationTexts kPortuguesePreparation = {
    .Preparing = "Preparando o relatório: página %1 de %2",
    .PageComing = "Preparando a página %1...",
    .Waits = "%1: aguardando o fim da preparação do relatório"};
// For page 3 of 12, Preparing reads "Preparing the report: page 3 of 12" and PageComing "Preparing
// page 3...".
const TRLPreviewPreparationTexts kEnglishPreparation = {
    .Preparing = "Preparing the report: page %1 of %2",
    .PageComing = "Preparing page %1...",
    .Waits = "%1: waiting for the report's preparation to end"};
const TRLPreviewPreparationTexts kFrenchPreparation = {
    .Preparing = "Préparation du rapport : page %1 sur %2",
    .PageComing = "Préparation de la page %1...",
    .Waits = "%1 : en attente de la fin de la préparation du rapport"};
const TRLPreviewPreparationTexts kSpanishPreparation = {
    .Preparing = "Preparando el informe: página %1 de %2",
    .PageComing = "Preparando la página %1...",
    .Waits = "%1: esperando el fin de la preparación del informe"};

}  // namespace

// The order Portuguese, English, French, Spanish is the same in all four functions here. The
// tables of one call share a type, so two arguments exchanged would compile and show one language
// in place of another.
const TRLPreviewPreparationTexts& PreviewPreparationTexts() {
  return ForLanguage(kPortuguesePreparation, kEnglishPreparation, kFrenchPreparation, kSpanishPreparation);
}

// The texts come back with their markers still in them; filling them is left to the caller.
const TRLPreviewStatusTexts& PreviewStatusTexts() {
  return ForLanguage(kPortugueseStatus, kEnglishStatus, kFrenchStatus, kSpanishStatus);
}

// The tables last as long as the program, so the reference may be kept, but it goes on naming the
// language chosen at the time of the call.
const TRLPreviewBarTexts& PreviewBarTexts() {
  return ForLanguage(kPortugueseBar, kEnglishBar, kFrenchBar, kSpanishBar);
}

const TRLPreviewTexts& PreviewTexts() { return ForLanguage(kPortuguese, kEnglish, kFrench, kSpanish); }

}  // namespace folha
