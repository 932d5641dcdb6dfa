#include "master/event_printer.h"

#include "app/cp1252.h"
#include "app/text_table.h"

namespace vqr::master {

void EventPrinter::Line(std::string_view line) {
  std::lock_guard lock(mu_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

std::string EventWord(std::string_view cp1252) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = app::Cp1252ToUtf8(app::PlainText(cp1252));
  std::string out;
  for (unsigned char c : utf8) {
    if (c <= ' ' || c == '%' || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace vqr::master
