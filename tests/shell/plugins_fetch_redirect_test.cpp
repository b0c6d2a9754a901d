// The fetch bridge follows redirects checking every hop against the scope and the address.
#include <gtest/gtest.h>

#include "fetch_fixture.hpp"

using namespace tarnel;
using namespace tarnel::shell::plugins;
using fetch_test::FetchTest;

namespace {

TEST_F(FetchTest, RedirectsAreCheckedOnEveryHop) {
  FetchBridge bridge(options());
  auto outside = fetch_all(bridge, FetchRequest{"GET", base() + "/i/to-outside"});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "url not allowed on the configured scope: https://cdn.modrinth.test/data/mod.jar");
  auto plain = fetch_all(bridge, FetchRequest{"GET", base() + "/i/to-plain-http"});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "url not allowed on the configured scope: http://mc.example.org/i/x/manifest.json");
  auto loop = fetch_all(bridge, FetchRequest{"GET", base() + "/i/loop"});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), "too many redirects");
}

TEST_F(FetchTest, AuthorizationIsDroppedOnlyWhenARedirectLeavesTheOrigin) {
  FetchBridge bridge(options());
  HeaderList auth = {{"Authorization", "Bearer abc"}};
  auto same = fetch_all(bridge, FetchRequest{"GET", base() + "/i/to-same-origin", auth});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->body, "auth=Bearer abc");
  auto other = fetch_all(bridge, FetchRequest{"GET", base() + "/i/to-other-origin", auth});
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->body, "auth=");
  EXPECT_EQ(other->answer.url, base("other.example.net") + "/i/headers");
}

TEST_F(FetchTest, SeeOtherTurnsAPostIntoAGet) {
  FetchBridge bridge(options());
  auto full = fetch_all(bridge, FetchRequest{"POST", base() + "/i/see-other", {}, "payload"});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 200);
  EXPECT_EQ(full->answer.url, base() + "/i/headers");
}

TEST_F(FetchTest, ManualRedirectModeAnswersTheRedirectItself) {
  FetchBridge bridge(options());
  FetchRequest request{"GET", base() + "/i/to-outside"};
  request.max_redirections = 0;
  auto full = fetch_all(bridge, request);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 302);
}

TEST_F(FetchTest, ARedirectFromAPublicHostToLoopbackIsRefused) {
  FetchBridge bridge(options());
  auto refused = fetch_all(bridge, {"GET", base() + "/i/to-loopback"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "redirect to a private address refused: http://localhost:" + std::to_string(port_) + "/i/x/manifest.json");
}

}  // namespace
