#pragma once

#include <QLocale>

#include "messages/language.h"

namespace wizard {

// The language of the window for aLocale: English for an English locale, German for every other,
// "C" included.
messages::TLanguage WindowLanguage(const QLocale& aLocale);

// Shows the window's texts and the core's messages in the language of the user's locale.
void ChooseWindowLanguage();

}  // namespace wizard
