// The fetch bridge bounds what an answer may cost, and the page can cancel a request.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "fetch_fixture.hpp"

using namespace tarnel;
using namespace tarnel::shell::plugins;
using fetch_test::FetchTest;

namespace {

// A remote answer can neither fill memory nor hold a request forever.
TEST_F(FetchTest, BodiesAreBoundedAndAnAnswerWithoutBytesEnds) {
  // A 1 << 20 (1048576) byte cap ends the endless body with an error, while the small manifest
  // still passes on the same bridge.
  auto bounded = options();
  bounded.max_body_bytes = 1 << 20;
  FetchBridge bridge(bounded);
  auto endless = fetch_all(bridge, {"GET", base() + "/i/endless"});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), "response body too large");
  auto fine = fetch_all(bridge, {"GET", base() + "/i/x/manifest.json"});
  ASSERT_TRUE(fine) << fine.error();

  // A second bridge with a one-second idle limit fails the stalled answer on silence; the error
  // text carries the limit in seconds.
  auto impatient = options();
  impatient.idle_limit = std::chrono::seconds(1);
  FetchBridge waiting(impatient);
  auto stalled = fetch_all(waiting, {"GET", base() + "/i/stalled"});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "error sending request: no data received for 1 s");
}

TEST_F(FetchTest, CancelAbortsARequestInFlight) {
  FetchBridge bridge(options());
  auto rid = bridge.create(FetchRequest{"GET", base() + "/i/slow"});
  ASSERT_TRUE(rid);
  // send blocks, so it runs on another thread; the test waits for the fixture's signal that the
  // slow handler was entered, so the cancel hits a request in flight.
  auto sent = std::async(std::launch::async, [&] { return bridge.send(*rid); });
  ASSERT_EQ(slow_entered_.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  bridge.cancel(*rid);
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto result = sent.get();
  // The slow handler is released only after send has returned, so send ended on the cancel and not
  // on the server.
  release_slow_.set_value();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "request canceled");
  // After a cancel the rid no longer reads.
  EXPECT_EQ(bridge.read_body(*rid).error(), "invalid response id");
}

TEST_F(FetchTest, CancelBeforeSendAndCancelBody) {
  FetchBridge bridge(options());
  auto rid = bridge.create(FetchRequest{"GET", base() + "/i/x/manifest.json"});
  // A cancel before send makes the later send fail with the same cancel error.
  bridge.cancel(*rid);
  EXPECT_EQ(bridge.send(*rid).error(), "request canceled");

  auto second = bridge.create(FetchRequest{"GET", base() + "/i/x/manifest.json"});
  auto answer = bridge.send(*second);
  ASSERT_TRUE(answer);
  // cancel_body on the answer's rid ends its body stream, so the next read fails.
  bridge.cancel_body(answer->rid);
  EXPECT_FALSE(bridge.read_body(answer->rid));
}

}  // namespace
