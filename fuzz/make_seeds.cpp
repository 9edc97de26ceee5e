// Writes the committed seed corpora: fuzz/corpus/<target>/<name>. Run it again after changing the
// input layout of a target:  build/fuzz/fuzz_make_seeds fuzz/corpus
//
// The seeds are small meaningful inputs: real HEX lines, the carried stored form data and tiny
// container streams, report descriptors of real kinds of devices, and plans with replies that
// walk the station's main conversations.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "containers/binary_container.h"
#include "containers/form_stream.h"
#include "containers/string_container.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path gRoot;

void Write(const std::string& aTarget, const std::string& aName, const Bytes& aBytes) {
  const fs::path folder = gRoot / aTarget;
  fs::create_directories(folder);
  std::ofstream file(folder / aName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", (folder / aName).c_str());
    std::exit(1);
  }
}

Bytes ReadFile(const fs::path& aPath) {
  std::ifstream file(aPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes Text(std::string_view aText) {
  return Bytes(aText.begin(), aText.end());
}

Bytes Cat(std::initializer_list<Bytes> aParts) {
  Bytes all;
  for (const Bytes& part : aParts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---- fuzz_firmware_builder: byte 0 FlashStart/BufferOffset choice, byte 1 FlashSize choice ----

std::vector<std::string> Lines(const Bytes& aText) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t byte : aText) {
    if (byte == '\n') {
      lines.push_back(line + '\n');
      line.clear();
    } else {
      line.push_back(static_cast<char>(byte));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void FirmwareSeeds(const fs::path& aRepository) {
  const std::vector<std::string> firmware = Lines(ReadFile(aRepository / "resources/data/Firmware104.hex"));
  std::string head;
  for (std::size_t i = 0; i < 12 && i < firmware.size(); ++i)
    head += firmware[i];
  std::string tail;
  for (std::size_t i = firmware.size() >= 4 ? firmware.size() - 4 : 0; i < firmware.size(); ++i)
    tail += firmware[i];
  // FlashStart 0, BufferOffset 0, FlashSize 0x7C00: the Tavik's window.
  Write("firmware_builder", "tavik_head", Cat({{0, 0}, Text(head)}));
  Write("firmware_builder", "tavik_tail", Cat({{0, 0}, Text(tail)}));
  // Extended addresses into a window at 0x10000 of 0x20000 bytes.
  Write("firmware_builder", "extended_addresses",
        Cat({{2, 6},
             Text(":020000021000EC\r\n:10001000000102030405060708090A0B0C0D0E0F68\r\n"
                  ":020000040001F9\r\n:0400000011223344EA\r\n:00000001FF\r\n")}));
  // The last 16 bytes of the Tavik window, an end-of-file record in the middle, lower-case digits.
  Write("firmware_builder", "window_end",
        Cat({{0, 0}, Text(":107BF000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF00\n:00000001FF\n:02000000abcd84\n")}));
  // Lines that are no records, a long record and a record cut short.
  Write("firmware_builder", "odd_lines",
        Cat({{0, 0},
             Text("; comment\n  :0400000001020304F2\n\n:2000000000112233445566778899AABBCCDDEEFF"
                  "00112233445566778899AABBCCDDEEFFF0\n:10")}));
}

// ---- fuzz_container_stream ----

void ContainerSeeds(const fs::path& aRepository) {
  Write("container_stream", "main_form", ReadFile(aRepository / "resources/data/MainForm.bin"));

  containers::TStringContainer scrambled(nullptr);
  scrambled.SetSoftwareVersion(0x0104);
  scrambled.SetID(7);
  for (const char* line : {":0400000001020304F2", "", ":00000001FF"})
    scrambled.AddLine(line);
  Write("container_stream", "string_container_secure", containers::WriteContainerStream(scrambled));

  containers::TStringContainer plain(nullptr);
  plain.SetSecure(false);
  plain.AddLine("Zeile mit Umlaut ä");
  plain.AddLine(std::string(300, 'x'));
  plain.AddLine("\xE4\xB8\xAD\xE6\x96\x87");  // two characters that the UTF-16 form stores shorter
  Write("container_stream", "string_container_plain", containers::WriteContainerStream(plain));

  containers::TBinaryContainer block(nullptr);
  const std::string blockFile = (fs::temp_directory_path() / "tavik_seed_block.bin").string();
  {
    std::ofstream file(blockFile, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 16; ++i)
      file.put(static_cast<char>(i * 17));
  }
  block.Reload(blockFile, 0x0104);
  fs::remove(blockFile);
  block.SetDesignLeft(-300);
  block.SetDesignTop(70000);
  Write("container_stream", "binary_container", containers::WriteContainerStream(block));

  const std::array<containers::TFormChild, 2> children = {
      {{"TavikFirmware", &scrambled}, {"TavikResource", &block}}};
  Write("container_stream", "small_form", containers::WriteFormStream("TMainForm", "MainForm", children));
}

// ---- fuzz_hid_descriptor ----

void DescriptorSeeds() {
  // The command station: vendor page, one 64-byte input and one 64-byte output report, no IDs.
  Write("hid_descriptor", "corvane",
        {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF,
         0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x03, 0x91, 0x02, 0xC0});
  // A boot keyboard: modifier bits, reserved byte, LED output, six key codes.
  Write("hid_descriptor", "keyboard",
        {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
         0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
         0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
         0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0});
  // A boot mouse: nested physical collection, three buttons, padding, X and Y.
  Write("hid_descriptor", "mouse",
        {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15,
         0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0x05, 0x01,
         0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0});
  // Numbered reports of three kinds, Push and Pop around a changed size, and a long item.
  Write("hid_descriptor", "numbered_push_pop_long",
        {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02,
         0xA4, 0x75, 0x10, 0x85, 0x02, 0x95, 0x20, 0x81, 0x02, 0xB4, 0x95, 0x04, 0x91, 0x02, 0xFE,
         0x02, 0x10, 0xAA, 0xBB, 0x85, 0x03, 0x97, 0x10, 0x00, 0x00, 0x00, 0xB1, 0x02, 0xC0});
}

// ---- fuzz_corvane: byte 0 report lengths, byte 1 plan length, the plan, then the reply bytes ----

// Command numbers of the plan (the order of the fuzz target's command table).
enum TPlan : std::uint8_t {
  pUpdate = 0,
  pAutoInform = 2,
  pSerial = 3,
  pSettings = 4,
  pSecurity = 5,
  pDCC = 6,
  pWirelessModule = 7,
  pSystemState = 8,
  pNetworkChildren = 9,
  pRailCom = 10,
  pTestMode = 12,
  pVersion = 13,
  pResetCPU = 14,
  pBootMode = 15,
  pWriteBlock = 19,
  pTavikFrame = 20,
  pTransferWireless = 21,
  pRawTransfer = 22,
  pEraseSector = 23,
  pDownloadOrVerify = 24,
  pEraseAll = 25,
  pBootloaderStep = 26,
  pHandheld = 27,
};

// Report lengths of 65 bytes each way, the plan, the replies.
Bytes CorvaneInput(const Bytes& aPlan, const Bytes& aReplies, std::uint8_t aShape = 0) {
  return Cat({{aShape, static_cast<std::uint8_t>(aPlan.size())}, aPlan, aReplies});
}

// Reply bytes for one command: one chosen report of kind 1 with aHeader and aData, then the tail.
Bytes ChosenWellFormed(std::uint8_t aAnswerIndex, const Bytes& aData) {
  return Cat({{1, static_cast<std::uint8_t>(aAnswerIndex << 2 | 1), static_cast<std::uint8_t>(aData.size())},
              aData});
}

Bytes Identification(std::uint8_t aMode, std::uint8_t aValid, const Bytes& aTexts) {
  return Cat({{aMode, aValid, 0x02, 0x01, 0, 0, 0x8C, 0, 0, 0}, aTexts});
}

void CorvaneSeeds() {
  // The wizard's conversation with a well-behaved station: identification, auto-inform flags, the
  // Tavik's test mode, version, reset, boot mode and two block writes.
  Write("corvane", "wizard_flow",
        CorvaneInput({pUpdate, pAutoInform, 0x20, pTestMode, pVersion, pResetCPU, 1, pBootMode, pWriteBlock,
                      0, 0x11, pWriteBlock, 216, 0x5A, pBootMode},
                     {}));

  // The station's settings and status records.
  Write("corvane", "settings_and_status",
        CorvaneInput({pUpdate, pSerial, pSettings, pSecurity, pDCC, pWirelessModule, pSystemState,
                      pNetworkChildren, pRailCom},
                     {}));

  // A station in its bootloader: sector scan, download and verification of an image with two
  // runs, erase, finish, start and reset.
  const Bytes bootloaderIdentification =
      ChosenWellFormed(0, Identification(1, 0, {'V', 0, 0, 0, 'C', 0, 0, 0}));
  // 1920 bytes, 64 bytes from 0x10 and 8 bytes from 0x400 written
  const Bytes image = {0xF0, 2, 0x10, 0x00, 0x40, 0x21, 0x00, 0x04, 0x08, 0x80};
  Write(
      "corvane", "bootloader_flow",
      CorvaneInput(
          Cat({{pUpdate, pDownloadOrVerify, 1},
               image,
               {pDownloadOrVerify, 0},
               image,
               {pEraseSector, 2, pEraseAll, pBootloaderStep, 0, pBootloaderStep, 1, pBootloaderStep, 2, 1}}),
          bootloaderIdentification));

  // A bootloader whose four flash sectors all lie at 0xFFFFFF00 and reach 0x100 bytes past the end
  // of the address space, and a download of data that crosses that end: the host must stop at the
  // last address (this once wrapped to address 0).
  Bytes wrappingSectors = bootloaderIdentification;
  for (std::uint8_t index = 1; index <= 4; ++index) {
    const Bytes record = {index, 0x8F, index, 0, 0, 0, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0, 0};
    wrappingSectors = Cat({wrappingSectors, ChosenWellFormed(0, record)});
  }
  Write("corvane", "sectors_past_the_address_space",
        CorvaneInput({pUpdate, pDownloadOrVerify, 1, 0x30, 1, 0xF0, 0x00, 0x40, 0x11}, wrappingSectors));

  // Identification replies a hostile station might give: texts without their end; a length byte
  // of 255; a stray report of another header, a report with length byte 1 and one whose length
  // byte claims more bytes than arrived, each before the answer.
  Write("corvane", "hostile_identification",
        CorvaneInput({pUpdate, pUpdate, pUpdate},
                     Cat({ChosenWellFormed(0, Identification(2, 1, {'V', 0, 'a', 0, 'r'})),
                          {1, 2, 0xFF, 0x01, 4, 1, 2, 3, 4},
                          {3, 3,    9,    0x00, 0x0A, 0x7F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 3,
                           3, 0x00, 0x01, 0x01, 3,    6,    0x00, 0x20, 0x01, 0x02, 0x01, 0x02}})));

  // Wireless handhelds through the tunnel: each service and boot loader command once (with the
  // arguments each takes), then a raw tunnel exchange with a short read buffer.
  const std::vector<Bytes> handheldArguments = {{},
                                                {0x21, 0x43},
                                                {1, 0x0F},
                                                {5, 1},
                                                {2, 0xFF},
                                                {80, 40},
                                                {},
                                                {},
                                                {0, 0, 48},
                                                {0x10, 0, 3, 7, 8, 9},
                                                {},
                                                {0, 0x10, 0, 0},
                                                {0xFF, 0, 0x10, 0, 0},
                                                {0, 0x10, 0, 0},
                                                {0xF0, 0x10, 0, 0, 1, 4, 1, 2, 3, 4},
                                                {0, 0x10, 0, 0, 54},
                                                {30},
                                                {1}};
  Bytes handheldPlan;
  for (std::uint8_t command = 0; command < handheldArguments.size(); ++command) {
    const Bytes step = Cat({{pHandheld, 0x34, 0x12, command}, handheldArguments[command]});
    handheldPlan.insert(handheldPlan.end(), step.begin(), step.end());
  }
  const Bytes tunnel = {pTransferWireless, 0x34, 0x12, 0xE1, 3, 0xA, 0xB, 0xC, 2};
  handheldPlan.insert(handheldPlan.end(), tunnel.begin(), tunnel.end());
  Write("corvane", "handheld_commands", CorvaneInput(handheldPlan, {}));

  // A Tavik frame of the caller's own, and a raw exchange of an unknown header.
  Write("corvane", "tavik_frame_and_raw",
        CorvaneInput({pTavikFrame, 3, 0xD1, 0x0B, 0xDA, 10, pRawTransfer, 0x7E, 2, 0x55, 0xAA, 1}, {}));

  // The wizard's conversation with a station whose output reports are 64 bytes (one short) and
  // whose input reports are 100 bytes.
  Write("corvane", "odd_report_lengths",
        CorvaneInput({pUpdate, pAutoInform, 0x20, pVersion, pWriteBlock, 3, 0x77}, {}, 1));
  Write("corvane", "long_input_reports", CorvaneInput({pUpdate, pSettings, pTestMode}, {}, 5));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  const fs::path repository = fs::path(TAVIK_REPOSITORY);
  FirmwareSeeds(repository);
  ContainerSeeds(repository);
  DescriptorSeeds();
  CorvaneSeeds();
  return 0;
}
