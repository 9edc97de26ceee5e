#include "messages/language.h"

#include <cstdlib>

namespace messages {

TLanguage LanguageOfLocale(std::string_view aLocale) {
  if (aLocale.substr(0, 2) != "en") return TLanguage::lGerman;
  // "en", "en_US", "en.UTF-8", "en@quot"; never a language that merely starts with the letters.
  if (aLocale.size() == 2) return TLanguage::lEnglish;
  const char next = aLocale[2];
  return next == '_' || next == '.' || next == '@' ? TLanguage::lEnglish : TLanguage::lGerman;
}

TLanguage LanguageFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return TLanguage::lGerman;
}

}  // namespace messages
