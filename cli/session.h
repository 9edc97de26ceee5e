#pragma once

// Finding the Corvane a command is meant for and opening it.

#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "link/hid_platform.h"
#include "link/hid_usb.h"
#include "station/device.h"
#include "update/connection_check.h"

namespace cli {

struct TCommandContext {
  const TOptions& Options;
  TOutput& Out;
  std::shared_ptr<usb::IHidPlatform> Platform;
};

// The paths of every attached Corvane, in the platform's order.
std::vector<std::string> CorvanePaths(usb::THidUsb& aSearchUSB);

// A link set up for Corvanes on aPlatform.
std::unique_ptr<usb::THidUsb> MakeCorvaneLink(const std::shared_ptr<usb::IHidPlatform>& aPlatform);

// One open Corvane; the device object is identified (Update(false)) once opened.
struct TSession {
  std::unique_ptr<usb::THidUsb> USB;
  std::unique_ptr<station::TDevice> Device;
  std::string Serial;
};

// Opens the Corvane --device or --serial names, or the only one attached. On failure the error is
// given through aContext.Out and the exit code returned (ecNoDevice, ecNoAccess); 0 on success.
int OpenCorvane(const TCommandContext& aContext, TSession& aSession);

using update::ModeName;

// A line in the run's log naming the Corvane at aPath as it identified itself.
void LogCorvane(const std::string& aPath, const std::string& aSerial, const station::TDevice& aDevice);

}  // namespace cli
