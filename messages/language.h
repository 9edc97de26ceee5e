#pragma once

// The language a user reads the programs in. German is what the devices' users have always read and
// stays the default; English is there for whoever's locale asks for it.

#include <string_view>

namespace messages {

enum class TLanguage { lGerman, lEnglish };

// The language a locale name such as "en_US.UTF-8" or "de_DE" asks for: English for "en" and its
// regional forms, German for everything else, "C" and "POSIX" and an empty name included.
TLanguage LanguageOfLocale(std::string_view aLocale);

// The language of the process's messages, from LC_ALL, LC_MESSAGES and LANG, the first one set
// deciding, as the C library does.
TLanguage LanguageFromEnvironment();

}  // namespace messages
