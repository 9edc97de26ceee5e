/*
 * Turns the version found and the user's options into a complete plan without touching the device.
 * PlanUpdate starts from an image filled with 0xFF, lets Decide choose the parts, lays in the
 * firmware and then the resources, and counts the segments that hold data. An early return leaves
 * Outcome and Message set but the image unfinished, so the outcome has to be checked before the
 * image is used.
 */
#include "update/update_plan.h"

#include <algorithm>
#include <span>
#include <string>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "station/firmware_builder.h"

namespace update {
namespace {

using messages::TMessageId;

// The firmware text as the image builder reads it.
class TContainerLines final : public station::IFirmwareLines {
 public:
  // Keeps only a reference, so the container must outlive this adapter.
  explicit TContainerLines(const containers::TStringContainer& aContainer) : fContainer(aContainer) {}
  int LineCount() const override { return fContainer.LineCount(); }
  std::string GetLine(int aIndex) const override { return fContainer.GetLine(aIndex); }

 private:
  const containers::TStringContainer& fContainer;
};

// Decides what is written from the versions and the two options; false when nothing may be.
bool Decide(const TTavikFound& aTavik, const TUpdateRequest& aRequest, TUpdatePlan& aPlan) {
  aPlan.WritesResources = !aRequest.FirmwareOnly;
  // No version is known in boot mode, so this returns before the comparisons, where the default 0
  // would pass for an old version.
  if (aTavik.BootMode) {
    aPlan.WritesFirmware = true;
    return true;
  }
  const std::uint16_t installed = aTavik.SoftwareVersion;
  if (aPlan.AvailableVersion < installed) {
    aPlan.Outcome = TPlanOutcome::poTavikNewer;
    aPlan.Message = {TMessageId::miTavikSoftwareNewer,
                     {VersionText(installed), VersionText(aPlan.AvailableVersion)}};
    return false;
  }
  // With 104 installed and 104 available the firmware is skipped unless UpdateSameVersion is set;
  // the plan then goes on with the resources alone, or ends below when FirmwareOnly rules those
  // out too.
  aPlan.WritesFirmware = aPlan.AvailableVersion > installed || aRequest.UpdateSameVersion;
  if (!aPlan.WritesFirmware && aRequest.FirmwareOnly) {
    aPlan.Outcome = TPlanOutcome::poAlreadyUpToDate;
    aPlan.Message = {TMessageId::miAlreadyUpToDate, {VersionText(installed)}};
    return false;
  }
  return true;
}

bool PlaceFirmware(const containers::TStringContainer& aFirmware, TUpdatePlan& aPlan) {
  const TContainerLines lines(aFirmware);
  messages::TMessages error;
  const station::TFirmwareImage firmware =
      station::BuildFirmwareEx(0, 0, kFirmwareWindowSize, "", &lines, error);
  if (!firmware) {
    aPlan.Outcome = TPlanOutcome::poImageFailed;
    // The builder's first message is preferred; the general one is used only when it left none.
    aPlan.Message = error.empty() ? messages::TMessage{TMessageId::miFirmwareNotComputed, {}} : error.front();
    return false;
  }
  std::copy_n(firmware->begin(), kFirmwareWindowSize, aPlan.Image.begin());
  return true;
}

void PlaceResources(const containers::TBinaryContainer& aResource, TUpdatePlan& aPlan) {
  // The block belongs from 0x6C00 up to the end of the window; anything longer is not the Tavik's.
  const std::size_t room = kFirmwareWindowSize - kResourceAddress;
  aResource.GetData(std::span<std::uint8_t>(aPlan.Image.data() + kResourceAddress,
                                            std::min<std::size_t>(aResource.DataSize(), room)));
}

}  // namespace

TUpdatePlan PlanUpdate(const TTavikFound& aTavik, const TUpdateRequest& aRequest) {
  TUpdatePlan plan;
  plan.AvailableVersion = aRequest.TavikFirmware.SoftwareVersion();
  plan.Image.assign(kFlashSize, 0xFF);
  plan.ResourceTableClearing.fill(0xFF);
  if (!Decide(aTavik, aRequest, plan)) return plan;
  if (plan.WritesFirmware && !PlaceFirmware(aRequest.TavikFirmware, plan)) return plan;
  // Taken after the firmware and before the resources: any later, the copy would hold the new
  // resource table instead of the contents meant to clear it.
  std::copy_n(plan.Image.begin() + kResourceAddress, kSegmentSize, plan.ResourceTableClearing.begin());
  if (plan.WritesResources) PlaceResources(aRequest.TavikResource, plan);
  for (int segment = 0; segment < kFirmwareWindowSize / kSegmentSize; ++segment)
    plan.SegmentsToWrite += SegmentEmpty(plan.Image, segment) ? 0 : 1;
  if (plan.SegmentsToWrite == 0) {
    plan.Outcome = TPlanOutcome::poNothingToWrite;
    plan.Message = {TMessageId::miNoUpdateNecessary, {}};
  }
  return plan;
}

}  // namespace update
