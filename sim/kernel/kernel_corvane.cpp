/*
 * Runs one device thread that joins a simulated HID device on a virtual platform to a kernel face,
 * so that reports pass both ways between model and host. Plug, Unplug and HoldOutput queue a
 * command through OnThread, which wakes the thread by an eventfd and waits until Run has executed
 * it. Each round of Run carries out commands, moves the model's input reports to the face, then
 * polls for wakes, host output and new model input. fMutex guards the command queue and the values
 * the getters read; the face and the pending reports belong to the device thread once it runs.
 */
#include "sim/kernel/kernel_corvane.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>

#include "link/os/event.h"
#include "sim/kernel/corvane_report_descriptor.h"
#include "sim/kernel/uhid_face.h"
#include "sim/kernel/usb_gadget_face.h"

namespace sim {

namespace {

// Maps each UTF-16 unit by itself, so a character that takes two units becomes two question marks.
std::string Narrow(const std::u16string& aText) {
  std::string text;
  for (const char16_t unit : aText)
    text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return text;
}

// A device holds only so many input reports the host has not fetched; the oldest go.
constexpr std::size_t kPendingInputLimit = 64;

}  // namespace

TKernelCorvane::TKernelCorvane(TKernelFaceKind aKind, std::string aName, TSimulatedCorvaneConfig aConfig)
    : fInfo(aConfig.Device) {
  TKernelHidIdentity identity;
  identity.VendorID = fInfo.VendorID;
  identity.ProductID = fInfo.ProductID;
  identity.Manufacturer = Narrow(fInfo.Manufacturer);
  identity.Product = Narrow(fInfo.Product);
  identity.SerialNumber = Narrow(fInfo.SerialNumber);
  identity.ReportDescriptor = CorvaneReportDescriptor();
  if (aKind == TKernelFaceKind::kfUsbGadget)
    fFace = std::make_unique<TUsbGadgetFace>(std::move(aName), identity);
  else
    fFace = std::make_unique<TUhidFace>(identity);

  fModel = TSimulatedCorvane::Plug(fPlatform, std::move(aConfig));
  // The model comes back on the virtual platform with each Plug; only the first device is ours now.
  fPlatform->Unplug(fModel.Device);
  fModel.Device.reset();

  fWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The thread starts after the face, the model and the eventfd exist, since Run uses them at
  // once. Plug comes after it, as it waits for the thread to execute a command.
  fThread = std::thread([this] { Run(); });
  Plug();
}

TKernelCorvane::~TKernelCorvane() {
  // The face is destroyed on the thread that uses it; Run checks fFace for null because it goes on
  // after this command.
  OnThread([this] {
    UnplugOnThread();
    fFace.reset();
  });
  {
    std::lock_guard lock(fMutex);
    fStopping = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fWake, &one, sizeof one);
  fThread.join();
  ::close(fWake);
}

bool TKernelCorvane::Plug() {
  OnThread([this] { PlugOnThread(); });
  return Plugged();
}

void TKernelCorvane::Unplug() {
  OnThread([this] { UnplugOnThread(); });
}

bool TKernelCorvane::Plugged() const {
  std::lock_guard lock(fMutex);
  return fPlugged;
}

std::string TKernelCorvane::Error() const {
  std::lock_guard lock(fMutex);
  return fError;
}

// The count taken at queueing is the caller's ticket: with four commands queued before, mine is 5
// and the wait ends once fCommandsDone reaches 5. Commands run in queue order, so that count
// covers this one. Called from the device thread, it would wait for itself for ever.
void TKernelCorvane::OnThread(std::function<void()> aCommand) {
  std::unique_lock lock(fMutex);
  fCommands.push_back(std::move(aCommand));
  const std::uint64_t mine = ++fCommandsQueued;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fWake, &one, sizeof one);
  fDone.wait(lock, [&] { return fCommandsDone >= mine; });
}

void TKernelCorvane::HoldOutput(bool aHold) {
  OnThread([this, aHold] { fHoldOutput = aHold; });
}

