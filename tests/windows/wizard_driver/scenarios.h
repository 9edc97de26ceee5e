#pragma once

#include <functional>
#include <vector>

#include "wizard_session.h"

struct TScenario {
  const wchar_t* Name;
  const wchar_t* Purpose;
  std::function<void(const TDriverOptions& aOptions)> Run;
};

// Every scenario the driver knows, by name.
const std::vector<TScenario>& Scenarios();
