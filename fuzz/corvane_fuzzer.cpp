// TDevice against a hostile Corvane on the virtual HID platform: the whole stack from the station
// commands through THidUsb, its endpoint threads and the virtual device, with every report the
// station returns chosen by the input.
//
// Input: byte 0 picks the station's report lengths (kReportLengths, low 3 bits) and the sector table
// view (bit 3: none, bit 4: a view that refuses rows); byte 1 = n, the length of the
// plan; the next n bytes are the plan, the commands the host runs with their arguments (one byte
// picks the command from Commands(), the command takes what it needs next); the rest are the
// station's reply bytes (see hostile_corvane.h). At most
// kMaxCommands commands run. Buffers handed to the commands have exactly the size the command is
// told, so that writing past them is caught.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/hostile_corvane.h"
#include "link/hid_usb.h"
#include "sim/virtual_hid_platform.h"
#include "station/device.h"
#include "station/sector.h"
#include "station/tvx_codec.h"

namespace {

using fuzzing::Require;
using fuzzing::TByteSource;
using station::TDevice;

constexpr int kMaxCommands = 40;
constexpr std::uint32_t kTimeOutMs = 500;
// The largest image a download or verification is given (in steps of 8 bytes).
constexpr std::size_t kImageStep = 8;

// A sector table view that checks how the station object uses it: rows are written only while they
// exist, each is freed once, and none is left once the station object is gone. It may refuse new
// rows, as a view that cannot add one does.
class TCheckingRowSink : public station::IRowSink {
 public:
  explicit TCheckingRowSink(bool aRefuseRows) : fRefuseRows(aRefuseRows) {}
  ~TCheckingRowSink() override { Require(fRows.empty(), "every row is freed with its sector"); }

  void BeginUpdate() override { ++fUpdateDepth; }
  void EndUpdate() override {
    Require(fUpdateDepth > 0, "updates of the view are bracketed");
    --fUpdateDepth;
  }
  void Clear() override { fRows.clear(); }
  station::ISectorRow* AddRow() override {
    if (fRefuseRows) return nullptr;
    fRows.push_back(std::make_unique<TRow>());
    return fRows.back().get();
  }
  void FreeRow(station::ISectorRow* aRow) override {
    const auto row =
        std::find_if(fRows.begin(), fRows.end(), [&](const auto& aHeld) { return aHeld.get() == aRow; });
    Require(row != fRows.end(), "a row is freed once, and only one of this view");
    fRows.erase(row);
  }

 private:
  class TRow : public station::ISectorRow {
   public:
    void SetCaption(const std::string& aCaption) override { fCaption = aCaption; }
    int CellCount() const override { return static_cast<int>(fCells.size()); }
    std::string Cell(int aIndex) const override {
      Require(aIndex >= 0 && aIndex < CellCount(), "a cell is read only where one is");
      return fCells[static_cast<std::size_t>(aIndex)];
    }
    void SetCell(int aIndex, const std::string& aText) override {
      Require(aIndex >= 0 && aIndex < CellCount(), "a cell is written only where one is");
      fCells[static_cast<std::size_t>(aIndex)] = aText;
    }
    void AppendCell(const std::string& aText) override { fCells.push_back(aText); }
    void SetData(station::TSector* aSector) override { fSector = aSector; }

   private:
    std::string fCaption;
    std::vector<std::string> fCells;
    station::TSector* fSector = nullptr;
  };

  bool fRefuseRows;
  int fUpdateDepth = 0;
  std::vector<std::unique_ptr<TRow>> fRows;
};

// What a command works on: the station object, and for the checks the link and the hostile station.
struct TRig {
  TDevice& device;
  usb::THidUsb& link;
  fuzzing::THostileCorvane& station;
  // Whether a command report reaches the station whole; an output report of 3 bytes carries only
  // the length and header bytes.
  bool wholeCommands;
};

// TAVIK_FUZZ_TRACE=1 lists each command and the station's state after it, to follow one input.
const bool gTrace = std::getenv("TAVIK_FUZZ_TRACE") != nullptr;

// A heap buffer of exactly the size handed over; also of size 0 it has an address of its own, so
// a command that writes into it at all is caught.
class TExactBuffer {
 public:
  // Filled with a pattern, so that a command that claims to leave it alone can be held to that.
  explicit TExactBuffer(std::size_t aSize) : fBytes(new std::uint8_t[aSize]), fSize(aSize) {
    std::fill_n(fBytes.get(), fSize, kPattern);
  }
  std::uint8_t* data() { return fBytes.get(); }
  std::span<std::uint8_t> span() { return {fBytes.get(), fSize}; }
  bool Untouched() const {
    return std::all_of(fBytes.get(), fBytes.get() + fSize, [](auto b) { return b == kPattern; });
  }

