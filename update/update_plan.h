#pragma once

// Every decision an update takes before it writes anything, in one place: what the Tavik gets, the
// image of its flash and how many segments that takes. The update thread acts on it, and a dry run
// reports it, so the two cannot disagree.

#include <array>
#include <cstdint>
#include <vector>

#include "messages/messages.h"
#include "update/flash_layout.h"
#include "update/update_request.h"

namespace update {

// What the Tavik runs, as the update finds out before it writes anything.
struct TTavikFound {
  // It answered only in its boot loader: it gets the firmware whatever it had.
  bool BootMode = false;
  // The software version of the firmware it runs; not known in boot mode.
  std::uint16_t SoftwareVersion = 0;
};

enum class TPlanOutcome {
  poWrite,            // write the segments
  poTavikNewer,       // the Tavik runs newer software than the firmware available
  poAlreadyUpToDate,  // only the firmware was asked for, and the Tavik runs that version already
  poImageFailed,      // the firmware text did not turn into an image
  poNothingToWrite,   // the image holds no segment to write
};

struct TUpdatePlan {
  TPlanOutcome Outcome = TPlanOutcome::poWrite;
  // What the user reads for every outcome but poWrite.
  messages::TMessage Message;
  // The firmware available: carried, or the user's own.
  std::uint16_t AvailableVersion = 0;
  bool WritesFirmware = false;
  bool WritesResources = false;
  // The 32 KiB the Tavik's flash is to hold; 0xFF where nothing is written.
  std::vector<std::uint8_t> Image;
  // Segment 216 as the firmware alone leaves it, written to clear the resource table before the
  // other resource segments: 0xFF unless the firmware text put data there.
  std::array<std::uint8_t, kSegmentSize> ResourceTableClearing{};
  // The non-empty segments of Image, each written once.
  int SegmentsToWrite = 0;
};

// The plan for aTavik and aRequest, its containers loaded already. Reads nothing but its arguments.
TUpdatePlan PlanUpdate(const TTavikFound& aTavik, const TUpdateRequest& aRequest);

}  // namespace update
