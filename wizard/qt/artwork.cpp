/*
 * Paints the wizard's pictures with QPainter onto transparent pixmaps. A page picture starts with
 * a shared card and a length of track, and a switch then adds the motif of that page; the header
 * and button pictures are 16 x 16 and have no background. The helpers draw with the caller's
 * painter, and apart from DrawHandheld they leave their pen and brush set. Callers therefore
 * choose their own pen and brush after a helper call, and later shapes cover earlier ones.
 */
#include "wizard/qt/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace wizard {
namespace {

// ArtworkFiles compares the finished pictures with 120 x 90 and throws on a difference, so change
// both places together.
constexpr int kPageWidth = 120;
constexpr int kPageHeight = 90;

// The Tavik: a hand-held throttle with a display, a knob and a few keys.
void DrawHandheld(QPainter& p, QPointF aAt, double aScale, const QColor& aDisplay) {
  // The device is drawn in its own 30 x 58 space, then moved and scaled. Without the save and
  // restore the shift and scale would also apply to whatever the caller draws next. At scale 1.05
  // from (44, 8) it is 31.5 wide and 60.9 high, so it ends at y 68.9, above the track.
  p.save();
  p.translate(aAt);
  p.scale(aScale, aScale);
  QLinearGradient body(0, 0, 30, 0);
  body.setColorAt(0, QColor(70, 74, 82));
  body.setColorAt(1, QColor(38, 40, 46));
  p.setPen(QPen(QColor(20, 20, 24), 1.2));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(0, 0, 30, 58), 6, 6);
  p.setBrush(aDisplay);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(5, 6, 20, 12), 2, 2);
  p.setBrush(QColor(200, 200, 205));
  p.drawEllipse(QPointF(15, 29), 6.5, 6.5);
  p.setBrush(QColor(120, 124, 132));
  p.drawEllipse(QPointF(15, 29), 3, 3);
  p.setBrush(QColor(160, 164, 170));
  // Columns start at x 5, 12.5 and 20, so the last key ends at 25, flush with the right edge of
  // the display.
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col)
      p.drawRoundedRect(QRectF(5 + col * 7.5, 40 + row * 7, 5, 4.5), 1, 1);
  }
  p.restore();
}

// The Corvane: a flat command station with its feedback socket.
void DrawStation(QPainter& p, QRectF aRect) {
  QLinearGradient body(aRect.topLeft(), aRect.bottomLeft());
  body.setColorAt(0, QColor(230, 232, 236));
  body.setColorAt(1, QColor(176, 180, 188));
  p.setPen(QPen(QColor(90, 94, 102), 1));
  p.setBrush(body);
  p.drawRoundedRect(aRect, 4, 4);
  // The details are placed from the left and right edges, so they keep to their corners when the
  // width changes. For the rectangle (58, 46, 54, 22) the socket covers x 100 to 107 and y 51 to
  // 58.
  p.setBrush(QColor(0, 128, 128));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(aRect.left() + 6, aRect.top() + 5, 14, 6), 1.5, 1.5);
  p.setBrush(QColor(50, 52, 58));
  p.drawRect(QRectF(aRect.right() - 12, aRect.top() + 5, 7, 7));
}

