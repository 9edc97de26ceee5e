// TDevice against a hostile Corvane on the virtual HID platform: the whole stack from the station
// commands through THidUsb, its endpoint threads and the virtual device, with every report the
// station returns chosen by the input.
//
// Input: byte 0 = n, the length of the plan; the next n bytes are the plan, the commands the host
// runs with their arguments; the rest are the station's reply bytes (see hostile_corvane.h). The
// plan runs at most kMaxCommands commands. Buffers handed to the commands have exactly the size
// the command is told, so that writing past them is caught.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/hostile_corvane.h"
#include "link/hid_usb.h"
#include "sim/virtual_hid_platform.h"
#include "station/device.h"
#include "station/sector.h"
#include "station/tvx_codec.h"

namespace {

using fuzzing::TByteSource;
using station::TDevice;

constexpr int kMaxCommands = 40;
// How long TVX_ResetCPU(true) may poll; the station always answers, so this is never waited out
// unless the answers keep being refused.
constexpr std::uint32_t kResetWaitMs = 50;

sim::TVirtualDeviceInfo CorvaneInfo() {
  sim::TVirtualDeviceInfo info;
  info.Manufacturer = u"Varlow";
  info.Product = u"Corvane";
  info.SerialNumber = u"0001";
  return info;
}

// A heap buffer of exactly the size handed over; also of size 0 it has an address of its own, so
// a command that writes into it at all is caught.
class TExactBuffer {
 public:
  explicit TExactBuffer(std::size_t aSize) : fBytes(new std::uint8_t[aSize]) {}
  std::uint8_t* data() { return fBytes.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> fBytes;
};

// Data of a block, a piece or a request, drawn from the plan.
std::vector<std::uint8_t> PlanBytes(TByteSource& aPlan, std::size_t aCount) {
  return aPlan.Bytes(aCount);
}

void CheckSectors(const TDevice& aDevice) {
  for (int index = 0; index < aDevice.Count(); ++index) {
    const station::TSector* sector = aDevice.Get(index);
    fuzzing::Require(sector != nullptr && sector->Valid(), "the sector list holds valid sectors only");
    if (sector->Size() > 0) {
      fuzzing::Require(aDevice.SectorByAddress(sector->Adress()) != nullptr,
                       "a sector's own address is found");
    }
  }
  aDevice.TotalSize();
  aDevice.FirstFlashAddress();
}

void RunTransferWireless(TDevice& aDevice, TByteSource& aPlan) {
  const std::uint16_t address = static_cast<std::uint16_t>(aPlan.Byte() | aPlan.Byte() << 8);
  const std::uint8_t header = aPlan.Byte();
  const std::size_t writeSize = aPlan.Byte() % (TDevice::kMaxWirelessData + 2);
  const std::vector<std::uint8_t> request = PlanBytes(aPlan, writeSize);
  const std::uint8_t readChoice = aPlan.Byte();
  const bool withReadBuffer = (readChoice & 0x80) == 0;
  const std::uint16_t readSize = readChoice & 0x7F;
  TExactBuffer answer(readSize);
  std::uint16_t answerSize = 0xFFFF;
  const bool done =
      aDevice.TransferWireless(address, header, request.data(), static_cast<std::uint16_t>(writeSize),
                               withReadBuffer ? answer.data() : nullptr, readSize, &answerSize, 500);
  if (done && withReadBuffer)
    fuzzing::Require(answerSize <= readSize, "the tunnel delivers at most the buffer");
}

void RunRawTransfer(TDevice& aDevice, TByteSource& aPlan) {
  std::uint8_t header = aPlan.Byte();
  if (header == 0) header = 0x7E;  // header 0 sends nothing, and nothing would answer
  const std::size_t writeSize = aPlan.Byte() % (TDevice::kMaxReportData + 2);
  const std::vector<std::uint8_t> data = PlanBytes(aPlan, writeSize);
  std::array<std::uint8_t, 64> command{};
  command[0] = static_cast<std::uint8_t>(writeSize + 2);
  command[1] = header;
  const auto answers = fuzzing::WellBehavedReplies(command);
  const std::uint16_t readSize = aPlan.Byte() % 70;
  TExactBuffer reply(readSize);
  std::uint16_t replySize = 0xFFFF;
  if (answers.empty()) {
    aDevice.Transfer(header, data.data(), static_cast<std::uint16_t>(writeSize), nullptr, 0, nullptr, 500);
    return;
  }
  if (aDevice.TransferEx(header, answers.front().Header, data.data(), static_cast<std::uint16_t>(writeSize),
                         reply.data(), readSize, &replySize, 500)) {
    fuzzing::Require(replySize <= TDevice::kMaxReportData, "a reply carries at most 62 data bytes");
  }
}

void RunTavikFrame(TDevice& aDevice, TByteSource& aPlan) {
  const std::size_t frameSize = aPlan.Byte() % 20;
  std::vector<std::uint8_t> frame = PlanBytes(aPlan, frameSize);
  const std::uint16_t receiveSize = aPlan.Byte() % 70;
  // A data piece gets no reply from the Tavik: asking for one would wait in vain.
  const bool piece = frame.size() > 1 && frame[1] == station::tvx::kSubSendData;
  TExactBuffer reply(receiveSize);
  const int received = aDevice.TVX_SendBuffer(frame, piece ? nullptr : reply.data(), piece ? 0 : receiveSize);
  fuzzing::Require(received >= -1 && received <= TDevice::kMaxReportData, "a Tavik reply fits one report");
}

void RunCommand(TDevice& aDevice, TByteSource& aPlan) {
  std::uint32_t cardinal = 0;
  switch (aPlan.Byte() % 26) {
    case 0:
      aDevice.Update(false);
      CheckSectors(aDevice);
      break;
    case 1:
      aDevice.Update(true);
      break;
    case 2:
      aDevice.CVN_GetAutoInformFlags(cardinal);
      aDevice.CVN_SetAutoInformFlags(cardinal | aPlan.Byte());
      break;
    case 3:
      aDevice.CVN_ReadSerialNumber(cardinal);
      aDevice.CVN_WriteSerialNumber(cardinal);
      break;
    case 4: {
      station::TEEPromSettings settings;
      if (aDevice.CVN_ReadSettings(settings)) aDevice.CVN_WriteSettings(settings);
      break;
    }
    case 5: {
      station::TEEPromSecurity security;
      if (aDevice.CVN_ReadSecurity(security)) aDevice.CVN_WriteSecurity(security);
      break;
    }
    case 6: {
      station::TEEPromDCCSettings settings;
      if (aDevice.CVN_ReadDCCSettings(settings)) aDevice.CVN_WriteDCCSettings(settings);
      break;
    }
    case 7: {
      station::TWirelessModuleVersion version;
      aDevice.CVN_GetWirelessModuleVersion(version);
      break;
    }
    case 8: {
      station::TSystemStateData state;
      aDevice.CVN_GetSystemState(state);
      aDevice.CVN_SystemState_GetData();
      break;
    }
    case 9: {
      station::TNetworkChildren children;
      aDevice.CVN_GetNetworkChildren(children);
      break;
    }
    case 10: {
      station::TRailComData railCom;
      aDevice.CVN_GetRailCom(railCom);
      aDevice.CVN_RailCom_GetData();
      break;
    }
    case 11:
      aDevice.CVN_RMBus_GetData(aPlan.Byte());
      aDevice.CVN_RMBus_ProgramModule(aPlan.Byte());
      break;
    case 12:
      aDevice.TVX_EnterTestMode();
      aDevice.TVX_ExitTestMode();
      break;
    case 13: {
      std::uint8_t xbusVersion = 0;
      std::uint8_t xbusSubVersion = 0;
      std::uint16_t softwareVersion = 0;
      aDevice.TVX_GetVersionInfo(xbusVersion, xbusSubVersion, softwareVersion);
      break;
    }
    case 14:
      aDevice.TVX_ResetCPU((aPlan.Byte() & 1) != 0);
      break;
    case 15:
      aDevice.TVX_EnterBootMode();
      aDevice.TVX_ExitBootMode();
      break;
    case 16:
      aDevice.TVX_InitData();
      break;
    case 17: {
      const std::vector<std::uint8_t> piece = PlanBytes(aPlan, aPlan.Byte() % 20);
      const int sent = aDevice.TVX_SendData(piece);
      fuzzing::Require(sent == -1 || (sent >= 1 && static_cast<std::size_t>(sent) <=
                                                       std::min<std::size_t>(piece.size(), 14)),
                       "a data piece sends 1 to 14 of the given bytes");
      break;
    }
    case 18:
      aDevice.TVX_WriteData(aPlan.Byte(), aPlan.Byte());
      break;
    case 19: {
      const std::uint8_t segment = aPlan.Byte();
      std::array<std::uint8_t, 128> block{};
      const std::uint8_t seed = aPlan.Byte();
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(seed + i * 13);
      const int written = aDevice.TVX_WriteBlock(segment, block);
      fuzzing::Require(written == 128 || written == -2 || written == -3, "a block write gives 128, -2 or -3");
      break;
    }
    case 20:
      RunTavikFrame(aDevice, aPlan);
      break;
    case 21:
      RunTransferWireless(aDevice, aPlan);
      break;
    case 22:
      RunRawTransfer(aDevice, aPlan);
      break;
    case 23: {
      station::TSector* sector = aDevice.Get(aPlan.Byte() % (aDevice.Count() + 1));
      if (sector) {
        std::string error;
        sector->Erase(error);
        sector->Update();
      }
      CheckSectors(aDevice);
      break;
    }
    case 24: {
      const std::uint32_t address = static_cast<std::uint32_t>(aPlan.Byte()) << 10 | aPlan.Byte();
      aDevice.SectorByAddress(address);
      break;
    }
    default:
      aDevice.DestroyAll();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  if (aSize == 0) return 0;
  const std::size_t planSize = std::min<std::size_t>(aData[0], aSize - 1);
  const std::span<const std::uint8_t> plan(aData + 1, planSize);
  const std::span<const std::uint8_t> replies(aData + 1 + planSize, aSize - 1 - planSize);

  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  auto station = std::make_shared<fuzzing::THostileCorvane>(replies);
  const auto hid = platform->Plug(CorvaneInfo(), station);
  auto link = std::make_unique<usb::THidUsb>(nullptr, platform);
  link->SetVendorID(0x16D0);
  link->SetProductID(0x05C2);
  link->SetSyncDataReceived(false);
  fuzzing::Require(link->Open(hid->Path()), "the virtual station opens");
  {
    TDevice device(link.get());
    device.SetResetCPUWait(kResetWaitMs);
    TByteSource planBytes(plan);
    for (int command = 0; command < kMaxCommands && !planBytes.AtEnd(); ++command)
      RunCommand(device, planBytes);
  }
  link->Close();
  return 0;
}
