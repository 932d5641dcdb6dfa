// vqr-settings-probe: a test helper that prints the settings and brand bitmaps it runs with, taking
// them over from a parent process given as "/pid:N" the way the customer program does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings_store.h"
#include "platform/platform.h"

namespace {

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  auto platform = vqr::platform::MakePosixPlatform();
  vqr::app::SettingsStore store(*platform->shared_memory, *platform->processes);
  bool taken = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("/pid:", 0) == 0) taken = store.TakeOverSettings(std::atoi(a.c_str() + 5));
  }
  vqr::app::Settings s = store.LoadSettings(*platform->environment);
  std::printf("taken=%d\ntitle=%s\nrelay=%s\n", taken ? 1 : 0, s.application_title.c_str(),
              s.relay_host1.c_str());
  std::printf("bitmap=%zu %016llx\n", store.BrandBitmap().size(),
              static_cast<unsigned long long>(Fnv1a(store.BrandBitmap())));
  std::printf("small=%zu %016llx\n", store.SmallBrandBitmap().size(),
              static_cast<unsigned long long>(Fnv1a(store.SmallBrandBitmap())));
  return 0;
}
