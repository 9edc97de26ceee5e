/*
 * Turns a program's arguments into a TCommandLine, and builds the help text and the logged
 * options. ParseCommandLine walks the arguments once from left to right, asks TakesValue whether
 * an option needs a value and hands number texts to ParseHexVersion or ParseCount. The first
 * mistake ends the walk with the result of Failed. Conditions between options are checked after
 * the walk, so their order on the command line does not matter. Nothing is printed here: the
 * caller acts on Action.
 */
#include "wizard/flow/command_line.h"

#include <cctype>
#include <cstdio>

namespace wizard {
namespace {

// Software versions are two bytes: at most four hexadecimal digits.
constexpr std::size_t kMaxVersionDigits = 4;
// An update writes a few hundred segments; a larger count would never be reached.
constexpr unsigned kMaxSegment = 9999;
// Enough updates in one session to show whether memory grows; each takes a quarter of a minute.
constexpr unsigned kMaxDriveRounds = 100;

// Four digits reach 0xFFFF at most, so the cast at the end loses nothing. "0103" runs through 0,
// 1, 0x10 and 0x103. A "0x" prefix is refused, because 'x' is no hexadecimal digit.
std::optional<std::uint16_t> ParseHexVersion(const std::string& aText) {
  if (aText.empty() || aText.size() > kMaxVersionDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : aText) {
    // The cast is needed where char is signed: a byte of a UTF-8 umlaut would be negative, which
    // isxdigit does not accept.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// Digits only: a sign or a blank gives none. The length limit keeps the sum from overflowing, and
// it counts leading zeros too: "0007" is 7, "00007" is refused. "0" is a valid count, different
// from none.
std::optional<unsigned> ParseCount(const std::string& aText) {
  if (aText.empty() || aText.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : aText) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > kMaxSegment) return std::nullopt;
  return value;
}

// Starts from a fresh line, so options read before the mistake are not passed on.
TCommandLine Failed(std::string aError) {
  TCommandLine line;
  line.Action = TCommandLine::TAction::caError;
  line.Error = std::move(aError);
  return line;
}

// Must agree with the branches in ParseCommandLine: they dereference the value without testing it,
// relying on a true from here. A new option with a value needs an entry in both places. For an
// option the spec does not accept the answer is false, so the argument after it is not consumed.
bool TakesValue(const TCommandLineSpec& aSpec, const std::string& aName) {
  if (aName == "--language") return true;
  if (aSpec.Drive && aName == "--drive") return true;
  if (aSpec.Simulation && aSpec.Drive && (aName == "--sim-timeline" || aName == "--drive-rounds"))
    return true;
  return aSpec.Simulation && (aName == "--tavik-version" || aName == "--unplug-at-segment");
}

}  // namespace

// An option given twice keeps its last value. Help and version return at once: a wrong argument
// after them goes unnoticed, one before them is still an error.
TCommandLine ParseCommandLine(const TCommandLineSpec& aSpec, const std::vector<std::string>& aArguments) {
  TCommandLine line;
  for (std::size_t i = 0; i < aArguments.size(); ++i) {
    std::string name = aArguments[i];
    std::optional<std::string> value;
    // Splits "--name=value" at the first '=', so "--drive=a=b" gives the value "a=b". "--drive="
    // gives an empty value, which is not the same as a missing one. A single-dash argument such as
    // "-h=1" stays whole and ends as an unknown option.
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const bool takesValue = TakesValue(aSpec, name);
    if (takesValue && !value) {
      if (i + 1 >= aArguments.size()) return Failed("option '" + name + "' needs a value");
      // Takes the next argument whatever it looks like, even one starting with dashes, and moves i
      // past it so that the loop does not read it as an option.
      value = aArguments[++i];
    }
    // Catches "--no-tavik=1", and also "=value" on a name this program does not accept, before the
    // unknown option check is reached.
    if (!takesValue && value) return Failed("option '" + name + "' takes no value");
    if (name == "--help" || name == "-h") {
      line.Action = TCommandLine::TAction::caHelp;
      return line;
    }
    if (name == "--version" || name == "-v") {
      line.Action = TCommandLine::TAction::caVersion;
      return line;
    }
    if (name == "--drive" && aSpec.Drive) {
      if (value->empty()) return Failed("option '--drive' needs a folder");
      line.Drive = *value;
    } else if (name == "--language") {
      if (*value == "de") {
        line.Language = messages::TLanguage::lGerman;
      } else if (*value == "en") {
        line.Language = messages::TLanguage::lEnglish;
      } else {
        return Failed("invalid value '" + *value + "' for option '--language': expected de or en");
      }
    } else if (name == "--tavik-version" && aSpec.Simulation) {
      line.TavikVersion = ParseHexVersion(*value);
      if (!line.TavikVersion) {
        return Failed("invalid value '" + *value +
                      "' for option '--tavik-version': expected 1 to 4 hexadecimal digits");
      }
    } else if (name == "--no-tavik" && aSpec.Simulation) {
      line.NoTavik = true;
    } else if (name == "--unplug-at-segment" && aSpec.Simulation) {
      line.UnplugAtSegment = ParseCount(*value);
      if (!line.UnplugAtSegment) {
        return Failed("invalid value '" + *value +
                      "' for option '--unplug-at-segment': expected a count from 0 to 9999");
      }
    } else if (name == "--sim-timeline" && aSpec.Simulation && aSpec.Drive) {
      if (value->empty()) return Failed("option '--sim-timeline' needs a file");
      line.SimTimeline = *value;
    } else if (name == "--drive-rounds" && aSpec.Simulation && aSpec.Drive) {
      const std::optional<unsigned> rounds = ParseCount(*value);
      // ParseCount lets 0 through, so the lower bound is tested here.
      if (!rounds || *rounds < 1 || *rounds > kMaxDriveRounds) {
        return Failed("invalid value '" + *value + "' for option '--drive-rounds': expected 1 to " +
                      std::to_string(kMaxDriveRounds));
      }
      line.DriveRounds = *rounds;
    } else if (name == "--quit-at-first-paint") {
      line.QuitAtFirstPaint = true;
    } else if (!name.empty() && name[0] == '-') {
      // Options known to the parser but not accepted by aSpec end here as well. An empty argument
      // goes on to the message below.
      return Failed("unknown option '" + name + "'");
    } else {
      return Failed("unexpected argument '" + name + "'");
    }
  }
  if (line.SimTimeline && !line.Drive) return Failed("option '--sim-timeline' needs '--drive'");
  // An explicit "--drive-rounds 1" equals the default and passes without a timeline.
  if (line.DriveRounds > 1 && !line.SimTimeline)
    return Failed("option '--drive-rounds' needs '--sim-timeline'");
  if (line.NoTavik && (line.TavikVersion || line.UnplugAtSegment)) {
    return Failed("option '--no-tavik' leaves no Tavik for '--tavik-version' or '--unplug-at-segment'");
  }
  return line;
}

// The optional blocks depend on the same spec flags as the parser, so a program's help does not
// offer options it would refuse.
std::string Usage(const TCommandLineSpec& aSpec) {
  std::string text = "Usage: " + aSpec.Program + " [options]\n" + aSpec.Purpose + "\n\nOptions:\n";
  text += "  -h, --help             Show this help and end.\n";
  text += "  -v, --version          Show the program's version and end.\n";
  text +=
      "  --language <de|en>     The window's language, whatever the desktop's is (German or\n"
      "                         English).\n";
  if (aSpec.Drive) {
    text +=
        "  --drive <dir>          Drive the wizard by keyboard, print what it shows and save page\n"
        "                         pictures in <dir>.\n";
  }
  if (aSpec.Simulation) {
    text +=
        "  --tavik-version <hex>  Software version the simulated Tavik runs, 1 to 4 hexadecimal\n"
        "                         digits (default 0103; 0105 shows a refusal).\n"
        "  --no-tavik             Nothing on the simulated Corvane's feedback socket.\n"
        "  --unplug-at-segment <n>\n"
        "                         Unplug the simulated Corvane once the Tavik has taken <n>\n"
        "                         segments: what a pulled cable looks like.\n";
  }
  return text;
}

// Gives the options in a fixed order with one space between them, whatever order they were typed
// in, for example "--language en --tavik-version 0103". Empty when none of them was given.
std::string LoggedOptions(const TCommandLine& aLine) {
  std::string options;
  const auto add = [&options](const std::string& aOption) {
    if (!options.empty()) options += ' ';
    options += aOption;
  };
  if (aLine.Drive) add("--drive");
  if (aLine.Language)
    add(*aLine.Language == messages::TLanguage::lEnglish ? "--language en" : "--language de");
  if (aLine.TavikVersion) {
    // Four digits and the terminating zero fit, since the value is 16 bits wide.
    char version[8];
    std::snprintf(version, sizeof version, "%04X", static_cast<unsigned>(*aLine.TavikVersion));
    add(std::string("--tavik-version ") + version);
  }
  if (aLine.NoTavik) add("--no-tavik");
  // Tests whether a count was given, not its value, so a count of 0 is logged too.
  if (aLine.UnplugAtSegment) add("--unplug-at-segment " + std::to_string(*aLine.UnplugAtSegment));
  return options;
}

}  // namespace wizard
