#include "wizard/qt/translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include "wizard/qt/texts.h"

namespace wizard {

bool LoadTranslation(QTranslator& aTranslator, const QLocale& aLocale) {
  // The build embeds the translations under this resource folder.
  return aTranslator.load(aLocale, QStringLiteral("tavik-update"), QStringLiteral("_"),
                          QStringLiteral(":/i18n"));
}

void InstallTranslation(QCoreApplication& aApplication) {
  static QTranslator translator;
  const bool english = LoadTranslation(translator, QLocale()) && aApplication.installTranslator(&translator);
  texts::SetLanguage(english ? messages::TLanguage::lEnglish : messages::TLanguage::lGerman);
}

}  // namespace wizard
