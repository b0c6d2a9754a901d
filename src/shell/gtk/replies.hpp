// The page's messages are answered through their WebKit replies: each answer is built in the
// message's own JavaScript context and sent from the UI thread, after the events queued before it.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/events.hpp"

namespace tarnel::shell {

// The reply of one page message with the JavaScript context of the message's value. The answer
// is built in that context: a value made in a context of the shell's own lives in another heap of
// the engine, and handed to the page's reply it is freed by the wrong one, so that the process
// aborts sooner or later in the engine's allocator. Moves only; both are let go on the UI thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCValue* message)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
  PendingReply(PendingReply&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}
  PendingReply& operator=(PendingReply&& other) noexcept {
    std::swap(reply_, other.reply_);
    std::swap(context_, other.context_);
    return *this;
  }
  ~PendingReply();

  // UI thread, once.
  void answer(const std::string& text);

 private:
  static void release(WebKitScriptMessageReply* reply, JSCContext* context);

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The answers on their way to the page, from any thread, and the replies that never get one.
class ReplyQueue {
 public:
  explicit ReplyQueue(EventHub& events) : events_(events) {}
  ReplyQueue(const ReplyQueue&) = delete;
  ReplyQueue& operator=(const ReplyQueue&) = delete;

  // A message that is never answered (wrong key, other content): its reply is held so the
  // sender waits for good; beyond kHeldReplies the oldest is let go. UI thread.
  void hold_unanswered(WebKitScriptMessageReply* reply);
  // Any thread: an answer on the UI thread goes at once, answers from worker threads go out from
  // the UI thread in one pass per main-loop iteration.
  void send(PendingReply reply, std::string text);

 private:
  static constexpr std::size_t kHeldReplies = 256;

  void flush();
  // UI thread.
  void answer(PendingReply reply, const std::string& text);

  EventHub& events_;
  std::deque<WebKitScriptMessageReply*> unanswered_;
  std::mutex mutex_;
  std::vector<std::pair<PendingReply, std::string>> waiting_;
  bool flush_pending_ = false;
};

}  // namespace tarnel::shell
