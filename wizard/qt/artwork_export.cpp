// tavik-artwork-export FOLDER: writes the window's pictures (artwork.h) as the BMP files the Win32
// window's resources are made of, for wizard/win32/art/. A host tool of the Linux build; the Windows
// build has no Qt to draw them.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <exception>

#include "wizard/qt/artwork_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // Drawn without a display, as the tests draw them.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot make the folder %s\n", argv[1]);
    return 1;
  }
  try {
    for (const wizard::TArtworkFile& file : wizard::ArtworkFiles()) {
      const QString path = folder.filePath(file.Name);
      QFile out(path);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          out.write(file.Bytes) != file.Bytes.size() || !out.flush()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(out.errorString()));
        return 1;
      }
      std::printf("%s (%lld bytes)\n", qPrintable(path), static_cast<long long>(file.Bytes.size()));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
