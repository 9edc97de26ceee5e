#include "wizard/texts.h"

#include <atomic>

#include "update/messages.h"

namespace wizard::texts {
namespace {

// Set once at start, read by the update's thread as well.
std::atomic<update::TLanguage> gLanguage{update::TLanguage::lGerman};

}  // namespace

update::TLanguage Language() {
  return gLanguage.load();
}

void SetLanguage(update::TLanguage aLanguage) {
  gLanguage.store(aLanguage);
}

QString CoreText(const std::string& aGerman) {
  return QString::fromStdString(update::Translate(aGerman, Language()));
}

}  // namespace wizard::texts
