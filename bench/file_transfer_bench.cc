// File copies between two participants through a real relay on loopback, as the supporter (the
// master, which creates the session) and the customer make them: each side runs the file transfer
// engine over its packet layer. range(0): 0 put (the master sends), 1 get (the customer sends);
// range(1): 0 random bytes, 1 text (generated log-like lines); range(2): the file's size in MB.
//
// While the file moves, the session's other traffic goes on as a screen session makes it: every
// 50 ms the customer sends a 30 KB screen message (type 2) to the master, and the master sends a
// 100-byte input message (type 4) to the customer. Both carry their sending time; the receiver
// measures how long they took (one process, one clock).
//
// Reported: bytes per second of file data (from the start of the copy until the receiver has the
// closing mark), screen_median_ms / screen_max_ms and input_median_ms / input_max_ms, and the
// piece ratio (file bytes / compressed bytes on the wire).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/le_bytes.h"
#include "filetransfer/file_transfer.h"
#include "filetransfer/packet_layer_transfer_link.h"
#include "filetransfer/testing/temp_tree.h"
#include "filetransfer/testing/transfer_pair.h"
#include "filetransfer/transfer_records.h"
#include "session/message_types.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_participant.h"

namespace {

using Clock = std::chrono::steady_clock;
using vqr::filetransfer::FileTransfer;
using vqr::filetransfer::NoticeKind;
using vqr::filetransfer::PacketLayerTransferLink;
using vqr::filetransfer::TransferNotice;
using vqr::filetransfer::testing::ScriptedUser;
using vqr::filetransfer::testing::TempTree;
using vqr::transport::testing::LoopbackRelay;
using vqr::transport::testing::TestParticipant;

constexpr size_t kScreenBytes = 30000;
constexpr size_t kInputBytes = 100;
constexpr auto kProbePeriod = std::chrono::milliseconds(50);

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

std::string Stamped(size_t size) {
  std::string m(size, 's');
  vqr::StoreU64(m, 0, static_cast<uint64_t>(Now()));
  return m;
}

// Writes `mb` MB of random bytes or of text lines to `path`, in 1 MB steps.
void WriteContent(const std::string& path, size_t mb, bool text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(text ? 11 : 7);
  std::vector<std::string> words;
  for (int i = 0; i < 4096; ++i) {
    static const char* const kSyllables[] = {"ka",  "lo", "mi", "ren", "sto", "vi", "da", "pe",
                                             "tor", "ul", "xa", "be",  "qui", "ne", "sa", "th"};
    std::string w;
    for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) w += kSyllables[random() % 16];
    words.push_back(w);
  }
  std::string block;
  for (size_t done = 0; done < mb; ++done) {
    block.clear();
    if (!text) {
      block.resize(1 << 20);
      for (size_t i = 0; i + 8 <= block.size(); i += 8) vqr::StoreU64(block, i, random());
    } else {
      while (block.size() < (1 << 20)) {
        char head[64];
        std::snprintf(head, sizeof head, "2026-12-13 %02d:%02d:%02d.%03d [%5u] ",
                      static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                      static_cast<int>(random() % 60), static_cast<int>(random() % 1000),
                      static_cast<unsigned>(random() % 40000));
        block += head;
        // Frequent words more often than rare ones.
        for (int n = 4 + static_cast<int>(random() % 10); n > 0; --n) {
          const uint64_t r = random();
          block += words[(r % 4096) * ((r >> 20) % 4096) / 4096 / (1 + (r >> 40) % 3)];
          block += ' ';
        }
        block += '\n';
      }
      block.resize(1 << 20);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::string ba(1 << 20, '\0'), bb(1 << 20, '\0');
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() ||
        std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) {
      return false;
    }
  }
  return !fa && !fb;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Max(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// One side of the session: its participant and its engine.
struct Side {
  ScriptedUser user;
  PacketLayerTransferLink link;
  std::unique_ptr<FileTransfer> engine;
  std::unique_ptr<TestParticipant> participant;
};

void BM_FileCopy(benchmark::State& state) {
  const bool get = state.range(0) != 0;
  const bool text = state.range(1) != 0;
  const auto mb = static_cast<size_t>(state.range(2));

  TempTree tree;
  const std::string master_folder = tree.Folder("master/");
  const std::string customer_folder = tree.Folder("customer/");
  const std::string name = text ? "file.txt" : "file.bin";
  const std::string source = (get ? customer_folder : master_folder) + name;
  const std::string destination = (get ? master_folder : customer_folder) + name;
  WriteContent(source, mb, text);

  LoopbackRelay relay;
  std::string error;
  if (!relay.Start(&error)) return state.SkipWithError(error.c_str());

  std::mutex mu;  // guards the latencies and the wire byte count
  std::vector<double> screen_ms, input_ms;
  uint64_t wire_bytes = 0;
  Side master, customer;
  auto handler = [&](Side& self, bool at_master) {
    return [&self, &mu, &screen_ms, &input_ms, &wire_bytes, at_master](
               int16_t type, std::string_view message, uint8_t sender) {
      if (type == vqr::session::kFileTransferMessage) {
        if (message.size() > vqr::filetransfer::kFileChunkSize) {
          std::lock_guard lock(mu);
          wire_bytes += message.size() - vqr::filetransfer::kFileChunkSize;
        }
        if (self.engine) self.engine->HandleMessage(message, sender);
        return;
      }
      if (message.size() < 8) return;
      const double ms =
          static_cast<double>(Now() - static_cast<int64_t>(vqr::LoadU64(message, 0))) / 1000.0;
      std::lock_guard lock(mu);
      if (at_master && type == vqr::session::kScreenMessage) screen_ms.push_back(ms);
      if (!at_master && type == vqr::session::kRemoteInputMessage) input_ms.push_back(ms);
    };
  };
  TestParticipant::Options master_options;
  master_options.relay_host = relay.HostText();
  master_options.create = true;
  master_options.handler = handler(master, true);
  TestParticipant::Options customer_options;
  customer_options.relay_host = relay.HostText();
  customer_options.handler = handler(customer, false);
  master.participant = std::make_unique<TestParticipant>(master_options);
  customer.participant = std::make_unique<TestParticipant>(customer_options);
  TestParticipant& mp = *master.participant;
  TestParticipant& cp = *customer.participant;
  if (!mp.network().StartNetwork() ||
      mp.network().JoinAndConnect(0) != vqr::app::JoinResult::kJoined ||
      !cp.network().StartNetwork() ||
      cp.network().JoinAndConnect(static_cast<int32_t>(mp.CurrentLogin().session_id)) !=
          vqr::app::JoinResult::kJoined) {
    return state.SkipWithError("join failed");
  }
  const auto master_id = static_cast<uint8_t>(mp.CurrentLogin().participant_id);
  const auto customer_id = static_cast<uint8_t>(cp.CurrentLogin().participant_id);
  mp.packets().OpenParticipantSlot(customer_id);
  cp.packets().OpenParticipantSlot(master_id);
  for (Side* s : {&master, &customer}) {
    s->link.Attach(&s->participant->packets());
    s->engine = std::make_unique<FileTransfer>(s->link, s->user);
  }
  auto stop = [&] {
    for (Side* s : {&master, &customer}) s->engine->Stop();
  };

  master.engine->OpenPeer(customer_id);
  master.engine->SetLocalFolder(master_folder);
  master.engine->SetRemoteFolder(customer_folder);
  master.engine->RequestListing(customer_folder);
  if (!master.user.WaitForListing(customer_folder).text.empty()) {
    stop();
    return state.SkipWithError("listing failed");
  }

  for (auto _ : state) {
    std::filesystem::remove(destination);
    {
      std::lock_guard lock(mu);
      screen_ms.clear();
      input_ms.clear();
      wire_bytes = 0;
    }
    std::atomic<bool> done{false};
    std::thread screen([&] {
      while (!done) {
        cp.packets().SendSessionMessage(vqr::session::kScreenMessage, Stamped(kScreenBytes),
                                        master_id);
        std::this_thread::sleep_for(kProbePeriod);
      }
    });
    std::thread input([&] {
      while (!done) {
        mp.packets().SendSessionMessage(vqr::session::kRemoteInputMessage, Stamped(kInputBytes),
                                        customer_id);
        std::this_thread::sleep_for(kProbePeriod);
      }
    });
    ScriptedUser& receiver = get ? master.user : customer.user;
    receiver.Clear();
    const auto start = Clock::now();
    if (get) {
      master.engine->StartDownload({source});
    } else {
      master.engine->StartUpload({source});
    }
    const TransferNotice end = receiver.WaitFor([](const TransferNotice& n) {
      return n.kind == NoticeKind::kTransferError ||
             (n.kind == NoticeKind::kTransferProgress && n.percent == -1);
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    screen.join();
    input.join();
    state.SetIterationTime(seconds);
    if (end.kind == NoticeKind::kTransferError) {
      state.SkipWithError(("copy failed: " + end.text).c_str());
      break;
    }
    if (!SameContent(source, destination)) {
      state.SkipWithError("the copy differs from its source");
      break;
    }
    (get ? customer.user : master.user).WaitForEnd();  // the sender has drained its queue
  }
  stop();
  std::lock_guard lock(mu);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mb * (1 << 20)));
  state.counters["screen_median_ms"] = Median(screen_ms);
  state.counters["screen_max_ms"] = Max(screen_ms);
  state.counters["input_median_ms"] = Median(input_ms);
  state.counters["input_max_ms"] = Max(input_ms);
  state.counters["ratio"] =
      wire_bytes == 0 ? 0 : static_cast<double>(mb << 20) / static_cast<double>(wire_bytes);
}

BENCHMARK(BM_FileCopy)
    ->ArgNames({"get", "text", "mb"})
    ->ArgsProduct({{0, 1}, {0, 1}, {200}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
