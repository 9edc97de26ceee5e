#pragma once

// The messages a user reads, as an identifier plus arguments. Render gives the German text the
// devices' users know, word for word, or the same message in English; a machine-readable front end
// passes the identifier on.
//
// The station and the update procedure hand their messages on as finished German text; Recognize
// turns such a text back into its identifier and arguments.

#include <string>
#include <string_view>
#include <vector>

#include "update/language.h"

namespace update {

enum class TMessageId {
  // The check before an update.
  miNoCorvane,
  miMoreThanOneCorvane,
  miStationFirmwareOutdated,
  miAutoInformNotRead,
  miAutoInformNotSet,
  miNoTavik,
  miCorvaneInUse,
  miCorvaneNotAccessible,
  // The update procedure.
  miCarriedDataNotLoaded,
  miTavikNotAnswering,
  miTavikVersionNotRead,
  miTavikSoftwareNewer,  // installed version, available version
  miAlreadyUpToDate,     // installed version
  miBootModeNotInitialised,
  miResetVectorTableNotInitialised,
  miResourceTableNotInitialised,
  miFirmwareNotComputed,
  miNoUpdateNecessary,
  miSegmentNotWritten,  // count of segments written before
  miProgramRoutineNotEnded,
  // What the update is doing, while it runs.
  miComputingWriteBuffer,
  miUpdatingFirmwareAndResources,
  miUpdatingResources,
  miProgrammingStarting,
  miPreparingData,
  // The image builder.
  miFileNotFound,              // file name
  miBuilderParametersInvalid,  // file name, source pointer
  miAddressOutsideFlash,       // address
  miAccessViolation,
  // The station's bootloader.
  miSectorNotEraseable,  // sector number
  miSectorEraseFailed,   // sector number
  miSectorNotWriteable,  // sector number
  miSectorWriteFailed,   // sector number, address
  miUnknownSectorNotReadable,
  miSectorNotReadable,  // sector number
  miSectorReadFailed,   // sector number, address
  miDataDiffers,        // sector number, address, expected, read
  miFinalizationNotSent,
  miApplicationNotValid,
  miStartNotSent,
  miResetRefused,
  miResetNotSent,
  // Any other text, carried as its one argument.
  miText,
};

struct TMessage {
  TMessageId Id = TMessageId::miText;
  std::vector<std::string> Args;
};

// A stable lower-case name of the identifier ("no-corvane"), for machine-readable output.
std::string_view MessageKey(TMessageId aId);

// The last identifier, for walking all of them.
inline constexpr TMessageId kLastMessageId = TMessageId::miText;

// The text of aId in aLanguage, "%s" standing for each argument in turn.
std::string_view MessagePattern(TMessageId aId, TLanguage aLanguage);

// The German text of aMessage; missing arguments render empty.
std::string Render(const TMessage& aMessage);
// The text of aMessage in aLanguage; missing arguments render empty.
std::string Render(const TMessage& aMessage, TLanguage aLanguage);

// The identifier and arguments of a text Render would give. Several messages joined by carriage
// returns, and any text no pattern matches, come back as miText with the whole text.
TMessage Recognize(const std::string& aText);

// A German text from the station or the update procedure in aLanguage: each of several messages
// joined by carriage returns on its own, and a text no pattern matches as it is.
std::string Translate(const std::string& aText, TLanguage aLanguage);

}  // namespace update
