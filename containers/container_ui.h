#pragma once

#include <optional>
#include <string>

namespace containers {

// What an open-file dialog is asked for.
struct TOpenFileRequest {
  std::string Title;
  bool PathMustExist = false;
  bool FileMustExist = false;
};

// The few dialogs a container shows while it is edited in a designer. The program that hosts the
// designer installs one; without one the boxes are not shown and the file dialog counts as cancelled.
class TContainerUi {
 public:
  virtual ~TContainerUi() = default;
  // A modal error box with a single OK button, centred on the screen.
  virtual void ShowErrorBox(const std::string& aText) = 0;
  // A modal open-file dialog; the chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> OpenFileDialog(const TOpenFileRequest& aRequest) = 0;
};

// Installs the dialogs for every container (not owned; null removes them) and returns the previous.
TContainerUi* SetContainerUi(TContainerUi* aUi);
TContainerUi* ContainerUi();

}  // namespace containers
