// The connection check as the wizard runs it, in a process of its own so that the kernel tests can
// run it as another user. Prints the result's text and exits with the result's number.
#include <cstdio>
#include <memory>

#include "link/hid_usb.h"
#include "link/linux/linux_hid_platform.h"
#include "station/device.h"
#include "update/connection_check.h"

int main() {
  usb::THidUsb search(nullptr, std::make_shared<usb::TLinuxHidPlatform>());
  search.SetSyncDataReceived(false);
  search.SetDropReceivedPackages(false);
  update::ConfigureForCorvanes(search);
  update::TConnectionCheckOptions options;
  options.EnumerationPauseMs = 0;
  const update::TConnectionCheck check = update::CheckConnection(search, options);
  const bool ready = check.Result == update::TConnectionResult::crReady;
  std::printf("%s\n",
              ready ? "" : messages::Render({update::ConnectionResultMessage(check.Result), {}}).c_str());
  return static_cast<int>(check.Result);
}
