#include "launch/log_capture.hpp"

#include <filesystem>

namespace tarnel::launch {

void LogBuffer::push(std::string line) {
  auto lines = lines_.lock();
  if (!lines) return;
  if ((*lines)->size() >= kLogBufferLines) (*lines)->pop_front();
  (*lines)->push_back(std::move(line));
}

void LogBuffer::push_all(std::vector<std::string>&& batch, const std::function<void()>& announce) {
  auto lines = lines_.lock();
  if (announce) announce();
  if (!lines) return;
  std::deque<std::string>& kept = **lines;
  // Only the newest lines of a large batch can stay.
  std::size_t skip = batch.size() > kLogBufferLines ? batch.size() - kLogBufferLines : 0;
  for (std::size_t i = skip; i < batch.size(); ++i) {
    if (kept.size() >= kLogBufferLines) kept.pop_front();
    kept.push_back(std::move(batch[i]));
  }
}

std::vector<std::string> LogBuffer::snapshot() {
  std::vector<std::string> copy;
  with_snapshot([&copy](std::vector<std::string> lines) { copy = std::move(lines); });
  return copy;
}

void LogBuffer::with_snapshot(const std::function<void(std::vector<std::string>)>& use) {
  auto lines = lines_.lock();
  if (!lines) {
    use({});
    return;
  }
  use(std::vector<std::string>((*lines)->begin(), (*lines)->end()));
}

void LogFile::write_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  (void)file_.write(text);
}

std::shared_ptr<LogFile> open_game_log(const std::string& game_dir) {
  std::error_code ec;
  auto folder = std::filesystem::path(game_dir) / "logs";
  std::filesystem::create_directories(folder, ec);
  if (ec) return nullptr;
  // Appending after the truncation: a second game of the same folder empties the file, and
  // an earlier game still writing then continues at the new end instead of leaving a hole.
  auto file = platform::OutputFile::open(folder / "tarnel-launcher.log",
                                         {.mode = std::filesystem::perms(0644), .append = true});
  if (!file) return nullptr;
  return std::make_shared<LogFile>(std::move(*file));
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

void EventGate::emit_droppable(const std::string& name, std::uint64_t source, std::vector<std::string> payloads) {
  std::shared_lock lock(mutex_);
  if (sink_ == nullptr) return;
  try {
    sink_->emit_droppable(name, source, std::move(payloads));
  } catch (...) {
  }
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The code point of the valid UTF-8 sequence at `text[i]` (a lead byte), moving `i` past it.
std::uint32_t decode_utf8(std::string_view text, std::size_t& i) {
  auto lead = static_cast<unsigned char>(text[i++]);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  std::uint32_t code = lead & (0x3F >> more);
  for (; more > 0 && i < text.size(); --more) code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  return code;
}

void append_ascii_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: append_u_escape(out, c);
  }
}

void append_code_point_escape(std::string& out, std::uint32_t code) {
  if (code <= 0xFFFF) {
    append_u_escape(out, code);
    return;
  }
  append_u_escape(out, 0xD800 + ((code - 0x10000) >> 10));
  append_u_escape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
}

// A JSON string literal of valid UTF-8 in ASCII only: the two-character escapes where they exist,
// \u00xx for the other control characters and DEL, \uXXXX (a surrogate pair above U+FFFF) for every
// character beyond ASCII. An ASCII batch stays one byte a character in the page's engine.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.substr(plain, i - plain));
    if (c < 0x80) {
      append_ascii_escape(out, c);
      ++i;
    } else {
      append_code_point_escape(out, decode_utf8(text, i));
    }
    plain = i;
  }
  out.append(text.substr(plain));
  out += '"';
}

}  // namespace

std::string launch_log_payload(std::uint64_t id, std::string_view stream, std::string_view line) {
  // {id, stream, line}, escaped as the JSON library escapes strings into ASCII.
  std::string out;
  out.reserve(line.size() + stream.size() + 40);
  out += "{\"id\":";
  out += std::to_string(id);
  out += ",\"stream\":";
  append_json_string(out, stream);
  out += ",\"line\":";
  append_json_string(out, line);
  out += '}';
  return out;
}

namespace {

// The complete lines of one read, handed on together: one lock of the buffer, one write to the
// file and one hand-over of their events (still one event per line).
class LineBatch {
 public:
  explicit LineBatch(const CaptureTarget& target) : target_(target) {}

  void add(std::string_view raw) {
    std::string line = to_valid_utf8(raw);
    text_.append(line);
    text_ += '\n';
    payloads_.push_back(launch_log_payload(target_.id, target_.stream, line));
    lines_.push_back(std::move(line));
  }

  void hand_over() {
    if (lines_.empty()) return;
    // The events go out with the lines' entry into the buffer: the page listens first and then
    // takes the buffer's lines, and the events it got before that answer are those of its lines.
    target_.buffer->push_all(std::move(lines_), [this] {
      target_.events->emit_droppable("launch-log", target_.id, std::move(payloads_));
    });
    if (target_.file) target_.file->write_text(text_);
    lines_.clear();
    payloads_ = {};
    text_.clear();
  }

 private:
  const CaptureTarget& target_;
  std::vector<std::string> lines_;
  std::vector<std::string> payloads_;
  std::string text_;
};

void capture_lines(platform::InputStream& stream, const CaptureTarget& target) {
  LineSplitter splitter;
  LineBatch batch(target);
  auto collect = [&](std::string_view raw) { batch.add(raw); };
  std::vector<char> buffer(64 * 1024);
  while (true) {
    auto n = stream.read(buffer);
    if (!n || *n == 0) break;  // the end of the stream (or a read error: nothing more to get)
    splitter.feed(std::string_view(buffer.data(), *n), collect);
    batch.hand_over();
  }
  splitter.finish(collect);
  batch.hand_over();
}

}  // namespace

void pump_game_output(platform::InputStream stream, const CaptureTarget& target) noexcept {
  try {
    capture_lines(stream, target);
  } catch (...) {
    // Out of memory: this reader ends here, and the game sees its stream closed.
  }
  stream.close();
}

}  // namespace tarnel::launch
