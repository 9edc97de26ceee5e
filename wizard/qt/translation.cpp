/*
 * Turns a Qt locale's name into a message language and stores it for later text rendering.
 */
#include "wizard/qt/translation.h"

#include "wizard/qt/texts.h"

namespace wizard {

messages::TLanguage WindowLanguage(const QLocale& aLocale) {
  return messages::LanguageOfLocale(aLocale.name().toStdString());
}

void ChooseWindowLanguage() {
  texts::SetLanguage(WindowLanguage(QLocale()));
}

}  // namespace wizard
