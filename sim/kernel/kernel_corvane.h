#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/kernel/kernel_hid_face.h"
#include "sim/simulated_corvane.h"

namespace sim {

enum class TKernelFaceKind { kfUsbGadget, kfUhid };

// The simulated Corvane (with its Tavik and wireless handhelds, and its fault knobs) presented to the
// running kernel as a real HID device: what the host writes to the device's hidraw node reaches the
// model as output reports, and the model's input reports reach the host. The model sits on a
// private virtual platform; a fault that pulls its cable pulls the kernel device too.
class TKernelCorvane {
 public:
  // aName is unique among the devices alive at once (it names the gadget). Plugs at once; check
  // Plugged() and Error().
  TKernelCorvane(TKernelFaceKind aKind, std::string aName, TSimulatedCorvaneConfig aConfig = {});
  ~TKernelCorvane();
  TKernelCorvane(const TKernelCorvane&) = delete;
  TKernelCorvane& operator=(const TKernelCorvane&) = delete;

  // The cable: each returns once the kernel was told.
  bool Plug();
  void Unplug();
  bool Plugged() const;
  std::string Error() const;

  // While held, output reports stay with the kernel, as with a device that stopped taking them: the
  // host's writes back up and then wait.
  void HoldOutput(bool aHold);

  // Output reports as they came off the kernel's side, before they reach the model.
  std::uint64_t OutputReports() const {
    std::lock_guard lock(fMutex);
    return fOutputReports;
  }
  // Input reports the kernel took from the model.
  std::uint64_t InputReports() const {
    std::lock_guard lock(fMutex);
    return fInputReports;
  }
  std::size_t LastOutputSize() const {
    std::lock_guard lock(fMutex);
    return fLastOutputSize;
  }

  TCorvane& Corvane() const { return *fModel.Corvane; }
  TTavik* Tavik() const { return fModel.Tavik.get(); }
  const TSimulatedCorvane& Model() const { return fModel; }

 private:
  void Run();
  // Runs aCommand on the device's thread and waits for it.
  void OnThread(std::function<void()> aCommand);
  void PlugOnThread();
  void UnplugOnThread();
  void TakeModelReports();

  std::shared_ptr<TVirtualHidPlatform> fPlatform = std::make_shared<TVirtualHidPlatform>();
  TSimulatedCorvane fModel;
  TVirtualDeviceInfo fInfo;
  std::unique_ptr<IKernelHidFace> fFace;
  std::shared_ptr<TInputQueue> fModelOutput;  // the model's input reports, for the host

  mutable std::mutex fMutex;
  std::condition_variable fDone;
  std::deque<std::function<void()>> fCommands;
  std::uint64_t fCommandsDone = 0;
  std::uint64_t fCommandsQueued = 0;
  bool fPlugged = false;
  std::uint64_t fOutputReports = 0;
  std::uint64_t fInputReports = 0;
  bool fHoldOutput = false;  // the device thread's own
  std::size_t fLastOutputSize = 0;
  std::string fError;
  std::deque<std::vector<std::uint8_t>> fPendingInput;
  int fWake = -1;  // eventfd
  bool fStopping = false;
  std::thread fThread;
};

}  // namespace sim
