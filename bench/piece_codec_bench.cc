// The cost of one file piece (100000 bytes) at each level, for random bytes, log-like text and
// source code: bytes per second compressed, the ratio, and the time to read it back. The level of
// compressible pieces (kPieceLevel) and the stored-blocks rule of CompressPiece come from these
// figures. range(0): content (0 random, 1 log text, 2 source code); range(1): level (-1: the rule
// CompressPiece applies by itself).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app/le_bytes.h"
#include "filetransfer/piece_codec.h"

namespace {

using vqr::filetransfer::CompressPiece;
using vqr::filetransfer::kPieceSize;
using vqr::filetransfer::UncompressPiece;

std::string Content(int kind) {
  std::mt19937_64 random(5);
  std::string out;
  if (kind == 0) {
    out.resize(kPieceSize);
    for (size_t i = 0; i + 8 <= out.size(); i += 8) vqr::StoreU64(out, i, random());
  } else if (kind == 1) {
    std::vector<std::string> words;
    for (int i = 0; i < 4096; ++i) words.push_back("w" + std::to_string(random() % 100000));
    while (out.size() < kPieceSize) {
      out += "2026-12-13 10:" + std::to_string(random() % 60) + ":" +
             std::to_string(random() % 60) + " [" + std::to_string(random() % 40000) + "] ";
      for (int n = 4 + static_cast<int>(random() % 10); n > 0; --n) {
        const uint64_t r = random();
        out += words[(r % 4096) * ((r >> 20) % 4096) / 4096] + " ";
      }
      out += "\n";
    }
  } else {
    // This program's own sources stand for a folder of text files.
    for (const auto& e : std::filesystem::recursive_directory_iterator(VQR_SOURCE_DIR "/src")) {
      if (e.path().extension() != ".cc") continue;
      std::ifstream in(e.path());
      std::ostringstream text;
      text << in.rdbuf();
      out += text.str();
      if (out.size() >= kPieceSize) break;
    }
  }
  out.resize(kPieceSize);
  return out;
}

void BM_Piece(benchmark::State& state) {
  const std::string piece = Content(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  size_t packed = 0;
  for (auto _ : state) {
    std::optional<std::string> p = CompressPiece(piece, level);
    if (!p) return state.SkipWithError("compression failed");
    packed = p->size();
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece.size()));
  state.counters["ratio"] = static_cast<double>(piece.size()) / static_cast<double>(packed);
}
BENCHMARK(BM_Piece)
    ->ArgNames({"content", "level"})
    ->ArgsProduct({{0, 1, 2}, {-1, 0, 1, 2, 4, 6, 9}});

void BM_PieceBack(benchmark::State& state) {
  const std::string packed = *CompressPiece(Content(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(UncompressPiece(packed));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPieceSize));
}
BENCHMARK(BM_PieceBack)->ArgName("content")->DenseRange(0, 2);

}  // namespace
