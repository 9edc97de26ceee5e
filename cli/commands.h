#pragma once

// The commands of `corvane`; each gives its result or error through aContext.Out and returns the
// exit code.

#include "cli/session.h"

namespace cli {

int RunList(const TCommandContext& aContext);
int RunInfo(const TCommandContext& aContext);
int RunSettingsGet(const TCommandContext& aContext);
int RunSettingsSet(const TCommandContext& aContext);
int RunTavikInfo(const TCommandContext& aContext);
int RunTavikUpdate(const TCommandContext& aContext);
int RunStationFlash(const TCommandContext& aContext);
int RunStationVerify(const TCommandContext& aContext);
int RunStationErase(const TCommandContext& aContext);
int RunStationStart(const TCommandContext& aContext);
int RunStationReset(const TCommandContext& aContext);
int RunHandheldList(const TCommandContext& aContext);
int RunHandheldInfo(const TCommandContext& aContext);
int RunHandheldFlash(const TCommandContext& aContext);
int RunHandheldVerify(const TCommandContext& aContext);
int RunHandheldEEProm(const TCommandContext& aContext);

}  // namespace cli
