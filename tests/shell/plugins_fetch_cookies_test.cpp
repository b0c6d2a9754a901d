// The fetch bridge's one cookie jar: kept on disk, shared by transfers that run at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fetch_fixture.hpp"

using namespace tarnel;
using namespace tarnel::shell::plugins;
using fetch_test::FetchTest;

namespace {

TEST_F(FetchTest, CookiesAreSentAgainAndSurviveANewBridgeThroughAPrivateJar) {
  tarnel::test::ScratchFolder data;
  auto jar = data.path() / "io.example.App" / ".cookies";
  {
    FetchBridge bridge(options(jar));
    ASSERT_TRUE(fetch_all(bridge, FetchRequest{"GET", base() + "/i/set-cookie"}));
    EXPECT_EQ(fetch_all(bridge, FetchRequest{"GET", base() + "/i/cookie"})->body, "cookie=session=s3cr3t");
  }
  struct stat st{};
  ASSERT_EQ(::stat(jar.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(jar.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& e : std::filesystem::directory_iterator(jar.parent_path()))
    EXPECT_EQ(e.path().filename(), ".cookies") << "temporary file left behind";

  FetchBridge restarted(options(jar));
  EXPECT_EQ(fetch_all(restarted, FetchRequest{"GET", base() + "/i/cookie"})->body, "cookie=session=s3cr3t");
  // The jar is per origin: another host gets nothing.
  EXPECT_EQ(fetch_all(restarted, FetchRequest{"GET", base("other.example.net") + "/i/cookie"})->body, "cookie=");
}

// Transfers that run at the same time share no libcurl connection cache or cookie engine; the
// cookies they set all reach the one jar, and none is lost to a transfer that ran beside it.
TEST_F(FetchTest, SixtyFourConcurrentFetchesKeepEveryCookie) {
  tarnel::test::ScratchFolder data;
  auto jar = data.path() / "io.example.App" / ".cookies";
  constexpr int kParallel = 64;
  constexpr int kRounds = 12;
  FetchBridge bridge(options(jar));
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < kParallel; ++n) {
      threads.emplace_back([&, n] {
        auto url = base() + "/i/numbered-cookie?n=" + std::to_string(n) + "&v=" + std::to_string(round);
        auto full = fetch_all(bridge, FetchRequest{"GET", url});
        if (!full || full->answer.status != 200) ++failures;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(failures, 0) << "round " << round;
    auto sent = fetch_all(bridge, FetchRequest{"GET", base() + "/i/cookie"});
    ASSERT_TRUE(sent) << sent.error();
    for (int n = 0; n < kParallel; ++n) {
      auto cookie = "c" + std::to_string(n) + "=" + std::to_string(round);
      EXPECT_NE(("; " + sent->body.substr(7) + ";").find("; " + cookie + ";"), std::string::npos)
          << "round " << round << ": " << cookie << " lost";
    }
  }
  auto saved = tarnel::test::read_file(jar);
  for (int n = 0; n < kParallel; ++n)
    EXPECT_NE(saved.find("\tc" + std::to_string(n) + "\t" + std::to_string(kRounds - 1) + "\n"), std::string::npos) << n;
}

}  // namespace
