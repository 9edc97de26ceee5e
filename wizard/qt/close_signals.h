#pragma once

#include <QObject>

class QSocketNotifier;

namespace wizard {

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, the end of the terminal or the session) as close requests
// that arrive through the event loop instead of ending the process on the spot.
//
// BlockCloseSignals must run at the very start of main, before any thread exists, so that every
// thread inherits the blocked set and none of them is picked to die of the signal.
void BlockCloseSignals();

class TCloseSignals : public QObject {
  Q_OBJECT

 public:
  explicit TCloseSignals(QObject* aParent = nullptr);
  ~TCloseSignals() override;
  TCloseSignals(const TCloseSignals&) = delete;
  TCloseSignals& operator=(const TCloseSignals&) = delete;

  // False when the descriptor could not be made; the signals then stay blocked and are not seen.
  bool Watching() const { return fDescriptor >= 0; }

 signals:
  void CloseRequested(int aSignal);

 private:
  void Receive();

  int fDescriptor = -1;
  QSocketNotifier* fNotifier = nullptr;
};

}  // namespace wizard
