/*
 * Takes hidraw device paths apart, puts them together, and builds one from a node's sysfs path.
 * The functions keep no state; the parsers read views of the caller's text and give nothing at the
 * first mismatch. ParseHidrawPath leaves the node to HidrawNodeNumber and the middle part to
 * ParseIdPair. HidrawPathFromSysPath takes its IDs from ParseHidId and ends in FormatHidrawPath,
 * so both ways of making a path share one spelling.
 */
#include "link/linux/hidraw_path.h"

#include <cctype>
#include <cstdio>

namespace usb {
namespace {

constexpr std::string_view kNodePrefix = "/dev/hidraw";

bool IsHexDigit(char aChar) {
  return std::isxdigit(static_cast<unsigned char>(aChar)) != 0;
}

// Parses exactly aText as hexadecimal of 1 to 8 digits.
std::optional<std::uint32_t> ParseHex(std::string_view aText) {
  // Eight digits fill 32 bits exactly, so the shift below never pushes a digit out.
  if (aText.empty() || aText.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : aText) {
    if (!IsHexDigit(c)) return std::nullopt;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string ToLower(std::string_view aText) {
  std::string result(aText);
  for (char& c : result)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// "vid_vvvv&pid_pppp" with exactly four lower-case digits each.
bool ParseIdPair(std::string_view aText, std::uint16_t& aVendor, std::uint16_t& aProduct) {
  // 17 is 4 + 4 + 5 + 4 characters. The size is tested first because substr throws when an offset
  // lies past the end.
  if (aText.size() != 17 || aText.substr(0, 4) != "vid_" || aText.substr(8, 5) != "&pid_") return false;
  for (std::string_view digits : {aText.substr(4, 4), aText.substr(13, 4)}) {
    for (char c : digits) {
      // Upper case is refused, so "vid_16D0&pid_05c2" is no valid pair although its digits are
      // hexadecimal.
      if (!IsHexDigit(c) || std::isupper(static_cast<unsigned char>(c))) return false;
    }
  }
  // Both groups have passed the digit check, so ParseHex cannot come back empty here, and four
  // digits fit 16 bits.
  aVendor = static_cast<std::uint16_t>(*ParseHex(aText.substr(4, 4)));
  aProduct = static_cast<std::uint16_t>(*ParseHex(aText.substr(13, 4)));
  return true;
}

}  // namespace

std::string FormatHidrawPath(const THidrawPath& aPath) {
  // The text takes 19 characters and a NUL, well within the buffer.
  char ids[32];
  // %04x pads with zeros and writes lower case, as ParseIdPair demands: 0x05C2 becomes "05c2".
  std::snprintf(ids, sizeof ids, "#vid_%04x&pid_%04x#", static_cast<unsigned>(aPath.VendorId),
                static_cast<unsigned>(aPath.ProductId));
  return aPath.DevNode + ids + ToLower(aPath.HidDevice);
}

std::optional<unsigned long> HidrawNodeNumber(std::string_view aDevNode) {
  if (aDevNode.substr(0, kNodePrefix.size()) != kNodePrefix) return std::nullopt;
  const std::string_view digits = aDevNode.substr(kNodePrefix.size());
  // Nine digits stay below 2^32, so the sum cannot overflow even where unsigned long has 32 bits.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  unsigned long number = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

std::optional<THidrawPath> ParseHidrawPath(std::string_view aPath) {
  const std::size_t first = aPath.find('#');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = aPath.find('#', first + 1);
  if (second == std::string_view::npos) return std::nullopt;

  THidrawPath parts;
  parts.DevNode = std::string(aPath.substr(0, first));
  if (!HidrawNodeNumber(parts.DevNode)) return std::nullopt;
  if (!ParseIdPair(aPath.substr(first + 1, second - first - 1), parts.VendorId, parts.ProductId)) {
    return std::nullopt;
  }
  parts.HidDevice = std::string(aPath.substr(second + 1));
  // A further '#' is refused, so a path has exactly three parts.
  if (parts.HidDevice.empty() || parts.HidDevice.find('#') != std::string::npos) return std::nullopt;
  return parts;
}

std::optional<THidId> ParseHidId(std::string_view aText) {
  const std::size_t first = aText.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = aText.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto bus = ParseHex(aText.substr(0, first));
  const auto vendor = ParseHex(aText.substr(first + 1, second - first - 1));
  const auto product = ParseHex(aText.substr(second + 1));
  // Checked before the casts, which would cut an ID silently. "0003:000016D0:000005C2" gives bus
  // 3, vendor 0x16D0 and product 0x05C2, while a vendor of "00010000" is refused. A third colon
  // lands in the product text, where ParseHex rejects it.
  if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
  return THidId{*bus, static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product)};
}

std::optional<std::string> HidrawPathFromSysPath(std::string_view aDevNode, std::string_view aSysPath) {
  const auto number = HidrawNodeNumber(aDevNode);
  if (!number) return std::nullopt;
  const std::string tail = "/hidraw/hidraw" + std::to_string(*number);
  // The size test keeps the subtraction from wrapping and leaves at least one character for the
  // parent. The tail starts with a slash, so node 3 does not match a path ending in "hidraw13".
  if (aSysPath.size() <= tail.size() || aSysPath.substr(aSysPath.size() - tail.size()) != tail)
    return std::nullopt;
  const std::string_view parent = aSysPath.substr(0, aSysPath.size() - tail.size());
  const std::size_t slash = parent.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // For ".../0003:16D0:05C2.0001/hidraw/hidraw3" this is "0003:16D0:05C2.0001"; the dot at index
  // 14 then separates the IDs from "0001".
  const std::string_view hidName = parent.substr(slash + 1);
  // "BBBB:VVVV:PPPP.NNNN": the IDs as HID_ID gives them, then the kernel's sequence number.
  const std::size_t dot = hidName.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == hidName.size()) return std::nullopt;
  for (char c : hidName.substr(dot + 1))
    if (!IsHexDigit(c)) return std::nullopt;
  const auto ids = ParseHidId(hidName.substr(0, dot));
  if (!ids) return std::nullopt;
  return FormatHidrawPath(
      THidrawPath{std::string(aDevNode), ids->VendorId, ids->ProductId, std::string(hidName)});
}

}  // namespace usb
