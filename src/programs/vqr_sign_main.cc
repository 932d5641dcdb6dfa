// vqr-sign: makes the release key pair and signs releases of the customer program, so that a
// program that adjusts its version runs only what was signed with the product's key.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/release_signer.h"
#include "update/release_check.h"
#include "update/release_signature.h"

namespace {

// This text goes to standard output for --help and to standard error with wrong usage.
constexpr char kUsage[] =
    "Usage: vqr-sign keygen PRIVATE-KEY-FILE\n"
    "       vqr-sign sign PRIVATE-KEY-FILE PROGRAM\n"
    "       vqr-sign verify PUBLIC-KEY PROGRAM [SIGNATURE]\n"
    "       vqr-sign show PROGRAM\n"
    "\n"
    "keygen  makes a release key pair: writes the private key to a new file that only you may\n"
    "        read, and prints the public key (64 hex digits) to build the programs with\n"
    "        (cmake -DVQR_UPDATE_PUBLIC_KEY=...).\n"
    "sign    writes PROGRAM.sig, the signature of the customer program PROGRAM for the version\n"
    "        and brand folder it carries. Publish both as download/VERSION/BRAND/vqr_k and\n"
    "        download/VERSION/BRAND/vqr_k.sig.\n"
    "verify  checks PROGRAM and its signature (default PROGRAM.sig) against PUBLIC-KEY as a\n"
    "        program adjusting its version would.\n"
    "show    prints the version, brand folder, web host and public key PROGRAM carries.\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed (the reason is printed), 2 wrong usage.\n";

// The whole file is read in binary mode. An empty file gives an empty string; only a failed open
// or a bad stream give nullopt.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Writes a new file (never over an existing one, never through a link) with `mode`.
bool WriteNewFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // O_EXCL refuses a path that exists and O_NOFOLLOW a path that ends in a symbolic link. mode
  // applies only to the new file and is reduced by the umask.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  // Writes may be partial, so the loop goes on from done. EINTR retries, while an error or a zero
  // count stops the loop.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // True only when close succeeds and every byte has been written.
  return close(fd) == 0 && done == bytes.size();
}

// Prints the reason with the program's prefix and gives exit status 1, as the usage text states.
int Fail(const std::string& text) {
  std::fprintf(stderr, "vqr-sign: %s\n", text.c_str());
  return 1;
}

// The program's bytes go into *program so the caller can check or sign them. An error is prefixed
// with the path, and on a failed read *program is left as it was.
std::optional<vqr::tools::ReleaseFacts> Facts(const std::string& program_path, std::string* program,
                                              std::string* error) {
  std::optional<std::string> bytes = ReadFile(program_path);
  if (!bytes) {
    *error = "cannot read " + program_path;
    return std::nullopt;
  }
  *program = std::move(*bytes);
  std::optional<vqr::tools::ReleaseFacts> facts = vqr::tools::ReadReleaseFacts(*program, error);
  if (!facts) *error = program_path + ": " + *error;
  return facts;
}

// The private key goes to a new file that only its owner can read (0600), so an existing file is
// never replaced. The public key is printed in hex only after that write has succeeded.
int KeyGen(const std::string& path) {
  std::optional<vqr::update::KeyPair> pair = vqr::update::MakeKeyPair();
  if (!pair) return Fail("the crypto library could not make a key pair");
  if (!WriteNewFile(path, vqr::tools::PrivateKeyText(pair->private_key), 0600)) {
    return Fail("cannot write the new file " + path + ": " + std::strerror(errno));
  }
  std::printf("%s\n", vqr::update::ToHex(pair->public_key).c_str());
  return 0;
}

