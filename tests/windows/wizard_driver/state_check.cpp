/*
 * Compares one reading of the window with an expected state and returns the deviations in words.
 * Differences creates a TFindings, lets the page and button checks add to it and hands out its
 * list; an empty list means the window matches. The checks go on after a deviation, so one reading
 * shows as many of them as possible. InQuotes and Joined prepare texts for messages.
 */
#include "state_check.h"

#include "wizard/win32/control_ids.h"

using namespace wizard::win32;

namespace {

// Collects the deviations found in one view. It keeps a reference to the view, which must outlive
// it.
class TFindings {
 public:
  TFindings(const TWindowView& aView, TLanguage aLanguage) : fView(aView), fLanguage(aLanguage) {}

  void Add(std::wstring aFinding) { fList.push_back(std::move(aFinding)); }

  // A control that must be there; null (and a finding) when it is not.
  const TControlView* Need(int aId, const wchar_t* aRole) {
    const TControlView* control = fView.Control(aId);
    if (control == nullptr) Add(std::wstring(aRole) + L" " + std::to_wstring(aId) + L": no such control");
    return control;
  }

  // German is compared word for word. For English there is no expected text, so it must just be
  // non-empty and differ from the German: "Cancel" passes for "Abbrechen", "Abbrechen" itself does
  // not.
  void Text(const std::wstring& aRole, const std::wstring& aSeen, const wchar_t* aGerman) {
    if (fLanguage == TLanguage::lgGerman) {
      if (aSeen != aGerman) Add(aRole + L" reads " + InQuotes(aSeen) + L", expected " + InQuotes(aGerman));
    } else if (aSeen.empty() || aSeen == aGerman) {
      Add(aRole + L" reads " + InQuotes(aSeen) + L", expected an English text");
    }
  }

  // Moves the list out, so it is called once, at the end.
  std::vector<std::wstring> Take() { return std::move(fList); }

 private:
  const TWindowView& fView;
  TLanguage fLanguage;
  std::vector<std::wstring> fList;
};

std::wstring Role(const wchar_t* aKind, int aId) {
  return std::wstring(aKind) + L" " + std::to_wstring(aId);
}

void CheckPageControls(const TWindowView& aView, const TExpectedPage& aPage, TFindings& aFindings) {
  if (const auto* header = aFindings.Need(idHeaderCaption, L"header caption")) {
    aFindings.Text(L"header caption", header->Text, aPage.Caption);
  }
  // The page's own picture has the identifier right after its base. The cast gives both entries
  // the type int, which the braced list needs.
  for (const int id : {static_cast<int>(idHeaderPicture), aPage.Base + 1}) {
    if (const auto* picture = aFindings.Need(id, L"picture"); picture != nullptr && !picture->Visible) {
      aFindings.Add(Role(L"picture", id) + L" is hidden");
    }
  }
  for (const auto& text : aPage.Texts) {
    const auto* control = aFindings.Need(text.Id, L"text");
    if (control == nullptr) continue;
    // A text that may appear later is excused from being visible, but its wording is still
    // compared.
    if (text.ShownWithPage && !control->Visible) aFindings.Add(Role(L"text", text.Id) + L" is hidden");
    aFindings.Text(Role(L"text", text.Id), control->Text, text.German);
  }
  for (const auto& other : ExpectedPages()) {
    if (other.Base == aPage.Base) continue;
    for (const auto& [id, control] : aView.Controls) {
      // Integer division puts ten identifiers into one group: a base of 120 would cover 120 to
      // 129. Hidden controls of other pages are expected and pass.
      if (id / 10 == other.Base / 10 && control.Visible) {
        aFindings.Add(Role(L"control", id) + L" of another page is visible");
      }
    }
  }
}

void CheckButtons(const TExpectedState& aExpected, TFindings& aFindings) {
  // If the state names no default button, as on the connection page, the default mark is not
  // checked at all.
  bool defaultFixed = false;
  for (const auto& button : aExpected.Buttons)
    defaultFixed = defaultFixed || button.Default;
  for (const auto& button : aExpected.Buttons) {
    const auto* control = aFindings.Need(button.Id, L"button");
    if (control == nullptr) continue;
    const std::wstring role = Role(L"button", button.Id) + L" " + InQuotes(control->Text);
    if (control->Visible != button.Shown) {
      aFindings.Add(role + (button.Shown ? L" is hidden" : L" is shown"));
      // With the wrong visibility the other properties would just add noise, so the button is
      // done.
      continue;
    }
    // Rows of hidden buttons carry no caption; the null pointer must not reach the comparison
    // below.
    if (!button.Shown) continue;
    if (control->Enabled != button.Enabled)
      aFindings.Add(role + (button.Enabled ? L" is disabled" : L" is enabled"));
    aFindings.Text(role, control->Text, button.Caption);
    if (button.Default && !control->DefaultButton) aFindings.Add(role + L" is not the default button");
    if (defaultFixed && !button.Default && control->DefaultButton)
      aFindings.Add(role + L" is drawn as default too");
  }
}

}  // namespace

// Line breaks are written as \r and \n, so a text of several lines, such as the refusal to close,
// stays on one log line and the kind of break can be seen.
std::wstring InQuotes(const std::wstring& aText) {
  std::wstring shown = L"\"";
  for (const wchar_t c : aText) {
    if (c == L'\r') {
      shown += L"\\r";
    } else if (c == L'\n') {
      shown += L"\\n";
    } else {
      shown += c;
    }
  }
  return shown + L"\"";
}

// Each finding starts on an indented line of its own; an empty list gives an empty string.
std::wstring Joined(const std::vector<std::wstring>& aFindings) {
  std::wstring joined;
  for (const auto& finding : aFindings)
    joined += L"\n  " + finding;
  return joined;
}

std::vector<std::wstring> Differences(const TWindowView& aView, const TExpectedState& aExpected,
                                      TLanguage aLanguage) {
  TFindings findings(aView, aLanguage);
  findings.Text(L"window caption", aView.Caption, kGermanWindowCaption);
  CheckPageControls(aView, *aExpected.Page, findings);
  CheckButtons(aExpected, findings);
  // The updating state fixes no focus and skips this test. Where one is fixed, a window without
  // any focus counts as a deviation too.
  if (aExpected.Focused && aView.Focused != aExpected.Focused) {
    findings.Add(L"focus on " +
                 (aView.Focused ? Role(L"control", *aView.Focused) : std::wstring(L"nothing")) +
                 L", expected on " + Role(L"button", *aExpected.Focused));
  }
  return findings.Take();
}
