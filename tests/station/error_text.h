#pragma once

#include <string>
#include <utility>

#include "messages/messages.h"

// What an error held before an operation, as any text: the operation must keep it, replace it, or put
// its own message in front of it.
inline messages::TMessages Earlier(std::string aText) {
  return {{messages::TMessageId::miText, {std::move(aText)}}};
}
