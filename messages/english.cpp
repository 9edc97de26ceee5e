/*
 * Maps each message identifier to its English pattern through one switch, with no state and no
 * allocation. The views point to string literals and so stay valid for the whole run. Filling in
 * the arguments is left to Render, which replaces the "%s" marks from left to right; an empty
 * result makes MessagePattern fall back to the German text.
 */
#include "messages/english.h"

namespace messages {

// A macro rather than a constant, because the compiler joins adjacent literals only:
// miCorvaneNotAccessible puts a sentence in front of it, and miAccessHelp returns it alone.
#define TAVIK_ACCESS_HELP_ENGLISH                                                                       \
  "Install the udev rule 70-corvane.rules in /usr/lib/udev/rules.d, run \"udevadm control --reload\", " \
  "then unplug the Corvane and plug it in again."

// A switch without a default: an identifier added without its English text does not compile.
std::string_view EnglishPattern(TMessageId aId) {
  using enum TMessageId;
  switch (aId) {
    case miNoCorvane:
      return "No Corvane was found";
    case miMoreThanOneCorvane:
      return "Only ONE Corvane may be connected!";
    case miStationFirmwareOutdated:
      return "The command station's firmware is not up to date! Please update the command station's firmware "
             "first!";
    case miAutoInformNotRead:
      return "The AutoInformFlags could not be read!";
    case miAutoInformNotSet:
      return "The AutoInformFlags could not be set!";
    case miNoTavik:
      return "No Tavik was found!";
    case miCorvaneInUse:
      return "The Corvane is being used by another program!";
    case miCorvaneNotAccessible:
      // The blank before the closing quote separates the two sentences once the literals are
      // joined.
      return "A Corvane is connected but may not be opened. " TAVIK_ACCESS_HELP_ENGLISH;
    case miAccessHelp:
      return TAVIK_ACCESS_HELP_ENGLISH;
    case miCarriedDataNotLoaded:
      return "The update data supplied with this program could not be loaded!";
    case miTavikNotAnswering:
      return "The update could not be started because the Tavik is not answering or is not connected!";
    case miTavikVersionNotRead:
      return "The update could not be started because the version could not be read!";
    case miTavikSoftwareNewer:
      // The version in the Tavik comes first, the available one second: "1.3" and "1.2" give "in
      // the Tavik (1.3) is newer than the available software (1.2)". Rewording must keep that
      // order, as the marks carry no numbers.
      return "The update could not be started because the software in the Tavik (%s) is newer than the "
             "available software (%s)!";
    case miAlreadyUpToDate:
      return "The installed software is already up to date (%s). No update is necessary!";
    case miBootModeNotInitialised:
      return "Boot mode could not be initialised!";
    case miResetVectorTableNotInitialised:
      return "Error initialising the reset vector table!";
    case miResourceTableNotInitialised:
      return "Error initialising the resource table!";
    case miFirmwareNotComputed:
      return "Error computing the firmware";
    case miNoUpdateNecessary:
      return "The update was not carried out because no update is necessary!";
    case miSegmentNotWritten:
      return "Error writing segment %s!";
    case miProgramRoutineNotEnded:
      return "Error ending the programming routine. Please unplug the Tavik and plug it in again!";
    case miComputingWriteBuffer:
      return "Computing the write buffer";
    case miUpdatingFirmwareAndResources:
      return "Updating the firmware and the resources...";
    case miUpdatingResources:
      return "Updating the resources...";
    case miProgrammingStarting:
      return "Starting to program (please wait...)";
    case miPreparingData:
      return "Preparing the data...";
    case miFileNotFound:
      return "The file %s was not found!";
    case miBuilderParametersInvalid:
      // "0x" belongs to the pattern, so the second argument is passed as bare digits: "1F" gives
      // SC=0x1F, while "0x1F" would give SC=0x0x1F. The same holds for the addresses and data
      // values in the patterns below.
      return "The parameters of the routine BuildFirmwareEx are invalid (FN=%s, SC=0x%s)!";
    case miAddressOutsideFlash:
      return "The address 0x%s lies outside the flash area";
    case miAccessViolation:
      return "General access violation";
    case miSectorNotEraseable:
      return "Sector %s cannot be erased";
    case miSectorEraseFailed:
      return "Error erasing sector %s";
    case miSectorNotWriteable:
      return "Sector %s cannot be written";
    case miSectorWriteFailed:
      return "Error writing to sector %s (address=0x%s)";
    case miUnknownSectorNotWriteable:
      return "An unknown sector cannot be written";
    case miUnknownSectorNotReadable:
      return "An unknown sector cannot be read";
    case miSectorNotReadable:
      return "Sector %s cannot be read";
    case miSectorReadFailed:
      return "Error reading from sector %s (address=0x%s)";
    case miDataDiffers:
      // Takes four arguments: sector, address, expected value, read value. Swapping the last two
      // would still compile and report the difference the wrong way round.
      return "Data differ in sector %s (address=0x%s, expected=0x%s, read=0x%s)";
    case miFinalizationNotSent:
      return "Error sending the finalisation sequence";
    case miApplicationNotValid:
      return "The application is not valid!";
    case miStartNotSent:
      return "Error sending the start sequence";
    case miResetRefused:
      return "Unknown error (Valid!=1)!";
    case miResetNotSent:
      return "Error sending the reset sequence";
    // Carries finished text through unchanged as its one argument. PutInFront also uses it, with
    // an empty argument, as a blank message.
    case miText:
      return "%s";
  }
  // Reached by a value that no case names, such as a number cast to TMessageId. The empty view is
  // the sign for "no English text", so no case above may return an empty string.
  return {};
}

}  // namespace messages