 private:
  static constexpr std::uint8_t kPattern = 0xA5;
  std::unique_ptr<std::uint8_t[]> fBytes;
  std::size_t fSize;
};

std::uint16_t Word(TByteSource& aPlan) {
  const std::uint8_t low = aPlan.Byte();
  return static_cast<std::uint16_t>(low | aPlan.Byte() << 8);
}

std::uint32_t Cardinal(TByteSource& aPlan) {
  const std::uint16_t low = Word(aPlan);
  return low | static_cast<std::uint32_t>(Word(aPlan)) << 16;
}

void TraceSectors(const TDevice& aDevice) {
  for (int index = 0; index < aDevice.Count(); ++index) {
    const station::TSector* sector = aDevice.Get(index);
    std::fprintf(stderr, "  sector %d: index %u flags %02X address %08X size %08X\n", index,
                 sector->SectorInfo().Index, sector->Flags(), sector->Adress(), sector->Size());
  }
}

// Right after a scan every sector in the list was described as valid; later commands may change
// a sector's record.
void CheckScannedSectors(const TDevice& aDevice) {
  for (int index = 0; index < aDevice.Count(); ++index) {
    const station::TSector* sector = aDevice.Get(index);
    if (sector == nullptr || !sector->Valid()) {
      if (gTrace) TraceSectors(aDevice);
      fuzzing::Broken("a scan keeps valid sectors only");
    }
  }
}

// An image of blank bytes with a few runs of data, for a download or a verification.
std::vector<std::uint8_t> Image(TByteSource& aPlan) {
  std::vector<std::uint8_t> image(aPlan.Byte() * kImageStep, 0xFF);
  for (int run = aPlan.Byte() % 4; run > 0 && !image.empty(); --run) {
    const std::size_t start = Word(aPlan) % image.size();
    const std::size_t length = std::min<std::size_t>(aPlan.Byte(), image.size() - start);
    const std::uint8_t value = aPlan.Byte();
    for (std::size_t i = 0; i < length; ++i)
      image[start + i] = static_cast<std::uint8_t>(value + i);
  }
  return image;
}

void TransferWireless(TDevice& aDevice, TByteSource& aPlan) {
  const std::uint16_t address = Word(aPlan);
  const std::uint8_t header = aPlan.Byte();
  const std::size_t writeSize = aPlan.Byte() % (TDevice::kMaxWirelessData + 2);
  const std::vector<std::uint8_t> request = aPlan.Bytes(writeSize);
  const std::uint8_t readChoice = aPlan.Byte();
  const bool withReadBuffer = (readChoice & 0x80) == 0;
  const std::uint16_t readSize = readChoice & 0x7F;
  TExactBuffer answer(readSize);
  std::uint16_t answerSize = 0xFFFF;
  const bool done =
      aDevice.TransferWireless(address, header, request.data(), static_cast<std::uint16_t>(writeSize),
                               withReadBuffer ? answer.data() : nullptr, readSize, &answerSize, kTimeOutMs);
  if (done && withReadBuffer) Require(answerSize <= readSize, "the tunnel delivers at most the buffer");
  if (!done) Require(answerSize == 0xFFFF && answer.Untouched(), "a failed tunnel exchange delivers nothing");
}

void RawTransfer(TDevice& aDevice, TByteSource& aPlan) {
  std::uint8_t header = aPlan.Byte();
  if (header == 0) header = 0x7E;  // header 0 sends nothing, so nothing would answer
  const std::size_t writeSize = aPlan.Byte() % (TDevice::kMaxReportData + 2);
  const std::vector<std::uint8_t> data = aPlan.Bytes(writeSize);
  const std::uint16_t readSize = aPlan.Byte() % 70;
  std::array<std::uint8_t, 64> command{};
  command[0] = static_cast<std::uint8_t>(std::min<std::size_t>(writeSize, TDevice::kMaxReportData) + 2);
  command[1] = header;
  std::copy_n(data.begin(), std::min<std::size_t>(writeSize, TDevice::kMaxReportData), command.begin() + 2);
  const auto answers = fuzzing::WellBehavedReplies(command);
  if (answers.empty()) {
    aDevice.Transfer(header, data.data(), static_cast<std::uint16_t>(writeSize), nullptr, 0, nullptr,
                     kTimeOutMs);
    return;
  }
  TExactBuffer reply(readSize);
  std::uint16_t replySize = 0xFFFF;
  if (aDevice.TransferEx(header, answers.front().Header, data.data(), static_cast<std::uint16_t>(writeSize),
                         reply.data(), readSize, &replySize, kTimeOutMs)) {
    // The size is what the length byte says (at most 253); only the buffer's bytes are written.
    Require(replySize <= 253, "a reply's size is its length byte's");
  } else {
    Require(replySize == 0xFFFF && reply.Untouched(), "a failed exchange delivers nothing");
  }
}

// A reading command that fails leaves its record as it was.
template <typename TRecord>
void ReadRecord(TDevice& aDevice, bool (TDevice::*aRead)(TRecord&)) {
  TRecord record;
  const auto before = Encode(record);
  if (!(aDevice.*aRead)(record)) Require(Encode(record) == before, "a failed read leaves the record alone");
}

void ReadCardinal(TDevice& aDevice, bool (TDevice::*aRead)(std::uint32_t&)) {
  std::uint32_t value = 0xDEADBEEF;
  if (!(aDevice.*aRead)(value)) Require(value == 0xDEADBEEF, "a failed read leaves the value alone");
}

void TavikFrame(TDevice& aDevice, TByteSource& aPlan) {
  const std::vector<std::uint8_t> frame = aPlan.Bytes(aPlan.Byte() % 20);
  const std::uint16_t receiveSize = aPlan.Byte() % 70;
  // A data piece gets no reply from the Tavik: asking for one would wait in vain.
  const bool piece = frame.size() > 1 && frame[1] == station::tvx::kSubSendData;
  TExactBuffer reply(receiveSize);
  const int received = aDevice.TVX_SendBuffer(frame, piece ? nullptr : reply.data(), piece ? 0 : receiveSize);
  Require(received >= -1 && received <= 253, "a Tavik reply's size is its length byte's");
}

void WriteTavikBlock(TDevice& aDevice, TByteSource& aPlan) {
  const std::uint8_t segment = aPlan.Byte();
  const std::uint8_t seed = aPlan.Byte();
  std::array<std::uint8_t, 128> block{};
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(seed + i * 13);
  const int written = aDevice.TVX_WriteBlock(segment, block);
  Require(written == 128 || written == -2 || written == -3, "a block write gives 128, -2 or -3");
}

void SendTavikData(TDevice& aDevice, TByteSource& aPlan) {
  const std::vector<std::uint8_t> piece = aPlan.Bytes(aPlan.Byte() % 20);
  const int sent = aDevice.TVX_SendData(piece);
  Require(sent == -1 || (sent >= 1 && sent <= static_cast<int>(std::min<std::size_t>(piece.size(), 14))),
          "a data piece sends 1 to 14 of the given bytes");
}

// Waits until the station has handled every command report the host sent so far. A command may
// take a report that was still queued from an earlier one as its answer and return before the
// station has even seen its own command.
void AwaitStation(TRig& aRig) {
  const auto output = aRig.link.EndPointList().FindByParams(1, usb::TDirection::dWrite);
  while (output && (output->Packages().Available() || output->InWrite()))
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Every byte a download writes is the image's byte for that address: the walk over the image
// never writes outside the image or at an address it did not mean.
void CheckWrites(TRig& aRig, std::uint32_t aBase, const std::vector<std::uint8_t>& aImage) {
  AwaitStation(aRig);
  for (const fuzzing::TFlashWrite& write : aRig.station.TakeWrites()) {
    const std::uint64_t offset = std::uint64_t{write.Address} - aBase;
    Require(write.Address >= aBase && offset + write.Bytes.size() <= aImage.size(),
            "a download writes inside its image");
    Require(std::uint64_t{write.Address} + write.Bytes.size() <= 0x1'0000'0000,
            "a download never writes past the end of the address space (the station would wrap to 0)");
    Require(std::equal(write.Bytes.begin(), write.Bytes.end(),
                       aImage.begin() + static_cast<std::ptrdiff_t>(offset)),
            "a download writes the image's bytes");
  }
}

void DownloadOrVerify(TRig& aRig, TByteSource& aPlan) {
  TDevice& aDevice = aRig.device;
  const bool download = (aPlan.Byte() & 1) != 0;
  const std::vector<std::uint8_t> image = Image(aPlan);
  messages::TMessages reported;
  AwaitStation(aRig);
  aRig.station.TakeWrites();
  const std::uint32_t base = aDevice.FirstFlashAddress();
  const bool done = download ? aDevice.DownloadEx(&image, reported) : aDevice.VerifyEx(&image, reported);
  const std::string error = messages::Render(reported);
  if (download) CheckWrites(aRig, base, image);
  if (gTrace) std::fprintf(stderr, "%s: %d %s\n", download ? "download" : "verify", done, error.c_str());
  if (download) {
    CheckScannedSectors(aDevice);  // a download ends with a new scan
  } else {
    Require(done == error.empty(), "a verification fails exactly with a message");
  }
}

void EraseOneSector(TDevice& aDevice, TByteSource& aPlan) {
  if (station::TSector* sector = aDevice.Get(aPlan.Byte() % (aDevice.Count() + 1))) {
    messages::TMessages error;
    if (!sector->Erase(error)) sector->Update();
  }
}

void Handheld(TDevice& aDevice, TByteSource& aPlan) {
  const std::uint16_t address = Word(aPlan);
  switch (aPlan.Byte() % 18) {
    case 0: {
      std::uint16_t mac = 0;
      aDevice.TVA_ReadMACAddr(address, mac);
      break;
    }
    case 1:
      aDevice.TVA_WriteMACAddr(address, Word(aPlan));
      break;
    case 2:
      aDevice.TVA_TestMode(address, (aPlan.Byte() & 1) != 0, aPlan.Byte());
      break;
    case 3:
      aDevice.TVA_TestSymbol(address, aPlan.Byte(), (aPlan.Byte() & 1) != 0);
      break;
    case 4:
      aDevice.TVA_TestSymbols(address, aPlan.Byte(), aPlan.Byte());
      break;
    case 5:
      aDevice.TVA_TestBrightnessContrast(address, aPlan.Byte(), aPlan.Byte());
      break;
    case 6: {
      station::TTestVersion version;
      aDevice.TVA_TestVersion(address, version);
      break;
    }
    case 7: {
      station::TTestState state;
      aDevice.TVA_TestState(address, state);
      break;
    }
    case 8: {
      const std::uint16_t offset = Word(aPlan);
      const std::size_t size = aPlan.Byte() % 70;
      TExactBuffer window(size);
      const int read = aDevice.TVA_TestReadEEProm(address, offset, window.span());
      Require(read <= static_cast<int>(std::min<std::size_t>(size, 48)),
              "an EEPROM read fills at most 48 bytes");
      break;
    }
    case 9: {
      const std::uint16_t offset = Word(aPlan);
      const std::vector<std::uint8_t> data = aPlan.Bytes(aPlan.Byte() % 70);
      aDevice.TVA_TestWriteEEProm(address, offset, data);
      break;
    }
    case 10: {
      station::TFlashInfo info;
      aDevice.TVABL_GetInfo(address, info);
      break;
    }
    case 11:
      aDevice.TVABL_EraseSector(address, Cardinal(aPlan));
      break;
    case 12: {
      std::array<std::uint8_t, 4096> sector{};
      sector.fill(aPlan.Byte());
      std::uint8_t errorPage = 0xFF;
      aDevice.TVABL_VerifySector(address, Cardinal(aPlan), sector, errorPage);
      break;
    }
    case 13: {
      bool empty = false;
      aDevice.TVABL_SectorEmpty(address, Cardinal(aPlan), empty);
      break;
    }
    case 14: {
      const std::uint32_t at = Cardinal(aPlan);
      const bool verify = (aPlan.Byte() & 1) != 0;
      const std::vector<std::uint8_t> data = aPlan.Bytes(aPlan.Byte() % 70);
      const int written = aDevice.TVABL_PutData(address, at, data, verify);
      Require(written <= static_cast<int>(std::min<std::size_t>(data.size(), 53)),
              "a put sends at most 53 bytes");
      break;
    }
    case 15: {
      const std::uint32_t at = Cardinal(aPlan);
      const std::size_t size = aPlan.Byte() % 70;
      TExactBuffer data(size);
      const int read = aDevice.TVABL_GetData(address, at, data.span());
      Require(read <= static_cast<int>(std::min<std::size_t>(size, 54)), "a get fills at most 54 bytes");
      break;
    }
    case 16:
      aDevice.TVABL_LockUI(address, aPlan.Byte());
      break;
    default:
      aDevice.TVABL_ResetCPU(address, (aPlan.Byte() & 1) != 0);
      break;
  }
}

using TCommand = std::function<void(TRig&, TByteSource&)>;

// A command of the station object alone.
template <typename TCall>
TCommand OnDevice(TCall aCall) {
  return [aCall](TRig& aRig, TByteSource& aPlan) { aCall(aRig.device, aPlan); };
}

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      OnDevice([](TDevice& d, TByteSource&) {
        d.Update(false);
        CheckScannedSectors(d);
      }),
      OnDevice([](TDevice& d, TByteSource&) { d.Update(true); }),
      OnDevice([](TDevice& d, TByteSource& p) {
        ReadCardinal(d, &TDevice::CVN_GetAutoInformFlags);
        d.CVN_SetAutoInformFlags(p.Byte());
      }),
      OnDevice([](TDevice& d, TByteSource& p) {
        ReadCardinal(d, &TDevice::CVN_ReadSerialNumber);
        d.CVN_WriteSerialNumber(p.Byte());
      }),
      OnDevice([](TDevice& d, TByteSource&) {
        station::TEEPromSettings settings;
        const auto before = Encode(settings);
        if (d.CVN_ReadSettings(settings)) {
          d.CVN_WriteSettings(settings);
        } else {
          Require(Encode(settings) == before, "a failed read leaves the record alone");
        }
      }),
      OnDevice([](TDevice& d, TByteSource&) {
        station::TEEPromSecurity security;
        const auto before = Encode(security);
        if (d.CVN_ReadSecurity(security)) {
          d.CVN_WriteSecurity(security);
        } else {
          Require(Encode(security) == before, "a failed read leaves the record alone");
        }
      }),
      OnDevice([](TDevice& d, TByteSource&) {
        station::TEEPromDCCSettings settings;
        const auto before = Encode(settings);
        if (d.CVN_ReadDCCSettings(settings)) {
          d.CVN_WriteDCCSettings(settings);
        } else {
          Require(Encode(settings) == before, "a failed read leaves the record alone");
        }
      }),
      OnDevice([](TDevice& d, TByteSource&) { ReadRecord(d, &TDevice::CVN_GetWirelessModuleVersion); }),
      OnDevice([](TDevice& d, TByteSource&) {
        ReadRecord(d, &TDevice::CVN_GetSystemState);
        d.CVN_SystemState_GetData();
      }),
      OnDevice([](TDevice& d, TByteSource&) {
        station::TNetworkChildren children;
        d.CVN_GetNetworkChildren(children);
      }),
      OnDevice([](TDevice& d, TByteSource&) {
        ReadRecord(d, &TDevice::CVN_GetRailCom);
        d.CVN_RailCom_GetData();
      }),
      OnDevice([](TDevice& d, TByteSource& p) {
        d.CVN_RMBus_GetData(p.Byte());
        d.CVN_RMBus_ProgramModule(p.Byte());
      }),
      OnDevice([](TDevice& d, TByteSource&) {
        d.TVX_EnterTestMode();
        d.TVX_ExitTestMode();
      }),
      OnDevice([](TDevice& d, TByteSource&) {
        std::uint8_t xbusVersion = 0xA5;
        std::uint8_t xbusSubVersion = 0xA5;
        std::uint16_t softwareVersion = 0xA5A5;
        if (!d.TVX_GetVersionInfo(xbusVersion, xbusSubVersion, softwareVersion)) {
          Require(xbusVersion == 0 && xbusSubVersion == 0 && softwareVersion == 0,
                  "a failed version query gives 0");
        }
      }),
      // Waiting for the Tavik polls its version until an answer is accepted, for at most 5 s: how
      // many polls the time allows must not decide the conversation. The station's well-behaved
      // answer is accepted, so the polls end by the answers alone, unless the station never sees
      // the frame (short output reports): then the reset is not waited for.
      [](TRig& r, TByteSource& p) { r.device.TVX_ResetCPU((p.Byte() & 1) != 0 && r.wholeCommands); },
      OnDevice([](TDevice& d, TByteSource&) {
        d.TVX_EnterBootMode();
        d.TVX_ExitBootMode();
      }),
      OnDevice([](TDevice& d, TByteSource&) { d.TVX_InitData(); }),
      OnDevice(SendTavikData),
      OnDevice([](TDevice& d, TByteSource& p) { d.TVX_WriteData(p.Byte(), p.Byte()); }),
      OnDevice(WriteTavikBlock),
      OnDevice(TavikFrame),
      OnDevice(TransferWireless),
      OnDevice(RawTransfer),
      OnDevice(EraseOneSector),
      DownloadOrVerify,
      OnDevice([](TDevice& d, TByteSource&) {
        messages::TMessages error;
        d.Erase(error);
      }),
      OnDevice([](TDevice& d, TByteSource& p) {
        messages::TMessages error;
        switch (p.Byte() % 3) {
          case 0:
            d.FinishProgram(error);
            break;
          case 1:
            d.Start(error);
            break;
          default:
            d.Reset((p.Byte() & 1) != 0, error);
            break;
        }
      }),
      OnDevice(Handheld),
      OnDevice([](TDevice& d, TByteSource& p) { d.SectorByAddress(Cardinal(p)); }),
      OnDevice([](TDevice& d, TByteSource&) { d.DestroyAll(); }),
  };
  return commands;
}

