#pragma once

namespace containers {
class TStringContainer;
class TBinaryContainer;
}  // namespace containers

namespace update {

// What one update is asked to do: the two options of the introduction page and the carried data it
// works on. The containers belong to whoever asks (the window); nobody else touches them while the
// update runs.
struct TUpdateRequest {
  containers::TStringContainer& TavikFirmware;
  containers::TBinaryContainer& TavikResource;
  // Write the firmware also when the Tavik runs the version carried.
  bool UpdateSameVersion = false;
  // Leave the display texts as they are.
  bool FirmwareOnly = false;
};

}  // namespace update
