#pragma once

#include <QString>

class QWidget;

namespace wizard {

// The caption the header shows for a page of the wizard window.
QString PageCaption(const QWidget* aPage);

}  // namespace wizard
