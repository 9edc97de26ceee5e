#pragma once

#include <string_view>

#include "messages/messages.h"

namespace messages {

// The English text of aId, "%s" standing for each argument in the German text's order; empty for a
// value outside the identifiers.
std::string_view EnglishPattern(TMessageId aId);

}  // namespace messages
