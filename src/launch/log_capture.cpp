#include "launch/log_capture.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace tarnel::launch {

void LogBuffer::push(std::string line) {
  auto lines = lines_.lock();
  if (!lines) return;
  if ((*lines)->size() >= kLogBufferLines) (*lines)->pop_front();
  (*lines)->push_back(std::move(line));
}

std::vector<std::string> LogBuffer::snapshot() {
  auto lines = lines_.lock();
  if (!lines) return {};
  return std::vector<std::string>((*lines)->begin(), (*lines)->end());
}

LogFile::~LogFile() { ::close(fd_); }

void LogFile::write_line(std::string_view line) {
  char lf = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&lf, 1}};
  std::lock_guard lock(mutex_);
  std::size_t left = line.size() + 1;
  int first = 0;
  while (left > 0) {
    ssize_t n = ::writev(fd_, parts + first, 2 - first);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    left -= static_cast<std::size_t>(n);
    // A short write: move past what went out.
    while (first < 2 && static_cast<std::size_t>(n) >= parts[first].iov_len) {
      n -= static_cast<ssize_t>(parts[first].iov_len);
      parts[first].iov_len = 0;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + n;
      parts[first].iov_len -= static_cast<std::size_t>(n);
    }
  }
}

std::shared_ptr<LogFile> open_game_log(const std::string& game_dir) {
  std::error_code ec;
  auto folder = std::filesystem::path(game_dir) / "logs";
  std::filesystem::create_directories(folder, ec);
  if (ec) return nullptr;
  // Appending after the truncation: a second game of the same folder empties the file, and
  // an earlier game still writing then continues at the new end instead of leaving a hole.
  int fd = ::open((folder / "tarnel-launcher.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_shared<LogFile>(fd);
}

void EventGate::attach(EventSink& sink) {
  std::unique_lock lock(mutex_);
  sink_ = &sink;
}

void EventGate::close() {
  std::unique_lock lock(mutex_);
  sink_ = nullptr;
}

void EventGate::emit(const std::string& name, const Json& payload) {
  std::shared_lock lock(mutex_);
  if (sink_ == nullptr) return;
  try {
    sink_->emit(name, payload);
  } catch (...) {
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      std::size_t run = i + 1;
      while (run < n && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
      out.append(bytes.substr(i, run - i));
      i = run;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < n) {
      auto c = static_cast<unsigned char>(bytes[j]);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++seen;
      ++j;
    }
    if (seen == needed) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(kReplacement);  // the maximal invalid subpart; the byte that broke it is read again
    }
    i = j;
  }
  return out;
}

void pump_game_output(int fd, const CaptureTarget& target) {
  LineSplitter splitter;
  auto capture = [&](std::string_view raw) {
    std::string line = to_valid_utf8(raw);
    target.buffer->push(line);
    if (target.file) target.file->write_line(line);
    target.events->emit("launch-log", Json{{"id", target.id}, {"stream", target.stream}, {"line", std::move(line)}});
  };
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), capture);
  }
  splitter.finish(capture);
  ::close(fd);
}

}  // namespace tarnel::launch
