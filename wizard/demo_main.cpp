// The update wizard against a simulated Corvane (firmware 140) with a Tavik running V1.03 on its
// feedback socket, timed like the real devices: about 1 ms per USB report and 4 ms per XBus frame.
//
//   tavik-update-demo                 opens the window for you to click through
//   tavik-update-demo --drive DIR     drives it by keyboard, prints what it shows, saves page pictures
//   --tavik-version 0105              a Tavik with newer software than the carried one
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "link/hid_platform.h"
#include "sim/simulated_corvane.h"
#include "wizard/application.h"
#include "wizard/demo_driver.h"
#include "wizard/main_form.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  wizard::PrepareApplication(application);

  QCommandLineParser options;
  options.addHelpOption();
  const QCommandLineOption drive(
      QStringLiteral("drive"),
      QStringLiteral("Drive the wizard by keyboard and save page pictures in <dir>."), QStringLiteral("dir"));
  options.addOption(drive);
  const QCommandLineOption tavikVersion(
      QStringLiteral("tavik-version"),
      QStringLiteral(
          "Software version the simulated Tavik runs, hexadecimal (default 0103; 0105 shows a refusal)."),
      QStringLiteral("hex"), QStringLiteral("0103"));
  options.addOption(tavikVersion);
  options.process(application);

  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.Latencies.UsbReport = std::chrono::milliseconds(1);
  config.Corvane.Latencies.XBusFrame = std::chrono::milliseconds(4);
  bool versionOk = false;
  const auto version = static_cast<std::uint16_t>(options.value(tavikVersion).toUInt(&versionOk, 16));
  if (!versionOk) options.showHelp(2);
  config.Tavik->Version.SoftwareVersion = version;
  config.Tavik->Image = sim::SampleTavikImage(version);
  const sim::TSimulatedCorvane corvane = sim::TSimulatedCorvane::Plug(platform, config);
  usb::BindHidPlatform(platform);

  wizard::TMainForm form(platform);
  form.show();

  std::unique_ptr<wizard::TDemoDriver> driver;
  if (options.isSet(drive)) {
    QDir shots(options.value(drive));
    shots.mkpath(QStringLiteral("."));
    driver = std::make_unique<wizard::TDemoDriver>(form, shots, [](const QString& aLine) {
      std::printf("%s\n", aLine.toLocal8Bit().constData());
      std::fflush(stdout);
    });
    driver->Start();
  }
  const int result = application.exec();
  if (driver) return driver->Succeeded() ? 0 : 1;
  return result;
}
