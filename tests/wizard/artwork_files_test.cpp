// The pictures the Win32 window carries (wizard/win32/art/) are the ones the Qt window draws, byte for
// byte, so that the two windows cannot show different pictures; and the files are what the Win32
// resource compiler and Windows read.
#include "wizard/qt/artwork_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtEndian>
#include <cstdint>
#include <set>

#include "wizard/qt/artwork.h"

namespace wizard_test {
namespace {

const QString kArtFolder = QStringLiteral(TAVIK_SOURCE_DIR "/wizard/win32/art");

std::string Regenerate() {
  return "make the pictures again with: cmake --build " TAVIK_BINARY_DIR
         " --target tavik-artwork-export && " TAVIK_ARTWORK_EXPORT " " TAVIK_SOURCE_DIR "/wizard/win32/art";
}

std::uint16_t U16(const QByteArray& aBytes, int aAt) {
  return qFromLittleEndian<std::uint16_t>(aBytes.constData() + aAt);
}
std::uint32_t U32(const QByteArray& aBytes, int aAt) {
  return qFromLittleEndian<std::uint32_t>(aBytes.constData() + aAt);
}

TEST(ArtworkFiles, TheWin32WindowsPicturesAreTheQtWindows) {
  const std::vector<wizard::TArtworkFile> files = wizard::ArtworkFiles();
  ASSERT_EQ(files.size(), 10u);
  for (const wizard::TArtworkFile& file : files) {
    SCOPED_TRACE(file.Name.toStdString());
    QFile committed(kArtFolder + QLatin1Char('/') + file.Name);
    ASSERT_TRUE(committed.open(QIODevice::ReadOnly))
        << "wizard/win32/art/" << file.Name.toStdString() << " is missing; " << Regenerate();
    EXPECT_TRUE(committed.readAll() == file.Bytes)
        << "wizard/win32/art/" << file.Name.toStdString()
        << " differs from the picture the Qt window draws (wizard/qt/artwork.cpp); " << Regenerate();
  }
  // No picture left over from an older set.
  std::set<QString> made;
  for (const wizard::TArtworkFile& file : files)
    made.insert(file.Name);
  for (const QString& name : QDir(kArtFolder).entryList({QStringLiteral("*.bmp")}, QDir::Files))
    EXPECT_TRUE(made.count(name)) << "wizard/win32/art/" << name.toStdString()
                                  << " is no picture of the window";
}

// The header fields Windows' LoadImage and the resource compiler go by, and a pixel read back as
// they read it: bottom row first, blue, green, red, straight alpha.
TEST(ArtworkFiles, AreThirtyTwoBitBottomUpBitmapsWithStraightAlpha) {
  QImage image(3, 2, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  image.setPixel(0, 0, qRgba(10, 20, 30, 40));     // top left
  image.setPixel(2, 1, qRgba(200, 100, 50, 255));  // bottom right
  const QByteArray bmp = wizard::BmpFile(image);
  ASSERT_EQ(bmp.size(), 14 + 40 + 3 * 2 * 4);
  EXPECT_EQ(bmp.left(2), QByteArray("BM"));
  EXPECT_EQ(U32(bmp, 2), static_cast<std::uint32_t>(bmp.size()));
  EXPECT_EQ(U32(bmp, 10), 54u);  // where the pixels start
  EXPECT_EQ(U32(bmp, 14), 40u);  // BITMAPINFOHEADER
  EXPECT_EQ(U32(bmp, 18), 3u);
  EXPECT_EQ(static_cast<std::int32_t>(U32(bmp, 22)), 2);  // positive: bottom-up
  EXPECT_EQ(U16(bmp, 26), 1u);
  EXPECT_EQ(U16(bmp, 28), 32u);
  EXPECT_EQ(U32(bmp, 30), 0u);  // BI_RGB
  EXPECT_EQ(U32(bmp, 34), 24u);
  auto pixel = [](const QByteArray& aBmp, int aX, int aRowFromBottom) {
    return aBmp.mid(54 + (aRowFromBottom * 3 + aX) * 4, 4);
  };
  EXPECT_EQ(pixel(bmp, 2, 0), QByteArray("\x32\x64\xc8\xff", 4));
  EXPECT_EQ(pixel(bmp, 0, 1), QByteArray("\x1e\x14\x0a\x28", 4));
  EXPECT_EQ(pixel(bmp, 1, 0), QByteArray(4, '\0'));

  // A drawn pixmap's premultiplied pixels come out straight: 40 of 255 over about 10, 20, 30, not
  // the premultiplied 2, 3, 5.
  const QImage drawn = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QRgb straight = qUnpremultiply(drawn.pixel(0, 0));
  const QByteArray written = pixel(wizard::BmpFile(drawn), 0, 1);
  auto channel = [&](int aIndex) { return static_cast<int>(static_cast<unsigned char>(written[aIndex])); };
  EXPECT_NEAR(channel(0), qBlue(straight), 1);
  EXPECT_NEAR(channel(1), qGreen(straight), 1);
  EXPECT_NEAR(channel(2), qRed(straight), 1);
  EXPECT_GT(channel(2), 5);
  EXPECT_EQ(channel(3), 40);

  for (const wizard::TArtworkFile& file : wizard::ArtworkFiles()) {
    SCOPED_TRACE(file.Name.toStdString());
    const bool page =
        !QSet<QString>{QStringLiteral("header.bmp"), QStringLiteral("cancel.bmp"),
                       QStringLiteral("restart.bmp"), QStringLiteral("next.bmp"), QStringLiteral("close.bmp")}
             .contains(file.Name);
    EXPECT_EQ(U32(file.Bytes, 18), page ? 120u : 16u);
    EXPECT_EQ(U32(file.Bytes, 22), page ? 90u : 16u);
    EXPECT_EQ(file.Bytes.size(), 54 + (page ? 120 * 90 : 16 * 16) * 4);
  }
}

// The program's icon for Windows (scripts/make-windows-icon): 16, 32, 48 and 256 pixels.
TEST(ArtworkFiles, TheWindowsIconHasItsFourSizes) {
  QFile icon(kArtFolder + QStringLiteral("/tavik-update.ico"));
  ASSERT_TRUE(icon.open(QIODevice::ReadOnly)) << "make it with scripts/make-windows-icon";
  const QByteArray ico = icon.readAll();
  ASSERT_GE(ico.size(), 6);
  EXPECT_EQ(U16(ico, 0), 0u);
  EXPECT_EQ(U16(ico, 2), 1u);  // an icon, not a cursor
  ASSERT_EQ(U16(ico, 4), 4u);
  ASSERT_GE(ico.size(), 6 + 4 * 16);
  std::set<int> sizes;
  for (int i = 0; i < 4; ++i) {
    const int entry = 6 + i * 16;
    // 0 stands for 256.
    const int width = static_cast<unsigned char>(ico[entry]) ? static_cast<unsigned char>(ico[entry]) : 256;
    const int height =
        static_cast<unsigned char>(ico[entry + 1]) ? static_cast<unsigned char>(ico[entry + 1]) : 256;
    EXPECT_EQ(width, height);
    EXPECT_EQ(U16(ico, entry + 6), 32u) << width;  // bits per pixel
    // The image lies within the file.
    EXPECT_LE(static_cast<qsizetype>(U32(ico, entry + 8)) + static_cast<qsizetype>(U32(ico, entry + 12)),
              ico.size())
        << width;
    sizes.insert(width);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 256}));
}

}  // namespace
}  // namespace wizard_test