// The steps run in order: key, program facts, program check, signature, file. The first failure
// ends with exit 1 before any signature is written.
int Sign(const std::string& key_path, const std::string& program_path) {
  std::optional<std::string> key_text = ReadFile(key_path);
  if (!key_text) return Fail("cannot read " + key_path);
  std::optional<std::string> key = vqr::tools::ParsePrivateKeyText(*key_text);
  if (!key) return Fail(key_path + " holds no private key");
  std::string program, error;
  std::optional<vqr::tools::ReleaseFacts> facts = Facts(program_path, &program, &error);
  if (!facts) return Fail(error);
  if (vqr::update::Refusal r = vqr::update::CheckProgramFile(program);
      r != vqr::update::Refusal::kNone) {
    return Fail(program_path + ": " + std::string(vqr::update::RefusalText(r)));
  }
  // The version and brand folder that are signed are the ones read from the program itself, not
  // ones given on the command line.
  std::optional<std::string> signature =
      vqr::update::SignRelease(*key, program, facts->version, facts->update.brand_folder);
  if (!signature) return Fail("signing failed");
  const std::string out = program_path + ".sig";
  // WriteNewFile refuses an existing file, so the old signature is removed first. A failing unlink
  // is ignored and then shows up as a write failure.
  unlink(out.c_str());  // a signature of an earlier build goes
  if (!WriteNewFile(out, *signature, 0644)) {
    return Fail("cannot write " + out + ": " + std::strerror(errno));
  }
  std::printf("signed %s as version %s for brand folder %s: %s\n", program_path.c_str(),
              facts->version.c_str(), facts->update.brand_folder.c_str(), out.c_str());
  return 0;
}

int Verify(const std::string& public_hex, const std::string& program_path,
           const std::string& signature_path) {
  // The hex must decode to exactly kPublicKeySize bytes, which the message gives as 64 hex digits.
  std::optional<std::string> key = vqr::update::FromHex(public_hex);
  if (!key || key->size() != vqr::update::kPublicKeySize) {
    return Fail("the public key must be 64 hex digits");
  }
  std::string program, error;
  std::optional<vqr::tools::ReleaseFacts> facts = Facts(program_path, &program, &error);
  if (!facts) return Fail(error);
  std::optional<std::string> signature = ReadFile(signature_path);
  if (!signature) return Fail("cannot read " + signature_path);
  // CheckRelease takes the key as a fixed-size array, so the decoded bytes are copied into one.
  std::array<uint8_t, vqr::update::kPublicKeySize> raw{};
  std::memcpy(raw.data(), key->data(), raw.size());
  // As in Sign, the version and brand folder come from the program, so the signature is checked
  // against what the program carries.
  const vqr::update::Refusal r = vqr::update::CheckRelease(program, *signature, facts->version,
                                                           facts->update.brand_folder, raw);
  if (r != vqr::update::Refusal::kNone) return Fail(std::string(vqr::update::RefusalText(r)));
  std::printf("good signature: version %s, brand folder %s\n", facts->version.c_str(),
              facts->update.brand_folder.c_str());
  return 0;
}

int Show(const std::string& program_path) {
  std::string program, error;
  std::optional<vqr::tools::ReleaseFacts> facts = Facts(program_path, &program, &error);
  if (!facts) return Fail(error);
  // The key's bytes are copied into a string for ToHex; a program without a key prints "(none)".
  const std::string key(facts->update.public_key.begin(), facts->update.public_key.end());
  std::printf("version %s\nbrand folder %s\nweb host %s\npublic key %s\n", facts->version.c_str(),
              facts->update.brand_folder.c_str(), facts->update.web_host.c_str(),
              facts->update.has_key() ? vqr::update::ToHex(key).c_str() : "(none)");
  return 0;
}

}  // namespace

// Each subcommand needs its exact number of arguments, and help counts only as the first argument.
// Any other form prints the usage to standard error with exit 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 2 && args[0] == "keygen") return KeyGen(args[1]);
  if (args.size() == 3 && args[0] == "sign") return Sign(args[1], args[2]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "verify") {
    // Without a fourth argument, the signature is looked for next to the program as PROGRAM.sig.
    return Verify(args[1], args[2], args.size() == 4 ? args[3] : args[2] + ".sig");
  }
  if (args.size() == 2 && args[0] == "show") return Show(args[1]);
  std::fputs(kUsage, stderr);
  return 2;
}