void DrawCable(QPainter& p, QPointF aFrom, QPointF aTo) {
  QPainterPath cable(aFrom);
  // The first control point lies straight below the start and the second to the left of the end,
  // so the cable hangs down from the handheld and enters the socket sideways.
  cable.cubicTo(aFrom + QPointF(0, 18), aTo + QPointF(-20, 0), aTo);
  p.setPen(QPen(QColor(40, 40, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
  // An open path is filled as if closed, so a brush left over from the station would paint the
  // area under the curve.
  p.setBrush(Qt::NoBrush);
  p.drawPath(cable);
}

void DrawBadge(QPainter& p, QPointF aCentre, const QColor& aColour) {
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(aColour);
  p.drawEllipse(aCentre, 13, 13);
}

QPixmap NewPicture(int aWidth, int aHeight) {
  QPixmap pixmap(aWidth, aHeight);
  // A new QPixmap has undefined content; without the fill, whatever the drawing leaves uncovered
  // could show garbage.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

QPixmap PagePicture(TPagePicture aPicture) {
  QPixmap pixmap = NewPicture(kPageWidth, kPageHeight);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, 0, kPageHeight);
  sky.setColorAt(0, QColor(236, 244, 244));
  sky.setColorAt(1, QColor(196, 222, 222));
  p.setPen(QPen(QColor(0, 128, 128), 1));
  p.setBrush(sky);
  // The half-pixel inset puts the one-pixel outline exactly on the outermost pixels instead of
  // half outside the pixmap.
  p.drawRoundedRect(QRectF(0.5, 0.5, kPageWidth - 1, kPageHeight - 1), 6, 6);

  // A length of track along the bottom.
  p.setPen(QPen(QColor(120, 96, 72), 3));
  // Sleepers start at x 6, 15 and so on up to 114, and the last line ends at 118, still inside the
  // card.
  for (int x = 6; x < kPageWidth - 4; x += 9)
    p.drawLine(x, 80, x + 4, 80);
  p.setPen(QPen(QColor(110, 110, 118), 1.5));
  p.drawLine(4, 77, kPageWidth - 4, 77);
  p.drawLine(4, 83, kPageWidth - 4, 83);

  // The display colour tells the state: green when on, grey on the connection page, red on the
  // failure page.
  const QColor displayOn(140, 220, 150);
  switch (aPicture) {
    case TPagePicture::ppIntroduction:
      DrawHandheld(p, QPointF(44, 8), 1.05, displayOn);
      p.setPen(QPen(QColor(0, 128, 128), 2));
      // Qt counts arc angles in sixteenths of a degree, so each arc spans 80 degrees around the
      // three o'clock direction. The boxes grow by 8 and rise by 4 each time, which keeps their
      // centres at y 22 while the right edges move from 90 to 103 and 116.
      for (int i = 0; i < 3; ++i)
        p.drawArc(QRectF(74 + i * 5, 14 - i * 4, 16 + i * 8, 16 + i * 8), -40 * 16, 80 * 16);
      break;
    case TPagePicture::ppConnection:
      DrawStation(p, QRectF(58, 46, 54, 22));
      DrawHandheld(p, QPointF(10, 6), 0.9, QColor(90, 96, 104));
      // The ends follow from the two shapes above. The handheld is 27 wide at scale 0.9, so its
      // middle is at 10 + 13.5 = 23.5 and its bottom near y 58; (103, 52) lies inside the
      // station's socket. Move a shape and these points must move too.
      DrawCable(p, QPointF(23.5, 58), QPointF(103, 52));
      p.setPen(QPen(QColor(40, 40, 40), 2.2));
      p.drawLine(QPointF(85, 46), QPointF(85, 26));
      p.setBrush(QColor(60, 60, 64));
      p.drawRect(QRectF(80, 16, 10, 10));
      break;
    case TPagePicture::ppUpdate: {
      DrawStation(p, QRectF(58, 46, 54, 22));
      DrawHandheld(p, QPointF(10, 6), 0.9, displayOn);
      DrawCable(p, QPointF(23.5, 58), QPointF(103, 52));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 128, 128));
      for (int i = 0; i < 4; ++i) {
        QPolygonF arrow;
        const double x = 48 + i * 14;
        arrow << QPointF(x, 18) << QPointF(x + 8, 24) << QPointF(x, 30);
        // Opacity climbs through 0.35, 0.55, 0.75 and 0.95, so the arrows grow stronger towards
        // the station's side.
        p.setOpacity(0.35 + 0.2 * i);
        p.drawPolygon(arrow);
      }
      p.setOpacity(1);
      break;
    }
    case TPagePicture::ppSuccess:
      DrawHandheld(p, QPointF(22, 8), 1.0, displayOn);
      DrawBadge(p, QPointF(86, 32), QColor(40, 150, 60));
      // Set after DrawBadge, which leaves its own thinner pen behind. The tick stays within the
      // badge's radius of 13 around (86, 32).
      p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(79, 32), QPointF(84, 38), QPointF(93, 26)}));
      break;
    case TPagePicture::ppFail:
      DrawHandheld(p, QPointF(22, 8), 1.0, QColor(230, 120, 110));
      DrawBadge(p, QPointF(86, 32), QColor(200, 40, 40));
      p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(80, 26), QPointF(92, 38));
      p.drawLine(QPointF(92, 26), QPointF(80, 38));
      break;
  }
  return pixmap;
}

QPixmap HeaderPicture() {
  QPixmap pixmap = NewPicture(16, 16);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // At 0.26 the handheld measures 7.8 x 15.08, which just fits the 16 pixel square from this
  // starting point.
  DrawHandheld(p, QPointF(4.5, 0.5), 0.26, QColor(140, 220, 150));
  return pixmap;
}

QIcon ButtonPicture(TButtonPicture aPicture) {
  QPixmap pixmap = NewPicture(16, 16);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (aPicture) {
    case TButtonPicture::bpCancel:
      p.setPen(QPen(QColor(200, 40, 40), 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case TButtonPicture::bpRestart: {
      p.setPen(QPen(QColor(0, 110, 110), 2.2, Qt::SolidLine, Qt::RoundCap));
      // The arc runs counter-clockwise from 60 to 340 degrees, leaving a gap at the right. The
      // arrowhead sits over the 60 degree end, near (10.5, 3.7), and points into that gap.
      p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 110, 110));
      p.drawPolygon(QPolygonF({QPointF(9, 0.5), QPointF(14, 3.5), QPointF(9, 6.5)}));
      break;
    }
    case TButtonPicture::bpNext:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(30, 120, 40));
      p.drawPolygon(QPolygonF({QPointF(3, 6), QPointF(8, 6), QPointF(8, 2.5), QPointF(14, 8),
                               QPointF(8, 13.5), QPointF(8, 10), QPointF(3, 10)}));
      break;
    case TButtonPicture::bpClose:
      p.setPen(QPen(QColor(30, 120, 40), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
      break;
  }
  return QIcon(pixmap);
}

}  // namespace wizard
