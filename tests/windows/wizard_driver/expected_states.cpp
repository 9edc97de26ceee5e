/*
 * Holds the expected look of the window as constant tables: pages with their German texts, and
 * states that each point to one page and add the four buttons and the focus. Expected hands out
 * the row of one state, while ExpectedPages gives all pages, so that a check of one page can also
 * look for controls left over from the others. GermanUpdateStatuses is the list against which the
 * status lines seen during an update are held.
 */
#include "expected_states.h"

#include "wizard/win32/control_ids.h"

using namespace wizard::win32;

namespace {

// Texts are compared character by character, so quotes, blanks and punctuation count. An entry
// without a third value must be visible together with its page.
const TExpectedPage kIntroduction{
    idIntroductionPage,
    L"Einleitung",
    {{idIntroductionMain,
      L"Willkommen! Dieser Assistent hilft Ihnen beim Aktualisieren Ihrer Tavik. Betätigen Sie bitte den "
      L"Schalter 'Starten'."},
     {idUpdateSameVersion, L"Gleiche Version ebenfalls aktualisieren"},
     {idFirmwareOnly, L"Nur Firmware aktualisieren"},
     {idIntroductionHint,
      L"Um den Assistenten zu starten betätigen Sie bitte den Schalter \"Starten\". Wenn Sie den Assistenten "
      L"nicht starten wollen, so können Sie diesen Assistenten mit dem Schalter \"Abbrechen\" beenden!"}}};

const TExpectedPage kConnection{
    idConnectionPage,
    L"Verbinden",
    {{idConnectionMain, L"Gehen Sie bitte wie folgt vor:"},
     {idConnectionStep1,
      L"1. Verbinden Sie die Corvane über das USB-Kabel mit dem PC und schließen Sie die Corvane an das "
      L"Netzteil (Trafo) an."},
     {idConnectionStep2, L"2. Schließen Sie eine Tavik an der Rückmelder-Buchse an."},
     {idConnectionStep3, L"3. Betätigen Sie den Schalter \"Weiter\"."},
     {idConnectionHint, L"Bitte folgen Sie den obigen Anweisungen!"}}};

// The three blanks at the end of the main text belong to it; trimming them here would make a
// German run report a difference.
const TExpectedPage kUpdate{
    idUpdatePage,
    L"Aktualisierung",
    {{idUpdateMain,
      L"Im Moment wird die Tavik aktualisiert. Im unteren Balken können Sie den Fortschritt beobachten. "
      L"Bitte warten Sie, bis die Aktualisierung abgeschlossen wurde.   "},
     {idProgressLabel, L"Fortschritt", false},
     {idUpdateHint, L"Das Abbrechen dieses Vorgangs ist nicht möglich."}}};

const TExpectedPage kSuccess{
    idSuccessPage,
    L"Erfolgreich",
    {{idSuccessMain,
      L"Gratulation! Sie haben die Aktualisierung der Tavik erfolgreich abgeschlossen. Um den Assistenten "
      L"zu beenden, betätigen Sie bitte den Schalter \"Schließen\".   "},
     {idSuccessHint,
      L"Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Schließen\". Wenn Sie die "
      L"Aktualisierung erneut durchführen wollen, so betätigen Sie bitte den Schalter \"Erneut starten\"!"}}};

// The reason for the failure, which differs from case to case, is not listed here. CheckFailure in
// the scenarios examines that control on its own.
const TExpectedPage kFailure{
    idFailPage,
    L"Fehler",
    {{idFailMain,
      L"Die Aktualisierung konnte leider nicht erfolgreich abgeschlossen werden! Wir empfehlen Ihnen, die "
      L"Aktualisierung erneut zu starten. Drücken Sie dazu bitte den Schalter \"Erneut starten\"!"},
     {idFailHint,
      L"Um den Assistenten trotzdem zu beenden, drücken Sie bitte den Schalter \"Abbrechen\". Um die "
      L"Aktualisierung erneut durchführen, so betätigen Sie bitten den Schalter \"Erneut starten\"!"}}};

// The access keys repeat: T serves both kReStart and kNext, S both kStart and kClose. No state
// below shows two buttons with the same key; keep it so when changing a row.
constexpr wchar_t kCancel[] = L"Abbrechen";
constexpr wchar_t kReStart[] = L"Erneu&t starten";
constexpr wchar_t kStart[] = L"&Starten";
constexpr wchar_t kNext[] = L"Wei&ter";
constexpr wchar_t kClose[] = L"&Schließen";

// The state table: Cancel, ReStart, Next, Close.
const std::array<TExpectedState, 5> kStates{{
    {TState::stStart,
     L"start",
     &kIntroduction,
     {{{idCancel, true, true, false, kCancel},
       {idReStart, false},
       {idNext, true, true, true, kStart},
       {idClose, false}}},
     idNext},
    {TState::stConnection,
     L"connection",
     &kConnection,
     {{{idCancel, true, true, false, kCancel},
       {idReStart, false},
       {idNext, true, true, false, kNext},
       {idClose, false}}},
     idNext},
    {TState::stUpdating,
     L"updating",
     &kUpdate,
     {{{idCancel, true, false, false, kCancel},
       {idReStart, false},
       {idNext, true, false, false, kNext},
       {idClose, false}}},
     std::nullopt},
    {TState::stSuccess,
     L"success",
     &kSuccess,
     {{{idCancel, false},
       {idReStart, true, true, false, kReStart},
       {idNext, false},
       {idClose, true, true, true, kClose}}},
     idClose},
    {TState::stFailure,
     L"failure",
     &kFailure,
     {{{idCancel, true, true, false, kCancel},
       {idReStart, true, true, true, kReStart},
       {idNext, false},
       {idClose, false}}},
     idReStart},
}};

}  // namespace

// The enumerator is the index, so the rows of kStates must stand in the order of TState:
// stUpdating has the value 2 and gets the third row. There is no range check, so a new state needs
// its row and a larger array.
const TExpectedState& Expected(TState aState) {
  return kStates[static_cast<std::size_t>(aState)];
}

// The pages are copied into this list on the first call, so a page here has another address than
// the one a state points to. Compare pages by Base, not by pointer.
const std::vector<TExpectedPage>& ExpectedPages() {
  static const std::vector<TExpectedPage> pages{kIntroduction, kConnection, kUpdate, kSuccess, kFailure};
  return pages;
}

// The scenarios test membership in this list, not the order in which the statuses came.
const std::vector<std::wstring>& GermanUpdateStatuses() {
  static const std::vector<std::wstring> statuses{
      L"Initialisierung des Programmiervorgangs (Bitte warten...)", L"Vorbereiten der Daten...",
      L"Berechnen des Schreibpuffers", kGermanFirmwareUpdateStatus, L"Aktualisieren der Resourcen..."};
  return statuses;
}
