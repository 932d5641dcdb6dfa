/*
 * Formats byte counts as kilobytes with two decimals and commas between thousands. Builds the
 * status label with a fixed precedence: playback first, then a broken connection, then the session
 * number with connection kind and rates.
 */
#include "view/viewer/status_text.h"

#include <cmath>
#include <cstdio>

namespace vqr::view {

std::string FormatKilobytes(double bytes) {
  const double kb = bytes / 1024.0;
  const bool negative = kb < 0;
  // Rounds to hundredths of a KB first, so 1023 bytes (0.999 KB) become 100 hundredths and print
  // as "1.00".
  const auto hundredths = static_cast<long long>(std::llround(std::fabs(kb) * 100.0));
  std::string whole = std::to_string(hundredths / 100);
  // Inserts commas from the right: "1205" gets one at index 1, and a seven-digit number gets them
  // at 4 and then 1.
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(i, ",");
  char fraction[4];
  // Two digits with a leading zero, 5 hundredths giving "05"; four bytes hold the two digits and
  // the terminator.
  std::snprintf(fraction, sizeof fraction, "%02lld", hundredths % 100);
  // The minus shows only when the rounded value is not zero, so a tiny negative rate prints
  // "0.00".
  return (negative && hundredths != 0 ? "-" : "") + whole + "." + fraction;
}

std::string BuildStatusText(const StatusInputs& in, const app::TextTable& texts) {
  if (in.playback) {
    std::string text = "Playback ";
    switch (in.player_state) {
      case 0:
        text += "INACTIVE";
        break;
      case 1:
        text += "PAUSED";
        break;
      case 4:
        text += "ENDED";
        break;
      default:
        break;
    }
    if (in.fast_forward) text += " FF";
    return text;
  }
  // The broken-connection notice is checked only outside playback.
  if (in.connection_broken) return texts.LookupText("CONNBROKEN");
  std::string rates =
      FormatKilobytes(in.send_rate) + "KB/" + FormatKilobytes(in.receive_rate) + "KB";
  if (in.recording) rates += " REC";
  return " " + std::to_string(in.session_id) + " - " +
         texts.LookupText("CONNSTATUS", in.http_tunnel ? "HTTP" : "TCP", rates);
}

}  // namespace vqr::view
