/*
 * Turns the drawn pictures into complete BMP files held in memory. ArtworkFiles draws each
 * picture, File checks its size and pairs it with a file name, and BmpFile writes the two headers
 * and the pixels. Nothing here touches the disk; the caller stores the bytes under the names
 * given.
 */
#include "wizard/qt/artwork_files.h"

#include <QIcon>
#include <QPixmap>
#include <QtEndian>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "wizard/qt/artwork.h"

namespace wizard {
namespace {

// Both sizes are fixed by the BMP format; their sum, 54, is also the offset at which the pixels
// begin.
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

// BMP fields are little-endian. Converting first and then copying the raw bytes gives the same
// file on a host of either byte order.
void Put16(QByteArray& aOut, std::uint16_t aValue) {
  const std::uint16_t value = qToLittleEndian(aValue);
  aOut.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void Put32(QByteArray& aOut, std::uint32_t aValue) {
  const std::uint32_t value = qToLittleEndian(aValue);
  aOut.append(reinterpret_cast<const char*>(&value), sizeof value);
}

TArtworkFile File(const char* aName, const QPixmap& aPixmap, QSize aSize) {
  // A wrong size stops the export with the file's name in the error, before any bytes are built
  // for that picture.
  if (aPixmap.size() != aSize) throw std::runtime_error(std::string("unexpected size of ") + aName);
  return {QString::fromLatin1(aName), BmpFile(aPixmap.toImage())};
}

}  // namespace

QByteArray BmpFile(const QImage& aImage) {
  // Qt keeps drawn pixmaps premultiplied; ARGB32 is straight, one 32-bit 0xAARRGGBB per pixel.
  const QImage image = aImage.convertToFormat(QImage::Format_ARGB32);
  const auto width = static_cast<std::uint32_t>(image.width());
  const auto height = static_cast<std::uint32_t>(image.height());
  // BMP rows are padded to a multiple of four bytes, which four-byte pixels always meet, so no
  // padding is counted or written. A 120 x 90 page gives 43200 pixel bytes and a file of 43254; a
  // 16 x 16 picture gives 1024 and 1078.
  const std::uint32_t pixelBytes = width * height * 4;
  QByteArray out;
  out.reserve(static_cast<qsizetype>(kFileHeaderSize + kInfoHeaderSize + pixelBytes));
  // BITMAPFILEHEADER
  out.append("BM", 2);
  Put32(out, kFileHeaderSize + kInfoHeaderSize + pixelBytes);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, kFileHeaderSize + kInfoHeaderSize);
  // BITMAPINFOHEADER; a positive height means the bottom row comes first.
  Put32(out, kInfoHeaderSize);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits per pixel
  Put32(out, 0);   // BI_RGB
  Put32(out, pixelBytes);
  Put32(out, 2835);  // 72 dpi, as pixels per metre
  Put32(out, 2835);
  Put32(out, 0);  // colours used
  Put32(out, 0);  // colours important
  // Rows go out from the last to the first to match the positive height in the header; the other
  // direction would turn the picture upside down.
  for (int y = image.height() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // The format stores blue, green, red, alpha. Picking the channels out by value keeps that
      // order whatever the host's byte order.
      const std::array<char, 4> pixel{static_cast<char>(qBlue(row[x])), static_cast<char>(qGreen(row[x])),
                                      static_cast<char>(qRed(row[x])), static_cast<char>(qAlpha(row[x]))};
      out.append(pixel.data(), pixel.size());
    }
  }
  return out;
}

// A failed size check throws out of this function, so a caller gets the whole list or none of it.
// The export tool therefore writes no picture unless all could be built.
std::vector<TArtworkFile> ArtworkFiles() {
  const QSize page(120, 90);
  const QSize small(16, 16);
  // The icons' own pixmaps, whatever the screen's scale.
  auto button = [&](TButtonPicture aPicture) { return ButtonPicture(aPicture).pixmap(small, 1.0); };
  std::vector<TArtworkFile> files;
  files.push_back(File("introduction.bmp", PagePicture(TPagePicture::ppIntroduction), page));
  files.push_back(File("connection.bmp", PagePicture(TPagePicture::ppConnection), page));
  files.push_back(File("update.bmp", PagePicture(TPagePicture::ppUpdate), page));
  files.push_back(File("success.bmp", PagePicture(TPagePicture::ppSuccess), page));
  files.push_back(File("fail.bmp", PagePicture(TPagePicture::ppFail), page));
  files.push_back(File("header.bmp", HeaderPicture(), small));
  files.push_back(File("cancel.bmp", button(TButtonPicture::bpCancel), small));
  files.push_back(File("restart.bmp", button(TButtonPicture::bpRestart), small));
  files.push_back(File("next.bmp", button(TButtonPicture::bpNext), small));
  files.push_back(File("close.bmp", button(TButtonPicture::bpClose), small));
  return files;
}

}  // namespace wizard
