// The Linux adapter's report-descriptor parser over hostile descriptors. Beyond reading nothing
// outside the bytes it is given, its result must be consistent: lengths only with success, and a
// kind's length either 0 or at least 2 (a data byte and the report ID byte).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/linux/hid_report_lengths.h"

namespace {

void CheckLength(std::uint16_t aLength) {
  fuzzing::Require(aLength == 0 || aLength >= 2, "a report length counts a data byte and the ID byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  // A copy of exactly the input's size, so that a read past its end is caught.
  const std::vector<std::uint8_t> descriptor(aData, aData + aSize);
  const usb::THidDescriptorParse parse = usb::ParseHidReportLengths(descriptor.data(), descriptor.size());
  if (!parse.Ok()) {
    const usb::THidReportLengths& lengths = parse.Lengths;
    fuzzing::Require(
        lengths.Input == 0 && lengths.Output == 0 && lengths.Feature == 0 && !lengths.UsesReportIds,
        "a refused descriptor gives no lengths");
    return 0;
  }
  CheckLength(parse.Lengths.Input);
  CheckLength(parse.Lengths.Output);
  CheckLength(parse.Lengths.Feature);

  return 0;
}
