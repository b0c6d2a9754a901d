#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/events.hpp"

namespace tarnel::shell {

// Events for the page. `emit` may be called from any thread: events whose name the page does
// not listen to are dropped, the others are queued and handed to the page on the UI thread in
// batches, in the order they were emitted. A batch goes out about once a display frame (at once
// while a full one waits) and holds at most `kMaxBatchBytes` of text (a larger single event goes
// alone). At most `kMaxBatchesAtPage` batches are with the page at once: the next one is made
// while the page runs the last, and a busy page never piles up work.
// Droppable events (a game's output) hold at most about `kMaxDroppableBytes` of memory while they
// wait: beyond that the oldest of them go, and the page gets one "<name>-dropped" event
// {"id": source, "dropped": count} per source before the next batch's other events. Other events
// are never dropped.
// Before a command's answer goes to the page, `flush_before_answer` hands over what is queued,
// so events emitted before an answer reach the page before it.
class EventHub final : public EventSink {
 public:
  static constexpr std::chrono::milliseconds kInterval{16};
  // The page holds a batch's text, its parsed events and their garbage at once: batches of 1 MiB
  // let a flood of game output raise the web process by 170 MB, batches of 256 KiB by 68 MB.
  static constexpr std::size_t kMaxBatchBytes = 256 << 10;
  static constexpr std::size_t kMaxBatchesAtPage = 2;
  static constexpr std::size_t kMaxDroppableBytes = 8 << 20;

  // Runs `work` on the UI thread after `delay` (zero: as soon as it can).
  using Post = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
  // Hands `events`, one batch's JSON text, to the page's bridge (UI thread) as data, never as
  // script source, and calls `done` on the UI thread once the page ran them, or could not.
  // A batch is ["name", [payload, ...], "name", [payload, ...], ...]: each run of events of one
  // name in emission order, the name written once per run.
  using Deliver = std::function<void(std::string events, std::function<void()> done)>;

  void connect(Post post, Deliver deliver);

  void emit(const std::string& name, const Json& payload) override;
  // One lock and at most one scheduled flush for the whole batch.
  void emit_serialized(const std::string& name, const std::vector<std::string>& payloads) override;
  void emit_droppable(const std::string& name, std::uint64_t source, std::vector<std::string> payloads) override;

  // UI thread: delivers every queued event now, without waiting for the frame or for the
  // batch the page still runs (the page runs scripts and answers in the order they are sent).
  void flush_before_answer();

  // Listener counts kept for the page (UI thread, through the event plugin).
  void listen(const std::string& name);
  void unlisten(const std::string& name);
  // The page was replaced: it listens to nothing any more, and what was queued for it goes.
  void forget_listeners();
  bool is_listened(const std::string& name) const;

 private:
  // One waiting event: its name (an index into `names_`) and payload as JSON texts.
  struct Queued {
    std::uint32_t name;
    bool droppable;
    std::uint64_t source;
    std::string payload;
  };

  // The lock is held by the private functions below that touch the queue.
  std::uint32_t name_index(const std::string& name);
  void enqueue(std::uint32_t name, bool droppable, std::uint64_t source, std::string payload);
  // Drops the oldest droppable events until they fit under kMaxDroppableBytes again.
  void drop_oldest();
  void flush();
  // Takes one batch and hands it to the page; false when nothing went. A `scheduled` flush
  // waits while kMaxBatchesAtPage batches are with the page.
  bool deliver_one(bool scheduled);
  void delivered(std::uint64_t page);
  // Takes the oldest events, at most kMaxBatchBytes of them (at least one), as one batch's text,
  // the notes of dropped events first; empty when nothing waits.
  std::string take_batch();
  // Schedules a flush unless one is scheduled or the page has all the batches it may have;
  // `lock` is held on entry and released.
  void schedule_flush(std::unique_lock<std::mutex>& lock);
  // Gives memory that a long backlog left behind back to the system (no lock held).
  void release_backlog_memory();

  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> listeners_;
  // The names seen so far, also as JSON texts.
  struct Name {
    std::string raw;
    std::string json;
  };
  std::vector<Name> names_;
  std::map<std::string, std::uint32_t, std::less<>> name_indexes_;
  std::deque<Queued> queue_;
  // Batch text the queue would make, and the memory its droppable events hold.
  std::size_t queued_bytes_ = 0;
  std::size_t droppable_bytes_ = 0;
  // Dropped events not yet told, by name index and source.
  std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint64_t> dropped_;
  // The largest backlog since the queue was last empty.
  std::size_t backlog_peak_ = 0;
  bool flush_pending_ = false;
  // Batches handed to the page that it has not run yet.
  std::size_t in_flight_ = 0;
  // Counts page replacements, so that the answer for a batch sent to an old page is ignored.
  std::uint64_t page_ = 0;
  Post post_;
  Deliver deliver_;
};

}  // namespace tarnel::shell
