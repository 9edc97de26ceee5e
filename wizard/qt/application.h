#pragma once

#include <memory>

class QApplication;

namespace usb {
class IHidPlatform;
}

namespace wizard {

// What both programs do before the window opens: the application title, the random generator seeded
// once from the clock, the carried resources registered, exceptions from device notices shown in a box,
// and the containers' designer dialogs in Qt.
void PrepareApplication(QApplication& aApplication);

}  // namespace wizard
