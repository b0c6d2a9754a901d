#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events.hpp"
#include "core/utf8.hpp"
#include "core/guarded.hpp"
#include "platform/files.hpp"

namespace tarnel::launch {

inline constexpr std::size_t kLogBufferLines = 1000;

// The last 1000 lines of one game, oldest first, fed by both of its output streams.
class LogBuffer {
 public:
  // Drops the oldest line when the buffer is full. A poisoned buffer skips the line.
  void push(std::string line);
  // All of `lines` under one lock, as if pushed one by one. `announce` (the lines' events) runs
  // under the same lock, so a snapshot holds exactly the lines whose events went out before it.
  void push_all(std::vector<std::string>&& lines, const std::function<void()>& announce = {});
  // A copy of the lines, oldest first; empty for a poisoned buffer.
  std::vector<std::string> snapshot();
  // Hands that copy to `use` while the lock is still held: whatever `use` sends (the answer of
  // a log tail) goes out after the events of the lines it holds and before those of later ones.
  void with_snapshot(const std::function<void(std::vector<std::string>)>& use);

 private:
  Guarded<std::deque<std::string>> lines_;
};

// The game's log file, written by both reader threads.
class LogFile {
 public:
  explicit LogFile(platform::OutputFile file) : file_(std::move(file)) {}
  // Text that already holds whole lines, each with its LF, in one write; errors are ignored.
  void write_text(std::string_view text);

 private:
  std::mutex mutex_;
  platform::OutputFile file_;
};

// Opens (emptying) <game dir>/logs/tarnel-launcher.log, creating the folder; null on failure.
std::shared_ptr<LogFile> open_game_log(const std::string& game_dir);

// Where reader threads send their events. Closed when the launch state goes away, so a reader
// that outlives it never touches a destroyed sink.
class EventGate {
 public:
  explicit EventGate(EventSink* sink = nullptr) : sink_(sink) {}
  void attach(EventSink& sink);
  void close();
  // Failures of the sink are ignored.
  void emit(const std::string& name, const Json& payload);
  void emit_droppable(const std::string& name, std::uint64_t source, std::vector<std::string> payloads);

 private:
  std::shared_mutex mutex_;
  EventSink* sink_;
};


// Output that goes this long without a line end is handed on in pieces of at most this many
// bytes, each a line of its own, so a game that never ends a line cannot grow the capture.
inline constexpr std::size_t kMaxLinePiece = 64 * 1024;

// Cuts a byte stream into lines: one LF ends a line and is removed, and with it one CR right
// before it. A last line without LF is kept as it is (a CR at its end stays). A line longer than
// kMaxLinePiece comes in pieces of at most that size, cut before a UTF-8 sequence rather than
// inside it.
class LineSplitter {
 public:
  template <class OnLine>
  void feed(std::string_view chunk, OnLine&& on_line) {
    while (!chunk.empty()) {
      auto lf = chunk.find('\n');
      bool ends_line = lf != std::string_view::npos;
      std::string_view text = chunk.substr(0, lf);
      chunk.remove_prefix(ends_line ? lf + 1 : chunk.size());
      if (ends_line && pending_.empty() && without_cr(text).size() <= kMaxLinePiece) {
        on_line(without_cr(text));
        continue;
      }
      pending_.append(text);
      hand_on_full_pieces(on_line, ends_line);
      if (ends_line) {
        on_line(without_cr(pending_));
        pending_.clear();
      }
    }
  }
  template <class OnLine>
  void finish(OnLine&& on_line) {
    if (!pending_.empty()) on_line(std::string_view(pending_));
    pending_.clear();
  }

 private:
  static std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  // Hands on pieces from the front until at most kMaxLinePiece bytes of the line are pending
  // (not counting a last CR that is, or may yet be, the CR of a CR LF).
  template <class OnLine>
  void hand_on_full_pieces(OnLine& on_line, bool ends_line) {
    std::size_t start = 0;
    while (true) {
      std::string_view rest = std::string_view(pending_).substr(start);
      bool line_end_cr = !rest.empty() && rest.back() == '\r' && (ends_line || rest.size() == kMaxLinePiece + 1);
      if (rest.size() - (line_end_cr ? 1 : 0) <= kMaxLinePiece) break;
      std::size_t cut = utf8_cut(rest);
      on_line(rest.substr(0, cut));
      start += cut;
    }
    pending_.erase(0, start);
  }
  // Where to end a piece of `text` (more than kMaxLinePiece bytes): before the UTF-8 sequence
  // that the byte after kMaxLinePiece continues, unless that is not valid UTF-8 anyway.
  static std::size_t utf8_cut(std::string_view text) {
    std::size_t cut = kMaxLinePiece;
    while (cut > kMaxLinePiece - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) return kMaxLinePiece;
    return cut;
  }
  std::string pending_;
};

// The payload of one "launch-log" event as compact JSON {id, stream, line} in ASCII only, byte
// for byte what the JSON library writes when it escapes every character beyond ASCII; `line`
// must be valid UTF-8.
std::string launch_log_payload(std::uint64_t id, std::string_view stream, std::string_view line);

struct CaptureTarget {
  std::uint64_t id = 0;
  std::string stream;  // "stdout" or "stderr"
  std::shared_ptr<LogBuffer> buffer;
  std::shared_ptr<LogFile> file;  // may be null
  std::shared_ptr<EventGate> events;
};

// Reads one output stream of a game to its end, each line into the buffer, the file and one
// "launch-log" event (droppable while the page is far behind; the buffer and the file keep all). Closes the stream when done, also when the capture fails part way.
void pump_game_output(platform::InputStream stream, const CaptureTarget& target) noexcept;

}  // namespace tarnel::launch
