#pragma once

// A tap on the report path: a HID platform that hands every report its channels read or write to
// a listener and otherwise passes everything through to the platform it wraps. The link does not
// know it is there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link/hid_platform.h"

namespace reports {

enum class TReportDirection { rdOut, rdIn };

class IReportListener {
 public:
  virtual ~IReportListener() = default;
  // One whole report as it crossed the seam: byte 0 the report ID. Called on the link's I/O threads.
  virtual void OnReport(TReportDirection aDirection, const std::string& aPath,
                        std::span<const std::uint8_t> aReport) = 0;
};

class TReportTap final : public usb::IHidPlatform {
 public:
  TReportTap(std::shared_ptr<usb::IHidPlatform> aInner, std::shared_ptr<IReportListener> aListener);

  usb::TGuid HidClassGuid() const override { return fInner->HidClassGuid(); }
  std::unique_ptr<usb::IHidChannel> Open(const std::string& aPath, usb::TChannelKind aKind) override;
  bool GetInterfacePath(const usb::TGuid& aClass, int aIndex, std::string& aPath) override {
    return fInner->GetInterfacePath(aClass, aIndex, aPath);
  }
  bool RegisterNotices(const usb::TGuid& aClass, usb::IDeviceNoticeSink* aSink) override {
    return fInner->RegisterNotices(aClass, aSink);
  }
  void UnregisterNotices(usb::IDeviceNoticeSink* aSink) override { fInner->UnregisterNotices(aSink); }
  os::THandle NoticeHandle() const override { return fInner->NoticeHandle(); }
  void ProcessNotices() override { fInner->ProcessNotices(); }
  bool InUseElsewhere(const std::string& aPath) override { return fInner->InUseElsewhere(aPath); }

 private:
  std::shared_ptr<usb::IHidPlatform> fInner;
  std::shared_ptr<IReportListener> fListener;
};

}  // namespace reports
