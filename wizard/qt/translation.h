#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace wizard {

// Loads the window's texts for aLocale into aTranslator; false where the German source is to be
// shown (a German, "C" or any locale no translation is carried for).
bool LoadTranslation(QTranslator& aTranslator, const QLocale& aLocale);

// Shows the window's texts and the core's messages in the language of the user's locale.
void InstallTranslation(QCoreApplication& aApplication);

}  // namespace wizard
