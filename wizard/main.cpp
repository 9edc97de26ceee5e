// The update wizard on the machine's own HID devices.
#include <QApplication>

#include "link/hid_platform.h"
#include "link/linux/linux_hid_platform.h"
#include "wizard/application.h"
#include "wizard/main_form.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  wizard::PrepareApplication(application);
  auto platform = std::make_shared<usb::TLinuxHidPlatform>();
  usb::BindHidPlatform(platform);
  // Declared last, so destroyed first: the form's destructor may still serve events and saves the
  // placement, which needs the application and the platform alive.
  wizard::TMainForm form(platform);
  form.show();
  const int result = application.exec();
  return result;
}