// Input and output report lengths the station may declare (report ID byte counted). Every one
// carries a command's length and header byte and takes a whole reply report; shorter input reports
// would lose the answers, and the commands would only wait out their time-outs.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 8> kReportLengths = {
    {{65, 65}, {65, 64}, {65, 3}, {66, 65}, {65, 66}, {100, 100}, {512, 65}, {65, 200}}};

sim::TVirtualDeviceInfo CorvaneInfo(std::uint8_t aShape) {
  const auto [input, output] = kReportLengths[aShape % kReportLengths.size()];
  sim::TVirtualDeviceInfo info;
  info.InputReportByteLength = input;
  info.OutputReportByteLength = output;
  info.Manufacturer = u"Varlow";
  info.Product = u"Corvane";
  info.SerialNumber = u"0001";
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  if (aSize < 2) return 0;
  const std::uint8_t shape = aData[0];
  const std::size_t planSize = std::min<std::size_t>(aData[1], aSize - 2);
  const std::span<const std::uint8_t> plan(aData + 2, planSize);
  const std::span<const std::uint8_t> replies(aData + 2 + planSize, aSize - 2 - planSize);

  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  const auto station = std::make_shared<fuzzing::THostileCorvane>(replies);
  const auto hid = platform->Plug(CorvaneInfo(shape), station);
  auto link = std::make_unique<usb::THidUsb>(nullptr, platform);
  link->SetVendorID(0x16D0);
  link->SetProductID(0x05C2);
  link->SetSyncDataReceived(false);
  Require(link->Open(hid->Path()), "the virtual station opens");
  {
    TCheckingRowSink view((shape & 0x10) != 0);
    TDevice device(link.get(), (shape & 0x08) != 0 ? nullptr : &view);
    TRig rig{device, *link, *station, hid->Info().OutputReportByteLength >= 65};
    TByteSource planBytes(plan);
    const std::vector<TCommand>& commands = Commands();
    for (int count = 0; count < kMaxCommands && !planBytes.AtEnd(); ++count) {
      const std::size_t command = planBytes.Byte() % commands.size();
      commands[command](rig, planBytes);
      const auto input = link->EndPointList().FindByParams(1, usb::TDirection::dRead);
      Require(!input || input->DirectReaders() == 0,
              "every exchange lowers the direct-read counter it raised");
      if (gTrace) {
        std::fprintf(stderr, "command %zu: mode %d, %d sectors\n", command, static_cast<int>(device.Mode()),
                     device.Count());
        TraceSectors(device);
      }
    }
  }
  link->Close();
  return 0;
}
