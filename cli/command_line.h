#pragma once

#include <CLI/CLI.hpp>

#include "cli/options.h"
#include "cli/session.h"

namespace cli {

using TCommandFunction = int (*)(const TCommandContext&);

// Declares every option and subcommand of `corvane` on aApp, bound to aOptions.
void DeclareCommandLine(CLI::App& aApp, TOptions& aOptions);

// The chosen subcommand's name ("tavik update") and function; null when none was chosen.
TCommandFunction ChosenCommand(const CLI::App& aApp, std::string& aName);

}  // namespace cli
