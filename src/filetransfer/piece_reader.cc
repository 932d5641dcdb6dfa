/*
 * Runs a bounded pipeline. The reading thread cuts each source into numbered pieces, compressing
 * threads move them from raw_ into done_ keyed by number, and Next hands them out strictly in
 * number order. One mutex and one condition variable cover all shared state. Held counts pieces in
 * every stage, so Put blocks once depth_ are in flight.
 */
#include "filetransfer/piece_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "filetransfer/local_files.h"
#include "filetransfer/piece_codec.h"

namespace vqr::filetransfer {

PieceReader::PieceReader(std::vector<std::string> sources, size_t depth, size_t compressors,
                         LevelChooser level)
    : sources_(std::move(sources)), depth_(std::max<size_t>(depth, 1)), level_(std::move(level)) {
  threads_.emplace_back([this] { Read(); });
  for (size_t i = 0; i < std::max<size_t>(compressors, 1); ++i) {
    threads_.emplace_back([this] { Compress(); });
  }
}

PieceReader::~PieceReader() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  // Wakes Put and Compress, whose waits check stop_.
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool PieceReader::Put(ReadPiece piece) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return stop_ || Held() < depth_; });
  if (stop_) return false;
  raw_.emplace_back(next_in_++, std::move(piece));
  changed_.notify_all();
  return true;
}

std::optional<ReadPiece> PieceReader::Next() {
  std::unique_lock lock(mu_);
  if (ended_) return std::nullopt;
  // Waits until the next numbered piece is compressed, or until reading has ended and nothing is
  // held anywhere, which means no pieces remain.
  changed_.wait(lock, [&] { return done_.contains(next_out_) || (read_all_ && Held() == 0); });
  const auto it = done_.find(next_out_);
  if (it == done_.end()) {
    ended_ = true;
    return std::nullopt;
  }
  ReadPiece piece = std::move(it->second);
  done_.erase(it);
  ++next_out_;
  // An error piece is the last one handed out.
  if (!piece.error.empty()) ended_ = true;
  changed_.notify_all();
  return piece;
}

void PieceReader::Compress() {
  std::unique_lock lock(mu_);
  for (;;) {
    // A compressor leaves once reading is done and raw_ is empty, even while other compressors are
    // still working.
    changed_.wait(lock, [&] { return stop_ || !raw_.empty() || read_all_; });
    if (stop_ || (raw_.empty() && read_all_)) return;
    auto [number, piece] = std::move(raw_.front());
    raw_.pop_front();
    ++compressing_;
    // Compression runs unlocked so the reader and other compressors can proceed; compressing_
    // keeps the piece counted in Held meanwhile.
    lock.unlock();
    if (piece.error.empty()) {
      std::optional<std::string> data = CompressPiece(piece.data, level_ ? level_() : -1);
      if (data) {
        piece.data = std::move(*data);
      } else {
        piece.data.clear();
        // A compression failure becomes an error piece, which ends the output when Next reaches
        // it.
        piece.error = FileErrorText(ENOMEM);
      }
    }
    lock.lock();
    --compressing_;
    done_.emplace(number, std::move(piece));
    changed_.notify_all();
  }
}

void PieceReader::Read() {
  for (size_t i = 0; i < sources_.size(); ++i) {
    ReadPiece failed;
    failed.file = i;
    const int fd = open(sources_[i].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0) {
      failed.error = FileErrorText(errno);
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // If fstat fails, st stays zeroed and this reports EINVAL.
      failed.error = FileErrorText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // An empty regular file still yields one piece of 0 bytes with last set.
    for (uint64_t offset = 0; failed.error.empty(); offset += kPieceSize) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceSize, size - offset));
      ReadPiece piece;
      piece.file = i;
      piece.offset = offset;
      piece.count = n;
      piece.last = offset + n == size;
      piece.data.resize(n);
      size_t got = 0;
      while (got < n) {
        const ssize_t r =
            pread(fd, piece.data.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        // A return of 0 (end of file) or a read error leaves got short of n.
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      if (got != n) {
        failed.error = FileErrorText(EIO);
        break;
      }
      if (!Put(std::move(piece))) {
        close(fd);
        return;
      }
      if (offset + n == size) break;
    }
    if (fd >= 0) close(fd);
    if (!failed.error.empty()) {
      // The error piece is queued after that file's good pieces, and reading stops at the first
      // file that fails.
      if (!Put(std::move(failed))) return;
      break;
    }
  }
  std::lock_guard lock(mu_);
  read_all_ = true;
  changed_.notify_all();
}

}  // namespace vqr::filetransfer
