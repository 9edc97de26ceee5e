#pragma once

#include <QIcon>
#include <QPixmap>

namespace wizard {

// The wizard's pictures, drawn in code so that no binary artwork has to be carried.
enum class TPagePicture { ppIntroduction, ppConnection, ppUpdate, ppSuccess, ppFail };

// 120 x 90 pixels, shown at the left top of each page.
QPixmap PagePicture(TPagePicture aPicture);
// 16 x 16 pixels, shown at the right of the header.
QPixmap HeaderPicture();

enum class TButtonPicture { bpCancel, bpRestart, bpNext, bpClose };
QIcon ButtonPicture(TButtonPicture aPicture);

}  // namespace wizard
