/*
 * Builds the expected flash contents from the data files and predicts what a flash holds after an
 * update. The firmware goes through the external srec_cat tool and a scratch file, the display
 * block is read as it is, and both are laid into images pre-filled with 0xFF. The images are built
 * at the first request and then shared by reference.
 */
#include "carried_images.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>

#include "update/update_thread.h"

namespace campaign {
namespace {

Bytes ReadFile(const std::filesystem::path& aPath) {
  std::ifstream file(aPath, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + aPath.string());
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The firmware window as srec_cat reads the carried HEX text. Several test processes run at once,
// so the scratch file carries the process id.
Bytes FirmwareWindowFromSrecCat() {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("campaign_firmware_" + std::to_string(::getpid()) + ".bin");
  // The fill option pads gaps in the HEX with 0xFF from 0 up to 0x7C00, so the binary file has a
  // byte for each address of the window.
  const std::string command = std::string(TAVIK_SREC_CAT) + " " + TAVIK_SOURCE_DIR +
                              "/resources/data/Firmware104.hex -Intel -fill 0xFF 0 0x7C00 -o " +
                              out.string() + " -Binary";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("srec_cat failed: " + command);
  Bytes window = ReadFile(out);
  std::filesystem::remove(out);
  if (window.size() != static_cast<std::size_t>(update::kFirmwareWindowSize))
    throw std::runtime_error("srec_cat gave a window of " + std::to_string(window.size()) + " bytes");
  return window;
}

struct TImages {
  Bytes Firmware;
  Bytes Resources;
  Bytes Both;
};

const TImages& Images() {
  // A static local is initialised by one thread while others wait. If building throws, it stays
  // uninitialised and the next call tries again.
  static const TImages images = [] {
    const Bytes window = FirmwareWindowFromSrecCat();
    const Bytes block = ReadFile(std::string(TAVIK_SOURCE_DIR) + "/resources/data/DEU_ENG_FRA_IT.bin");
    TImages made;
    made.Firmware.assign(update::kFlashSize, 0xFF);
    std::copy(window.begin(), window.end(), made.Firmware.begin());
    made.Resources.assign(update::kFlashSize, 0xFF);
    std::copy(block.begin(), block.end(), made.Resources.begin() + update::kResourceAddress);
    made.Both = made.Firmware;
    // The block goes in second because it lies inside the window: from 0x6C00 on its bytes must
    // replace what the firmware copy put there.
    std::copy(block.begin(), block.end(), made.Both.begin() + update::kResourceAddress);
    return made;
  }();
  return images;
}

}  // namespace

const Bytes& CarriedImage(bool aFirmware, bool aResources) {
  static const Bytes blank(update::kFlashSize, 0xFF);
  const TImages& images = Images();
  if (aFirmware && aResources) return images.Both;
  if (aFirmware) return images.Firmware;
  if (aResources) return images.Resources;
  return blank;
}

Bytes FlashAfter(const Bytes& aBefore, const Bytes& aImage) {
  Bytes flash = aBefore;
  for (int s = 0; s < update::kFirmwareWindowSize / update::kSegmentSize; ++s) {
    // An empty segment keeps the old bytes of aBefore instead of turning to 0xFF. Segment 216
    // starts at 216 * 128 = 0x6C00, so an image without display texts leaves the old ones
    // standing.
    if (update::SegmentEmpty(aImage, s)) continue;
    std::copy_n(aImage.begin() + s * update::kSegmentSize, update::kSegmentSize,
                flash.begin() + s * update::kSegmentSize);
  }
  return flash;
}

}  // namespace campaign
