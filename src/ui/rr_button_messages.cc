// The numbered-message adapter of RRButton: each message goes to its typed setter or reads one
// field of the button's record.
#include "ui/rr_button.h"

namespace vqr::ui {
namespace {

// Maps the listed numeric cursor ids onto Qt cursor shapes. Any id not listed, including 0 or a
// negative value, gives the arrow cursor, so kRRSetCursor always produces some cursor.
Qt::CursorShape SystemCursor(intptr_t id) {
  switch (id) {
    case 32513:
      return Qt::IBeamCursor;
    case 32514:
      return Qt::WaitCursor;
    case 32515:
      return Qt::CrossCursor;
    case 32516:
      return Qt::UpArrowCursor;
    case 32642:
      return Qt::SizeFDiagCursor;
    case 32643:
      return Qt::SizeBDiagCursor;
    case 32644:
      return Qt::SizeHorCursor;
    case 32645:
      return Qt::SizeVerCursor;
    case 32646:
      return Qt::SizeAllCursor;
    case 32648:
      return Qt::ForbiddenCursor;
    case 32649:
      return Qt::PointingHandCursor;
    case 32650:
      return Qt::BusyCursor;
    case 32651:
      return Qt::WhatsThisCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// Computes the side from the message's distance to the first message of its run of four, cast to
// RRSide. For example kRRSetTextMarginLeft + 2 yields side value 2. It assumes the four messages
// passed in are consecutive numbers.
RRSide SideOf(uint32_t message, uint32_t left) { return static_cast<RRSide>(message - left); }

}  // namespace

// Every message first passes the thread check. Setters return 0, getters return one field of s_
// widened to intptr_t, and unknown messages return 0. Callers may omit w and l, as the tests do
// for getters.
intptr_t RRButton::Send(uint32_t message, intptr_t w, intptr_t l) {
  thread_checker_.Check();
  // For most setters a nonzero l asks for an immediate repaint. For picture position and size, l
  // is instead the second coordinate or the height.
  const bool repaint_now = l != 0;
  // Both readings of w are made up front, and each case passes the one its setter takes: low 32
  // bits as a colour, or as an int.
  const auto colour = static_cast<uint32_t>(w);
  const auto value = static_cast<int>(w);
  switch (message) {
    case kRRSetCorner:
      SetCorner(value, repaint_now);
      return 0;
    case kRRSetFaceColour:
      SetFaceColour(colour, repaint_now);
      return 0;
    case kRRSetTextBackMode:
      SetTextBackMode(value, repaint_now);
      return 0;
    case kRRSetTextBackColour:
      SetTextBackColour(colour, repaint_now);
      return 0;
    case kRRSetTextColour:
      SetTextColour(colour, repaint_now);
      return 0;
    case kRRSetTextColourPressed:
      SetTextColourPressed(colour, repaint_now);
      return 0;
    case kRRSetTextColourHot:
      SetTextColourHot(colour, repaint_now);
      return 0;
    case kRRSetEmbossed:
      SetEmbossed(w != 0, repaint_now);
      return 0;
    case kRRSetRaisedWhenIdle:
      SetRaisedWhenIdle(w != 0, repaint_now);
      return 0;
    case kRRSetLook:
      SetLook(value, repaint_now);
      return 0;
    case kRRSetCursor:
      // The cursor message reads neither a repaint flag nor l.
      SetButtonCursor(QCursor(SystemCursor(w)));
      return 0;
    case kRRSetFocusRing:
      SetFocusRing(w != 0, repaint_now);
      return 0;
    case kRRRepaint:
      repaint();
      return 0;
    case kRRSetTextFormat:
      SetTextFormat(value, repaint_now);
      return 0;
    case kRRSetTextMarginLeft:
    case kRRSetTextMarginTop:
    case kRRSetTextMarginRight:
    case kRRSetTextMarginBottom:
      // One case serves all four sides, and SideOf picks the side from the message number.
      SetTextMargin(SideOf(message, kRRSetTextMarginLeft), value, repaint_now);
      return 0;
    case kRRSetPicturePosition:
      // A negative w selects a picture cell instead of a point. For example w = -9 reads back -9
      // from kRRGetPicturePosition, while w = 5 and l = 6 store the point (5, 6) and read back 0.
      if (w < 0) {
        SetPictureCell(value);
      } else {
        SetPicturePoint(value, static_cast<int>(l));
      }
      return 0;
    case kRRSetPictureSize:
      // Width comes from w and height from l, so no repaint flag is available here.
      SetPictureSize(value, static_cast<int>(l));
      return 0;
    case kRRSetPictureFixed:
      SetPictureFixed(w != 0, repaint_now);
      return 0;
    case kRRSetPictureMarginLeft:
    case kRRSetPictureMarginTop:
    case kRRSetPictureMarginRight:
    case kRRSetPictureMarginBottom:
      SetPictureMargin(SideOf(message, kRRSetPictureMarginLeft), value, repaint_now);
      return 0;
    // Booleans come back as 0 or 1 and colours as their packed value.
    case kRRGetCorner:
      return s_.corner;
    case kRRGetFaceColour:
      return s_.face_colour;
    case kRRGetTextBackMode:
      return s_.text_back_mode;
    case kRRGetTextBackColour:
      return s_.text_back_colour;
    case kRRGetTextColour:
      return s_.text_colour;
    case kRRGetTextColourPressed:
      return s_.text_colour_pressed;
    case kRRGetTextColourHot:
      return s_.text_colour_hot;
    case kRRGetEmbossed:
      return s_.embossed;
    case kRRGetRaisedWhenIdle:
      return s_.raised_when_idle;
    case kRRGetLook:
      return s_.look;
    case kRRGetFocusRing:
      return s_.focus_ring;
    case kRRGetTextFormat:
      return s_.text_format;
    // The margins are an array of four indexed by the offset from the left message, so
    // kRRGetTextMarginLeft + 3 reads index 3, the bottom margin that kRRSetTextMarginBottom sets.
    case kRRGetTextMarginLeft:
    case kRRGetTextMarginLeft + 1:
    case kRRGetTextMarginLeft + 2:
    case kRRGetTextMarginLeft + 3:
      return s_.text_margins[message - kRRGetTextMarginLeft];
    case kRRGetPicturePosition:
      return s_.picture_position;
    case kRRGetPictureWidth:
      return s_.picture_width;
    case kRRGetPictureHeight:
      return s_.picture_height;
    case kRRGetPictureMarginLeft:
    case kRRGetPictureMarginLeft + 1:
    case kRRGetPictureMarginLeft + 2:
    case kRRGetPictureMarginLeft + 3:
      return s_.picture_margins[message - kRRGetPictureMarginLeft];
    // An unknown message returns 0, which callers cannot tell apart from a field that holds 0.
    default:
      return 0;
  }
}

}  // namespace vqr::ui
