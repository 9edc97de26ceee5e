#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <vector>

// The wizard's pictures as the files the Win32 window carries as resources (wizard/win32/art/): the
// Windows build has no Qt to draw them, so tavik-artwork-export writes them from the drawings of
// artwork.h, and a test keeps the committed files equal to what the Qt window shows.
namespace wizard {

struct TArtworkFile {
  QString Name;  // "introduction.bmp"
  QByteArray Bytes;
};

// Every picture of artwork.h, each as a BMP file.
std::vector<TArtworkFile> ArtworkFiles();

// aImage as a 32-bit BMP file: BITMAPFILEHEADER, BITMAPINFOHEADER with BI_RGB, rows bottom-up, each
// pixel blue, green, red and the straight (not premultiplied) alpha.
QByteArray BmpFile(const QImage& aImage);

}  // namespace wizard
