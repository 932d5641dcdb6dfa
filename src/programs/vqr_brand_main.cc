// vqr-brand: writes a branded copy of the customer program, with its own settings and brand
// pictures stored inside the program file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cp1252.h"
#include "app/settings_block.h"
#include "tools/brander.h"

namespace {

// Printed to stdout for -h or --help; the error messages from Usage() point the user to it.
constexpr char kUsage[] =
    "Usage: vqr-brand [options] INPUT OUTPUT\n"
    "       vqr-brand --show INPUT\n"
    "\n"
    "Writes a branded copy of the customer program INPUT (a vqr_k program file) to OUTPUT.\n"
    "The settings text and the two brand pictures stored inside the program are rewritten in\n"
    "place; the program file keeps its size. INPUT is never changed. Nothing is written when\n"
    "anything does not fit.\n"
    "\n"
    "Options:\n"
    "  -s, --settings FILE      settings to store, one key=value a line (UTF-8; lines starting\n"
    "                           with # are comments), for example:\n"
    "                             appname=Acme Support\n"
    "                             url=www.acme.example      (no http://: \"//\" starts a comment)\n"
    "                             servername1=relay.acme.example\n"
    "                             starttext=First line$CRSecond line\n"
    "                           Keys not given keep their stored values.\n"
    "  -b, --bitmap FILE        brand picture: 8-bit BMP, 150 x 110, 256 colours, 17798 bytes\n"
    "  -m, --small-bitmap FILE  small brand picture: 8-bit BMP, 145 x 33, 256 colours, 5962 bytes\n"
    "      --show               print the settings text stored in INPUT\n"
    "  -h, --help               show this help\n"
    "\n"
    "Exit status: 0 written, 1 refused or failed, 2 wrong usage.\n";

// Reads the whole file as raw bytes into `out`. Only a failure to open is reported, with the
// system's reason in `error`.
bool ReadFile(const std::string& path, std::string* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Writes `bytes` to `path` through a temporary file in the same folder, with the mode of `like`.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string* error) {
  // mkstemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the name. Keeping the temporary file in the target's folder lets rename replace the target in
  // one step, so readers see either the old file or the whole new one.
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  size_t done = 0;
  // Partial writes resume where they stopped and EINTR is retried. A zero-byte write counts as a
  // failure so the loop cannot spin.
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // The mode is set before the rename, so the file never appears at `path` with the temporary
  // file's mode.
  if (ok) ok = fchmod(fd, mode) == 0;
  // close is checked too, because a write error can first show up at close.
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(name.data(), path.c_str()) == 0;
  // On any failure the temporary file is removed and `path` is left untouched.
  if (!ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(name.data());
  }
  return ok;
}

// Exit status 1 (refused or failed), as kUsage documents; callers return this value from main.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vqr-brand: %s\n", message.c_str());
  return 1;
}

// Exit status 2 (wrong usage).
int Usage(const std::string& message) {
  std::fprintf(stderr, "vqr-brand: %s\nTry \"vqr-brand --help\".\n", message.c_str());
  return 2;
}

int Show(const std::string& input) {
  std::string program, error;
  if (!ReadFile(input, &program, &error)) return Fail(error);
  auto text = vqr::tools::StoredSettingsOf(program, &error);
  if (!text) return Fail(input + ": " + error);
  // The settings lines, without the reserved filler.
  std::string shown = text->substr(0, text->find(vqr::app::kSettingsKeepLine));
  std::string out;
  size_t start = 0;
  while (start < shown.size()) {
    size_t end = shown.find("\r\n", start);
    if (end == std::string::npos) end = shown.size();
    std::string line = shown.substr(start, end - start);
    // A line of only spaces gives npos + 1 = 0, so the whole line is erased and an empty line is
    // printed.
    line.erase(line.find_last_not_of(' ') + 1);
    out += vqr::app::Cp1252ToUtf8(line) + "\n";
    // Skips the CRLF. After the last line, end equals size, so start moves past size and the loop
    // ends.
    start = end + 2;
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string settings_path, bitmap_path, small_path;
  std::vector<std::string> files;
  bool show = false;
  // Options may come in any order, and a repeated option keeps its last value. A lone "-" counts
  // as a file name because of the size check below.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value; returns false when no argument is left.
    auto value = [&](std::string* target) {
      if (i + 1 >= args.size()) return false;
      *target = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-s" || a == "--settings") {
      if (!value(&settings_path)) return Usage(a + " needs a file");
    } else if (a == "-b" || a == "--bitmap") {
      if (!value(&bitmap_path)) return Usage(a + " needs a file");
    } else if (a == "-m" || a == "--small-bitmap") {
      if (!value(&small_path)) return Usage(a + " needs a file");
    } else if (a == "--show") {
      show = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  // --show ignores -s, -b and -m.
  if (show) {
    if (files.size() != 1) return Usage("--show takes one program file");
    return Show(files[0]);
  }
  if (files.size() != 2) return Usage("give the program file to brand and the file to write");
  if (settings_path.empty() && bitmap_path.empty() && small_path.empty()) {
    return Usage("nothing to do: give --settings, --bitmap or --small-bitmap");
  }

  std::string error;
  vqr::tools::BrandRequest request;
  if (!settings_path.empty()) {
    std::string text;
    if (!ReadFile(settings_path, &text, &error)) return Fail(error);
    auto settings = vqr::tools::ParseBrandSettings(text, &error);
    if (!settings) return Fail(settings_path + ": " + error);
    request.settings = std::move(*settings);
  }
  // Both pictures go to Brand exactly as read, so their format and size are checked there, not
  // here.
  for (auto [path, target] :
       {std::pair{&bitmap_path, &request.bitmap}, std::pair{&small_path, &request.small_bitmap}}) {
    if (path->empty()) continue;
    std::string bytes;
    if (!ReadFile(*path, &bytes, &error)) return Fail(error);
    *target = std::move(bytes);
  }
  // Every input is read and branding succeeds before anything is written, so a failure leaves
  // OUTPUT as it was.
  std::string program;
  if (!ReadFile(files[0], &program, &error)) return Fail(error);
  auto branded = vqr::tools::Brand(program, request, &error);
  if (!branded) return Fail(files[0] + ": " + error);

  struct stat st;
  // OUTPUT takes INPUT's permission bits, including the setuid, setgid and sticky bits. If stat
  // fails, it gets 0755.
  mode_t mode = stat(files[0].c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (!WriteFileAtomically(files[1], branded->bytes, mode, &error)) return Fail(error);
  // reserve_left is the settings space Brand reports as still unused.
  std::printf("vqr-brand: wrote %s (%zu bytes of settings room left)\n", files[1].c_str(),
              branded->reserve_left);
  return 0;
}
