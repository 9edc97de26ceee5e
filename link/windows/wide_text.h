#pragma once

#include <string>
#include <string_view>

#include "link/guid.h"
#include "link/os/windows/windows_api.h"

namespace usb {

// Device paths travel through the link as UTF-8 and through the system as UTF-16.
std::wstring ToWide(std::string_view aText);
std::string FromWide(std::wstring_view aText);

GUID ToSystemGuid(const TGuid& aGuid);
TGuid FromSystemGuid(const GUID& aGuid);

}  // namespace usb
