#include "filetransfer/piece_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "filetransfer/local_files.h"
#include "filetransfer/piece_codec.h"

namespace vqr::filetransfer {

PieceReader::PieceReader(std::vector<std::string> sources, size_t depth)
    : sources_(std::move(sources)),
      depth_(std::max<size_t>(depth, 1)),
      thread_([this] { Run(); }) {}

PieceReader::~PieceReader() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool PieceReader::Put(ReadPiece piece) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return stop_ || ready_.size() < depth_; });
  if (stop_) return false;
  ready_.push_back(std::move(piece));
  changed_.notify_all();
  return true;
}

std::optional<ReadPiece> PieceReader::Next() {
  std::unique_lock lock(mu_);
  if (ended_) return std::nullopt;
  changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
  if (ready_.empty()) {
    ended_ = true;
    return std::nullopt;
  }
  ReadPiece piece = std::move(ready_.front());
  ready_.pop_front();
  if (!piece.error.empty()) ended_ = true;
  changed_.notify_all();
  return piece;
}

void PieceReader::Run() {
  std::string buffer(kPieceSize, '\0');
  for (size_t i = 0; i < sources_.size(); ++i) {
    ReadPiece failed;
    failed.file = i;
    const int fd = open(sources_[i].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0) {
      failed.error = FileErrorText(errno);
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      failed.error = FileErrorText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    for (uint64_t offset = 0; failed.error.empty(); offset += kPieceSize) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceSize, size - offset));
      size_t got = 0;
      while (got < n) {
        const ssize_t r = pread(fd, buffer.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      std::optional<std::string> data;
      if (got == n) data = CompressPiece(std::string_view(buffer.data(), n));
      if (!data) {
        failed.error = FileErrorText(got == n ? ENOMEM : EIO);
        break;
      }
      ReadPiece piece;
      piece.file = i;
      piece.offset = offset;
      piece.count = n;
      piece.last = offset + n == size;
      piece.data = std::move(*data);
      if (!Put(std::move(piece))) {
        close(fd);
        return;
      }
      if (offset + n == size) break;
    }
    if (fd >= 0) close(fd);
    if (!failed.error.empty()) {
      Put(std::move(failed));
      break;
    }
  }
  std::lock_guard lock(mu_);
  finished_ = true;
  changed_.notify_all();
}

}  // namespace vqr::filetransfer
