// Batches of event texts through the event hub: order, bounds and the pace the page sets.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "shell/events.hpp"

namespace tarnel::shell {
namespace {

// The UI thread and the page, run by hand: posted work waits in `posted`, a delivered batch
// stays with the page until `answer` is called.
struct FakePage {
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> posted;
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> unanswered;
  std::size_t most_unanswered = 0;

  void connect(EventHub& hub) {
    hub.connect([this](std::chrono::milliseconds delay, std::function<void()> work) {
                  posted.emplace_back(delay, std::move(work));
                },
                [this](std::string script, std::function<void()> done) {
                  scripts.push_back(std::move(script));
                  unanswered.push_back(std::move(done));
                  most_unanswered = std::max(most_unanswered, unanswered.size());
                });
  }
  void run_posted() {
    while (!posted.empty()) {
      auto work = std::move(posted.front().second);
      posted.pop_front();
      work();
    }
  }
  void answer() {
    auto dones = std::move(unanswered);
    unanswered.clear();
    for (auto& done : dones) done();
  }
  // Runs the UI thread and answers every batch until nothing is left.
  void drain() {
    while (!posted.empty() || !unanswered.empty()) {
      run_posted();
      answer();
    }
  }
};

// The events of one delivery, as the page reads them: [[name, payload], ...] from the runs
// ["name", [payload, ...], ...]. A run never follows a run of the same name.
Json events_of(const std::string& text) {
  auto runs = parse_json(text);
  EXPECT_TRUE(runs && runs->is_array() && runs->size() % 2 == 0) << text;
  Json events = Json::array();
  if (!runs || !runs->is_array()) return events;
  for (std::size_t i = 0; i + 1 < runs->size(); i += 2) {
    EXPECT_TRUE((*runs)[i].is_string() && (*runs)[i + 1].is_array() && !(*runs)[i + 1].empty()) << text;
    if (i >= 2) {
      EXPECT_NE((*runs)[i], (*runs)[i - 2]) << text;
    }
    for (const auto& payload : (*runs)[i + 1]) events.push_back(Json::array({(*runs)[i], payload}));
  }
  return events;
}

TEST(EventHub, BatchesDeliverLikeSingleEvents) {
  EventHub singles, batched;
  FakePage page;
  page.connect(singles);
  page.connect(batched);
  batched.emit_serialized("launch-log", {R"({"line":"dropped"})"});
  EXPECT_TRUE(page.posted.empty());

  singles.listen("launch-log");
  batched.listen("launch-log");
  std::vector<Json> payloads = {Json{{"id", 1}, {"line", "a"}}, Json{{"id", 1}, {"line", "\"b\""}}};
  std::vector<std::string> texts;
  for (const auto& payload : payloads) {
    singles.emit("launch-log", payload);
    texts.push_back(dump_compact(payload));
  }
  batched.emit_serialized("launch-log", texts);
  batched.emit_serialized("launch-log", {});
  batched.emit("launch-log", 3);
  singles.emit("launch-log", 3);
  ASSERT_EQ(page.posted.size(), 2u);  // one delivery per hub, a frame away
  EXPECT_EQ(page.posted[0].first, EventHub::kInterval);
  page.run_posted();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[0], page.scripts[1]);
}

// Many threads emit at once while the page is slow: every event arrives once, each thread's
// in its order and under its name (runs of two names interleave), in batches of bounded size,
// with never more than kMaxBatchesAtPage at the page.
TEST(EventHub, BoundedBatchesKeepOrderAndLoseNothingUnderLoad) {
  EventHub hub;
  FakePage page;
  page.connect(hub);
  hub.listen("launch-log");
  hub.listen("other-log");
  auto name_of = [](int t) { return t % 2 == 0 ? "launch-log" : "other-log"; };
  constexpr int kThreads = 4, kEach = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&hub, &name_of, t] {
      std::string padding(80, 'x');
      for (int i = 0; i < kEach; i += 10) {
        std::vector<std::string> texts;
        for (int j = i; j < i + 10; ++j) texts.push_back(dump_compact(Json{{"t", t}, {"i", j}, {"p", padding}}));
        hub.emit_serialized(name_of(t), texts);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(page.posted.size(), 1u);
  EXPECT_EQ(page.posted.back().first, EventHub::kInterval);
  page.run_posted();
  EXPECT_EQ(page.scripts.size(), EventHub::kMaxBatchesAtPage);
  EXPECT_TRUE(page.posted.empty()) << "more batches went out than the page may hold";
  page.answer();
  // The backlog left is more than a batch: it goes out without waiting a frame.
  ASSERT_EQ(page.posted.size(), 1u);
  EXPECT_EQ(page.posted.back().first, std::chrono::milliseconds(0));
  page.drain();

  EXPECT_EQ(page.most_unanswered, EventHub::kMaxBatchesAtPage);
  EXPECT_GT(page.scripts.size(), 2u);
  std::vector<int> next(kThreads, 0);
  for (const auto& script : page.scripts) {
    EXPECT_LE(script.size(), EventHub::kMaxBatchBytes + 2);
    for (const auto& event : events_of(script)) {
      int t = event[1]["t"].get<int>();
      ASSERT_EQ(event[0], name_of(t));
      ASSERT_EQ(event[1]["i"].get<int>(), next[t]) << "thread " << t;
      ++next[t];
    }
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

TEST(EventHub, OversizedEventGoesAloneAndNewPageIsNotHeldByTheOld) {
  EventHub hub;
  FakePage page;
  page.connect(hub);
  hub.listen("big");
  hub.emit("big", std::string(EventHub::kMaxBatchBytes + 10, 'a'));
  hub.emit("big", "after");
  page.drain();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(events_of(page.scripts[0]).size(), 1u);
  EXPECT_EQ(events_of(page.scripts[1]), Json::parse(R"([["big","after"]])"));

  // A batch is with a page that goes away unanswered: the next page still gets its events,
  // and the old page's late answer changes nothing.
  hub.emit("big", "lost with the page");
  page.run_posted();
  ASSERT_EQ(page.unanswered.size(), 1u);
  auto old_answer = std::move(page.unanswered.back());
  page.unanswered.clear();
  hub.forget_listeners();
  hub.emit("big", "not listened");
  EXPECT_TRUE(page.posted.empty());
  hub.listen("big");
  hub.emit("big", "new page");
  page.run_posted();
  hub.emit("big", "second");
  page.run_posted();
  ASSERT_EQ(page.unanswered.size(), EventHub::kMaxBatchesAtPage);
  old_answer();
  hub.emit("big", "third");
  EXPECT_TRUE(page.posted.empty());  // the new page's batches are not answered yet
  page.drain();
  ASSERT_EQ(page.scripts.size(), 6u);
  EXPECT_EQ(events_of(page.scripts[3]), Json::parse(R"([["big","new page"]])"));
  EXPECT_EQ(events_of(page.scripts[4]), Json::parse(R"([["big","second"]])"));
  EXPECT_EQ(events_of(page.scripts[5]), Json::parse(R"([["big","third"]])"));
}

// An answer goes to the page only after the events sent before it: whatever is queued leaves at
// once, past the frame's wait and past the batch the page still runs, in order and once.
TEST(EventHub, QueuedEventsLeaveBeforeAnAnswer) {
  EventHub hub;
  FakePage page;
  page.connect(hub);
  hub.flush_before_answer();
  EXPECT_TRUE(page.scripts.empty());
  hub.listen("updater://progress");
  hub.emit("updater://progress", "Started");
  page.run_posted();
  ASSERT_EQ(page.unanswered.size(), 1u);  // the page still runs the first batch
  std::string big(EventHub::kMaxBatchBytes / 2, 'p');
  hub.emit("updater://progress", big);
  hub.emit("updater://progress", big);
  hub.emit("updater://progress", "Finished");
  hub.flush_before_answer();
  ASSERT_EQ(page.scripts.size(), 3u);  // two batches of at most kMaxBatchBytes
  std::vector<std::string> seen;
  for (const auto& script : page.scripts) {
    for (const auto& event : events_of(script)) seen.push_back(event[1].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Started", big, big, "Finished"}));

  // The frame-paced flush that was due finds nothing; the pace resumes once the page ran all.
  page.drain();
  EXPECT_EQ(page.scripts.size(), 3u);
  hub.emit("updater://progress", "later");
  hub.emit("updater://progress", "later still");
  ASSERT_EQ(page.posted.size(), 1u);
  EXPECT_EQ(page.posted.back().first, EventHub::kInterval);
  page.drain();
  ASSERT_EQ(page.scripts.size(), 4u);
  EXPECT_EQ(events_of(page.scripts[3]).size(), 2u);
}

// A game floods its output while the page runs nothing: the waiting lines stay under the bound,
// the oldest go first, the page is told how many went for that game, and other events all arrive.
TEST(EventHub, DroppableEventsStayBoundedOldestFirstAndThePageIsTold) {
  EventHub hub;
  FakePage page;
  page.connect(hub);
  for (const char* name : {"launch-log", "launch-log-dropped", "other"}) hub.listen(name);
  constexpr int kLines = 400000, kChunk = 1000;
  hub.emit("other", "first");
  for (int i = 0; i < kLines; i += kChunk) {
    std::vector<std::string> chunk;
    for (int j = i; j < i + kChunk; ++j) chunk.push_back(dump_compact(Json{{"id", 3}, {"line", j}}));
    hub.emit_droppable("launch-log", 3, std::move(chunk));
    if (i == kLines / 2) hub.emit("other", "middle");
  }
  hub.emit("other", "last");
  page.drain();

  std::vector<std::string> others;
  std::vector<int> lines;
  std::uint64_t dropped = 0;
  for (const auto& script : page.scripts) {
    for (const auto& event : events_of(script)) {
      if (event[0] == "other") others.push_back(event[1].get<std::string>());
      if (event[0] == "launch-log") lines.push_back(event[1]["line"].get<int>());
      if (event[0] == "launch-log-dropped") {
        EXPECT_EQ(event[1]["id"], 3);
        EXPECT_TRUE(lines.empty()) << "the lines after the first drop were dropped as well";
        dropped += event[1]["dropped"].get<std::uint64_t>();
      }
    }
  }
  EXPECT_EQ(others, (std::vector<std::string>{"first", "middle", "last"}));
  ASSERT_FALSE(lines.empty());
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(dropped + lines.size(), static_cast<std::uint64_t>(kLines));
  // The newest lines, in order, and no more than the bound holds.
  EXPECT_EQ(lines.back(), kLines - 1);
  for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i], lines[i - 1] + 1);
  EXPECT_LE(lines.size(), EventHub::kMaxDroppableBytes / 64);
}

}  // namespace
}  // namespace tarnel::shell
