/*
 * Stands in for the user interface while it is alive: the constructor installs the object and
 * keeps the one it replaced, and the destructor puts that one back. Nested fakes must therefore
 * end in reverse order, which local variables do by themselves.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "containers/container_ui.h"

namespace containers_test {

// Records the boxes and dialogs a container asks for; the dialog answers with dialogAnswer.
class TFakeContainerUi : public containers::TContainerUi {
 public:
  TFakeContainerUi() : fPrevious(containers::SetContainerUi(this)) {}
  ~TFakeContainerUi() override { containers::SetContainerUi(fPrevious); }
  // A copy would put the previous UI back a second time, at the wrong moment.
  TFakeContainerUi(const TFakeContainerUi&) = delete;
  TFakeContainerUi& operator=(const TFakeContainerUi&) = delete;

  void ShowErrorBox(const std::string& aText) override { errorBoxes.push_back(aText); }
  std::optional<std::string> OpenFileDialog(const containers::TOpenFileRequest& aRequest) override {
    dialogRequests.push_back(aRequest);
    return dialogAnswer;
  }

  std::vector<std::string> errorBoxes;
  std::vector<containers::TOpenFileRequest> dialogRequests;
  // Stays empty unless a test sets it, and empty means cancelled.
  std::optional<std::string> dialogAnswer;

 private:
  containers::TContainerUi* fPrevious;
};

}  // namespace containers_test
