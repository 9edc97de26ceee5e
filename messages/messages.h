#pragma once

// The messages a user reads, as an identifier plus arguments. Every layer reports its failures and
// its progress this way; only a front end renders them: the German text the devices' users know,
// word for word, or the same message in English. A machine-readable front end passes the identifier on.

#include <string>
#include <string_view>
#include <vector>

#include "messages/language.h"

namespace messages {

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
  // What to do when a Corvane may not be opened.
  miAccessHelp,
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
  miUnknownSectorNotWriteable,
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

  bool operator==(const TMessage&) const = default;
};

// A failure as the station reports it: one message, or several when a read or write failure was put
// in front of an earlier one. Empty while nothing failed.
using TMessages = std::vector<TMessage>;

// Puts aMessage in front of what aMessages held, which stays behind a carriage return when rendered,
// even when it was empty.
void PutInFront(TMessages& aMessages, TMessage aMessage);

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

// Several messages, each rendered, joined by carriage returns (the latest first, as reported).
std::string Render(const TMessages& aMessages, TLanguage aLanguage = TLanguage::lGerman);

}  // namespace messages
