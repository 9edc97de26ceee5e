#include "wizard/qt/texts.h"

#include <atomic>

#include "messages/messages.h"

namespace wizard::texts {
namespace {

// Set once at start, read by the update's thread as well.
std::atomic<messages::TLanguage> gLanguage{messages::TLanguage::lGerman};

}  // namespace

messages::TLanguage Language() {
  return gLanguage.load();
}

void SetLanguage(messages::TLanguage aLanguage) {
  gLanguage.store(aLanguage);
}

QString Message(const messages::TMessage& aMessage) {
  return QString::fromStdString(messages::Render(aMessage, Language()));
}

QString Text(TTextId aText) {
  switch (aText) {
    case TTextId::tiStart:
      return Start();
    case TTextId::tiNext:
      return Next();
    case TTextId::tiCloseRefused:
      return CloseRefused();
  }
  return {};
}

}  // namespace wizard::texts
