/*
 * Renders window texts and core messages as QStrings in one process-wide language, kept in an
 * atomic. Each rendering reads that language at the moment of the call, so SetLanguage does not
 * alter strings already handed out.
 */
#include "wizard/qt/texts.h"

#include <atomic>
#include <string_view>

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

QString Window(TWindowText aText) {
  const std::string_view text = WindowText(aText, Language());
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Message(const messages::TMessage& aMessage) {
  return QString::fromStdString(messages::Render(aMessage, Language()));
}

QString Text(TTextId aText) {
  return Window(WindowTextOf(aText));
}

}  // namespace wizard::texts
