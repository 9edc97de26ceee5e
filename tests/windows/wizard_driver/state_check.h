#pragma once

#include <string>
#include <vector>

#include "expected_states.h"
#include "window_view.h"

enum class TLanguage { lgGerman, lgEnglish };

// How aView differs from aExpected, one finding a line; empty when the window shows that state.
// German texts must be word for word; an English text must be there and not be the German one.
std::vector<std::wstring> Differences(const TWindowView& aView, const TExpectedState& aExpected,
                                      TLanguage aLanguage);

// A text as it reads in a log: quoted, with a carriage return or line feed made visible.
std::wstring InQuotes(const std::wstring& aText);

// Joins findings for a failure message.
std::wstring Joined(const std::vector<std::wstring>& aFindings);
