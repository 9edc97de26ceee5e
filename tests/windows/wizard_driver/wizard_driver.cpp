// Drives the wizard's window from outside, as a user would, and checks what it shows against the
// window's state table. Run under Wine by the Windows stage; on Windows itself it works the same.
//
//   wizard_driver <program.exe> <scenario> [--language de|en] [--shots DIR]
//
// Exit code 0 when everything held, 1 with the first thing that did not, 2 for a wrong command line.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "driver_failure.h"
#include "scenarios.h"

namespace {

void PrintUsage() {
  std::wstring text =
      L"Usage: wizard_driver <program.exe> <scenario> [--language de|en] [--shots DIR]\nScenarios:";
  for (const auto& scenario : Scenarios())
    text += L"\n  " + std::wstring(scenario.Name) + L": " + scenario.Purpose;
  Say(text);
}

std::optional<TDriverOptions> Parse(const std::vector<std::wstring>& aArguments) {
  if (aArguments.size() < 2) return std::nullopt;
  TDriverOptions options;
  options.Program = aArguments[0];
  options.Scenario = aArguments[1];
  for (std::size_t i = 2; i < aArguments.size(); i += 2) {
    if (i + 1 >= aArguments.size()) return std::nullopt;
    const std::wstring& value = aArguments[i + 1];
    if (aArguments[i] == L"--language" && (value == L"de" || value == L"en")) {
      options.Language = value == L"de" ? TLanguage::lgGerman : TLanguage::lgEnglish;
    } else if (aArguments[i] == L"--shots" && !value.empty()) {
      options.Shots = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  const auto options = Parse(std::vector<std::wstring>(argv + 1, argv + argc));
  const auto& scenarios = Scenarios();
  const auto scenario = std::find_if(scenarios.begin(), scenarios.end(), [&](const TScenario& aScenario) {
    return options && options->Scenario == aScenario.Name;
  });
  if (scenario == scenarios.end()) {
    PrintUsage();
    return 2;
  }
  // Window and screen coordinates as the window itself sees them, whatever the screen's scale.
  SetProcessDPIAware();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = 0;
  try {
    scenario->Run(*options);
    Say(L"scenario " + options->Scenario + L": passed");
  } catch (const TDriverFailure& failure) {
    Say(L"scenario " + options->Scenario + L": FAILED: " + failure.Message());
    result = 1;
  }
  CoUninitialize();
  return result;
}
