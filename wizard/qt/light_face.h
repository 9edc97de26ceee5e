#pragma once

#include <QPalette>
#include <QString>

class QApplication;

namespace wizard {

// The light face the window's colours (teal text, navy hints, a grey header) were chosen for, kept
// under a dark desktop theme: Fusion's own light palette.
QPalette LightPalette();

// The program's widgets in the Fusion style with the light palette, whatever the desktop asks for.
void GiveLightFace(QApplication& aApplication);

// The buttons of the bottom panel: the default button has a heavy dark frame, the focused one a light
// blue face and a dotted frame, so the user can tell which one Enter and which one Space would press.
QString ButtonStyleSheet();

// The update's progress bar as a plain filled box. Fusion's bar runs moving stripes while it is short
// of full: dozens of repaints a second, each spread over Qt's paint threads, all through the update.
QString ProgressBarStyleSheet();

}  // namespace wizard
