#include "ui/text_format.h"

#include <Qt>

namespace vqr::ui {

int QtTextFlags(int flags) {
  int qt = 0;
  if (flags & kTextCentre) {
    qt |= Qt::AlignHCenter;
  } else if (flags & kTextRight) {
    qt |= Qt::AlignRight;
  } else {
    qt |= Qt::AlignLeft;
  }
  // Vertical placement applies to single lines only, as with the window system's drawing.
  if ((flags & kTextSingleLine) && (flags & kTextBottom)) {
    qt |= Qt::AlignBottom;
  } else if ((flags & kTextSingleLine) && (flags & kTextVerticalCentre)) {
    qt |= Qt::AlignVCenter;
  } else {
    qt |= Qt::AlignTop;
  }
  if (flags & kTextSingleLine) qt |= Qt::TextSingleLine;
  if (flags & kTextWordBreak) qt |= Qt::TextWordWrap;
  if (!(flags & kTextNoPrefix)) qt |= Qt::TextShowMnemonic;
  return qt;
}

}  // namespace vqr::ui
