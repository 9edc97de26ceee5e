/*
 * Reads the arguments once from left to right into a TCommandLine. The first help, version or
 * error ends the walk, so whatever follows it is not checked; when an option is repeated, the last
 * value stays. The parser and the usage text both go by the spec's TavikVersion flag, so that
 * option is listed exactly where it is accepted.
 */
#include "wizard/qt/command_line.h"

#include <cctype>

namespace wizard {
namespace {

// Software versions are two bytes: at most four hexadecimal digits.
constexpr std::size_t kMaxVersionDigits = 4;

// Builds the value digit by digit: "0105" and "105" both give 0x0105, which is 261. Four digits
// reach 0xFFFF at most, so the final cast loses nothing. A "0x" prefix fails, as x is no
// hexadecimal digit.
std::optional<std::uint16_t> ParseHexVersion(const std::string& aText) {
  if (aText.empty() || aText.size() > kMaxVersionDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : aText) {
    // The cast matters because isxdigit is undefined for a negative char, which a non-ASCII byte
    // can be.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

TCommandLine Failed(std::string aError) {
  TCommandLine line;
  line.Action = TCommandLine::TAction::caError;
  line.Error = std::move(aError);
  return line;
}

}  // namespace

TCommandLine ParseCommandLine(const TCommandLineSpec& aSpec, const std::vector<std::string>& aArguments) {
  TCommandLine line;
  for (std::size_t i = 0; i < aArguments.size(); ++i) {
    std::string name = aArguments[i];
    std::optional<std::string> value;
    // Only the first '=' splits, so "--drive=a=b" yields the value "a=b". Short options are not
    // split: "-h=1" stays whole and ends as an unknown option.
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const bool takesValue = name == "--drive" || (aSpec.TavikVersion && name == "--tavik-version");
    if (takesValue && !value) {
      if (i + 1 >= aArguments.size()) return Failed("option '" + name + "' needs a value");
      // The next argument is taken whatever it looks like: "--drive --help" makes "--help" the
      // folder.
      value = aArguments[++i];
    }
    if (!takesValue && value) return Failed("option '" + name + "' takes no value");
    if (name == "--help" || name == "-h") {
      line.Action = TCommandLine::TAction::caHelp;
      return line;
    }
    if (name == "--version" || name == "-v") {
      line.Action = TCommandLine::TAction::caVersion;
      return line;
    }
    if (name == "--drive") {
      // Reached with "--drive=" as well as with an empty argument after "--drive".
      if (value->empty()) return Failed("option '--drive' needs a folder");
      line.Drive = *value;
    } else if (name == "--tavik-version") {
      line.TavikVersion = ParseHexVersion(*value);
      if (!line.TavikVersion) {
        return Failed("invalid value '" + *value +
                      "' for option '--tavik-version': expected 1 to 4 hexadecimal digits");
      }
    } else if (!name.empty() && name[0] == '-') {
      return Failed("unknown option '" + name + "'");
    } else {
      return Failed("unexpected argument '" + name + "'");
    }
  }
  return line;
}

std::string Usage(const TCommandLineSpec& aSpec) {
  std::string text = "Usage: " + aSpec.Program + " [options]\n" + aSpec.Purpose + "\n\nOptions:\n";
  text += "  -h, --help             Show this help and end.\n";
  text += "  -v, --version          Show the program's version and end.\n";
  text +=
      "  --drive <dir>          Drive the wizard by keyboard, print what it shows and save page\n"
      "                         pictures in <dir>.\n";
  if (aSpec.TavikVersion) {
    text +=
        "  --tavik-version <hex>  Software version the simulated Tavik runs, 1 to 4 hexadecimal\n"
        "                         digits (default 0103; 0105 shows a refusal).\n";
  }
  return text;
}

}  // namespace wizard
