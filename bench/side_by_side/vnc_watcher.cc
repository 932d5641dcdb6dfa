// A viewer without a window for the side-by-side comparison: connects to a VNC server, keeps
// asking for incremental updates of the whole screen and applies them to a frame buffer in memory,
// for a given time.
//
//   vnc_watcher HOST:PORT SECONDS [BITS [stamps]]
//
// BITS: the pixel format asked of the server: 32 (default, 8 bits a channel), 16 (5 bits a
// channel) or 8 (3, 3 and 2 bits). "stamps" prints "update SECONDS" (the monotonic clock) as each
// update is applied.
// Prints "updates <n> rectangles <n>" at the end. Exits 1 when it cannot connect.
#include <rfb/rfbclient.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Counted in the client's own record: libvncclient hands every callback its client.
struct Counts {
  long updates = 0;
  long rectangles = 0;
  bool stamps = false;  // print the monotonic time of every finished update
};
int kCountsTag;  // its address tags the client data

void Quiet(const char*, ...) {}

void GotRectangle(rfbClient* client, int, int, int, int) {
  auto* counts = static_cast<Counts*>(rfbClientGetClientData(client, &kCountsTag));
  ++counts->rectangles;
}

void FinishedUpdate(rfbClient* client) {
  auto* counts = static_cast<Counts*>(rfbClientGetClientData(client, &kCountsTag));
  ++counts->updates;
  if (counts->stamps) {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::printf("update %.6f\n", now);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: %s HOST:PORT SECONDS [32|16|8 [stamps]]\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const int bits = argc == 4 ? std::atoi(argv[3]) : 32;
  if (bits != 32 && bits != 16 && bits != 8) {
    std::fprintf(stderr, "bits must be 32, 16 or 8\n");
    return 2;
  }
  rfbClientLog = Quiet;  // the table is what matters
  rfbClient* client = bits == 32 ? rfbGetClient(8, 3, 4) : rfbGetClient(5, 3, 2);
  if (bits == 8) {  // 3 bits of red and green, 2 of blue
    client->format.bitsPerPixel = 8;
    client->format.depth = 8;
    client->format.redMax = 7;
    client->format.greenMax = 7;
    client->format.blueMax = 3;
    client->format.redShift = 0;
    client->format.greenShift = 3;
    client->format.blueShift = 6;
  }
  Counts counts;
  counts.stamps = argc == 5 && std::strcmp(argv[4], "stamps") == 0;
  rfbClientSetClientData(client, &kCountsTag, &counts);
  client->GotFrameBufferUpdate = GotRectangle;
  client->FinishedFrameBufferUpdate = FinishedUpdate;
  // The encodings a typical viewer asks for, best first; the server picks among them.
  client->appData.encodingsString = "tight zrle ultra copyrect hextile zlib corre rre raw";
  client->appData.compressLevel = 3;
  client->appData.enableJPEG = FALSE;  // lossless, as our own updates are
  client->appData.useRemoteCursor = FALSE;
  std::string host_port = argv[1];
  char* args[] = {argv[0], host_port.data()};
  int n = 2;
  if (!rfbInitClient(client, &n, args)) {  // frees the client on failure
    std::fprintf(stderr, "cannot connect to %s\n", argv[1]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
         seconds) {
    const int r = WaitForMessage(client, 100000);
    if (r < 0) break;
    if (r > 0 && !HandleRFBServerMessage(client)) break;
  }
  std::printf("updates %ld rectangles %ld\n", counts.updates, counts.rectangles);
  rfbClientCleanup(client);
  return 0;
}