void TKernelCorvane::PlugOnThread() {
  if (fFace->Plugged()) return;
  auto device = fModel.Corvane->PlugInto(fPlatform, fInfo);
  fModelOutput = device->AttachReader();
  fModel.Device = device;
  fPendingInput.clear();
  const bool plugged = fFace->Plug();
  // The kernel refused, so the virtual side is undone too and both sides stay unplugged.
  if (!plugged) {
    fModel.Corvane->Unplug();
    fModelOutput.reset();
  }
  std::lock_guard lock(fMutex);
  fPlugged = plugged;
  fError = plugged ? std::string() : fFace->Error();
}

void TKernelCorvane::UnplugOnThread() {
  if (fModel.Device && fModel.Device->Plugged()) fModel.Corvane->Unplug();
  if (fModel.Device && fModelOutput) fModel.Device->DetachReader(fModelOutput);
  fModelOutput.reset();
  if (fFace) fFace->Unplug();
  fPendingInput.clear();
  std::lock_guard lock(fMutex);
  fPlugged = false;
}

void TKernelCorvane::TakeModelReports() {
  if (!fModelOutput) return;
  std::vector<std::uint8_t> report;
  while (fModelOutput->Pop(report)) {
    if (report.empty()) continue;
    // The model's reports carry the report ID in front, as the host's HID stack hands them over;
    // on the wire there is none.
    fPendingInput.emplace_back(report.begin() + 1, report.end());
    if (fPendingInput.size() > kPendingInputLimit) fPendingInput.pop_front();
  }
}

void TKernelCorvane::Run() {
  std::vector<std::uint8_t> output;
  for (;;) {
    // Commands first: they change what is polled.
    for (;;) {
      std::function<void()> command;
      {
        std::lock_guard lock(fMutex);
        if (fCommands.empty()) {
          if (fStopping) return;
          break;
        }
        command = std::move(fCommands.front());
        fCommands.pop_front();
      }
      // Runs without fMutex held, because plugging and unplugging lock it themselves.
      command();
      {
        std::lock_guard lock(fMutex);
        ++fCommandsDone;
      }
      fDone.notify_all();
    }

    // A fault in the model may have pulled the cable.
    if (fFace && fFace->Plugged() && fModel.Device && !fModel.Device->Plugged()) UnplugOnThread();

    TakeModelReports();
    if (fFace && fFace->Plugged()) {
      while (!fPendingInput.empty()) {
        const bool sent = fFace->SendInputReport(fPendingInput.front());
        // A face that may block keeps the report at the front until POLLOUT; with one that
        // doesn't, a failed report is dropped and not counted.
        if (!sent && fFace->InputMayBlock()) break;
        fPendingInput.pop_front();
        if (sent) {
          std::lock_guard lock(fMutex);
          ++fInputReports;
        }
      }
    }

    pollfd fds[3] = {{fWake, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (fFace && fFace->Plugged()) {
      fds[1].fd = fFace->Descriptor();
      // POLLOUT is asked for only while reports wait, since an idle descriptor is writable and
      // poll would return at once, again and again.
      fds[1].events = static_cast<short>((fHoldOutput ? 0 : POLLIN) | (fPendingInput.empty() ? 0 : POLLOUT));
    }
    if (fModelOutput) {
      fds[2].fd = static_cast<int>(fModelOutput->DataEvent());
      fds[2].events = POLLIN;
    }
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(fWake, &count, sizeof count);
    }
    if (fds[2].revents & POLLIN) os::TryConsumeEvent(fModelOutput->DataEvent());
    if (fds[1].revents & POLLIN) {
      while (fFace->Plugged() && fFace->ReadOutputReport(output)) {
        {
          std::lock_guard lock(fMutex);
          ++fOutputReports;
          fLastOutputSize = output.size();
        }
        if (!fModel.Device || !fModel.Device->Plugged()) break;
        // Padded to the declared report length, with the report ID in front, as the model takes it.
        std::vector<std::uint8_t> report(1 + 64, 0);
        // Ten bytes from the host land in report[1] to report[10], with zeros after them; bytes
        // past 64 are cut.
        std::copy_n(output.begin(), std::min<std::size_t>(output.size(), 64), report.begin() + 1);
        fModel.Device->AcceptOutputReport(report.data(), report.size());
      }
    }
  }
}

}  // namespace sim
