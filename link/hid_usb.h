#pragma once

#include <memory>
#include <string>

#include "link/hid_platform.h"
#include "link/usb.h"

namespace usb {

// The USB component for HID devices: opens a device by path with a device-level channel and one
// channel per direction, learns the report lengths, runs one interrupt endpoint each way, and owns
// the report layer: report ID 0 in front of every outgoing report, padded to the output report
// length, and the report ID dropped from every incoming one.
class THidUsb : public TUSB {
 public:
  // Without a platform the process-wide binding is used; when there is none either, the component
  // behaves as if the HID library could not be loaded: no notices, and Open fails.
  explicit THidUsb(component::TComponent* aOwner, std::shared_ptr<IHidPlatform> aPlatform = nullptr);
  ~THidUsb() override;

  std::string ReadManufacturerStr() override;
  std::string ReadProductStr() override;
  std::string ReadSerialNumberStr() override;
  bool IsOwnDeviceInterface(const TDeviceNotice& aNotice) override;
  TPipe OpenPipe(std::uint8_t aAdress, TDirection aDirection, TTransferMode aTransferMode) override;
  void GetClassGuid(TGuid& aGuid) override;
  bool Open(const std::string& aDeviceName) override;
  void Close() override;
  // Only endpoint number 1. Buffer holds one report's data without the report ID.
  bool Write(std::uint8_t EndPointAdress, const void* Buffer, std::uint16_t DataSize, bool WaitFor) override;
  // Only endpoint number 1. Buffer receives one report's data without the report ID.
  bool Read(std::uint8_t EndPointAdress, void* Buffer, std::uint16_t MaxReadBufferSize,
            std::uint16_t& DataSize, std::uint32_t Timeout) override;

  // Opens the attached device with this component's IDs whose serial number equals SerialNumber
  // exactly.
  bool OpenWithSerialNumber(const std::string& SerialNumber);

  // Report lengths of the open device (both count the report ID byte); zero when unreadable.
  const THidCapabilities& Capabilities() const { return fCapabilities; }
  IHidPlatform* Platform() const { return fPlatform.get(); }

 protected:
  IDeviceInterfaceSource* InterfaceSource() override { return fPlatform.get(); }

 private:
  bool ReadCapabilities();
  std::string ReadString(THidString aWhich);
  std::shared_ptr<IHidChannel> ControlChannel() const;

  std::shared_ptr<IHidPlatform> fPlatform;
  THidCapabilities fCapabilities;
};

}  // namespace usb
