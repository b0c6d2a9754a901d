#include "shell/gtk/replies.hpp"

#include <memory>

namespace tarnel::shell {

PendingReply::~PendingReply() {
  if (reply_ == nullptr) return;
  if (g_main_context_is_owner(nullptr)) {
    release(reply_, context_);
    return;
  }
  // An answer dropped on a worker thread: the engine's objects are touched on the UI thread only.
  auto* held = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply_, context_);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::pair<WebKitScriptMessageReply*, JSCContext*>> owned(
            static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data));
        release(owned->first, owned->second);
        return G_SOURCE_REMOVE;
      },
      held, nullptr);
}

void PendingReply::answer(const std::string& text) {
  if (reply_ == nullptr) return;
  JSCValue* value = jsc_value_new_string(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

void PendingReply::release(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

void ReplyQueue::hold_unanswered(WebKitScriptMessageReply* reply) {
  unanswered_.push_back(webkit_script_message_reply_ref(reply));
  if (unanswered_.size() > kHeldReplies) {
    webkit_script_message_reply_unref(unanswered_.front());
    unanswered_.pop_front();
  }
}

void ReplyQueue::send(PendingReply reply, std::string text) {
  if (g_main_context_is_owner(nullptr)) {
    // An answer made on the UI thread goes now, after the answers and the events queued before
    // it and before any event queued later: a command that answers under a lock of its own (a
    // game's log tail) is then ordered with exactly the events that lock orders.
    flush();
    answer(std::move(reply), text);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    waiting_.emplace_back(std::move(reply), std::move(text));
    if (flush_pending_) return;
    flush_pending_ = true;
  }
  // Answers of worker threads that arrive meanwhile go out in the same pass, the events queued
  // before them first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<ReplyQueue*>(data)->flush();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void ReplyQueue::flush() {
  std::vector<std::pair<PendingReply, std::string>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(waiting_);
    flush_pending_ = false;
  }
  for (auto& [reply, text] : ready) answer(std::move(reply), text);
}

void ReplyQueue::answer(PendingReply reply, const std::string& text) {
  // Events the command sent before it answered are still queued for the next frame.
  events_.flush_before_answer();
  reply.answer(text);
}

}  // namespace tarnel::shell
