/*
 * Wraps the channels a HID platform opens so that a listener sees the reports passing through
 * them. TReportTap::Open gets the real channel from the inner platform and puts a TTappedChannel
 * around it, which forwards each call and returns the inner channel's status unchanged. Incoming
 * reports are shown after a successful read, outgoing ones before the write. The listener is
 * called inline, so a slow one delays the transfer itself.
 */
#include "update/reports/report_tap.h"

#include <utility>

namespace reports {
namespace {

// Owns the inner channel but shares the listener, so a channel may outlive the tap that opened it.
// The listener is called without a null check and must therefore exist.
class TTappedChannel final : public usb::IHidChannel {
 public:
  TTappedChannel(std::unique_ptr<usb::IHidChannel> aInner, std::string aPath,
                 std::shared_ptr<IReportListener> aListener)
      : fInner(std::move(aInner)), fPath(std::move(aPath)), fListener(std::move(aListener)) {}

  usb::TIoStatus ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity, std::size_t& aTransferred,
                            os::THandle aCancel) override {
    const usb::TIoStatus status = fInner->ReadPacket(aBuffer, aCapacity, aTransferred, aCancel);
    // The listener gets a span over the caller's buffer, so the count must lie within its
    // capacity, and a failed read has no report to show. The span is good only during the call.
    if (status == usb::TIoStatus::ioOk && aTransferred <= aCapacity) {
      fListener->OnReport(TReportDirection::rdIn, fPath, {aBuffer, aTransferred});
    }
    return status;
  }
  bool TakesWaitingPackets() const override { return fInner->TakesWaitingPackets(); }
  // Nothing is shown here, since this call delivers no bytes; the report reaches the listener
  // through TakeWaitingPacket.
  usb::TIoStatus AwaitPacket(os::THandle aCancel) override { return fInner->AwaitPacket(aCancel); }
  usb::TIoStatus TakeWaitingPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                                   std::size_t& aTransferred) override {
    const usb::TIoStatus status = fInner->TakeWaitingPacket(aBuffer, aCapacity, aTransferred);
    if (status == usb::TIoStatus::ioOk && aTransferred <= aCapacity) {
      fListener->OnReport(TReportDirection::rdIn, fPath, {aBuffer, aTransferred});
    }
    return status;
  }
  // The listener sees the full aSize bytes whatever becomes of the write, so a command in the
  // trace is one that was attempted, not one proven to have arrived.
  usb::TIoStatus WritePacket(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout,
                             os::THandle aCancel, std::size_t& aTransferred) override {
    // Shown as it goes out, so that the trace keeps the order of command and reply.
    fListener->OnReport(TReportDirection::rdOut, fPath, {aData, aSize});
    return fInner->WritePacket(aData, aSize, aTimeout, aCancel, aTransferred);
  }
  bool GetCapabilities(usb::THidCapabilities& aCapabilities) override {
    return fInner->GetCapabilities(aCapabilities);
  }
  bool SetNumInputBuffers(std::uint32_t aCount) override { return fInner->SetNumInputBuffers(aCount); }
  bool GetString(usb::THidString aWhich, char16_t* aBuffer, std::size_t aUnits) override {
    return fInner->GetString(aWhich, aBuffer, aUnits);
  }

 private:
  std::unique_ptr<usb::IHidChannel> fInner;
  std::string fPath;
  std::shared_ptr<IReportListener> fListener;
};

}  // namespace

TReportTap::TReportTap(std::shared_ptr<usb::IHidPlatform> aInner, std::shared_ptr<IReportListener> aListener)
    : fInner(std::move(aInner)), fListener(std::move(aListener)) {}

std::unique_ptr<usb::IHidChannel> TReportTap::Open(const std::string& aPath, usb::TChannelKind aKind) {
  std::unique_ptr<usb::IHidChannel> channel = fInner->Open(aPath, aKind);
  // A failed open stays null for the caller to see, and a ckDevice channel is returned unwrapped,
  // so its traffic does not reach the listener.
  if (!channel || aKind == usb::TChannelKind::ckDevice) return channel;
  return std::make_unique<TTappedChannel>(std::move(channel), aPath, fListener);
}

}  // namespace reports
