// The document-store commands over documents the page cannot read.
#include <gtest/gtest.h>

#include <regex>

#include "app/store_commands.hpp"
#include "config/data_dir.hpp"
#include "support/fixture.hpp"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

CommandResult run_store_command(const CommandTable& table, const std::string& name, Json args = Json::object()) {
  return table.find(name)->run(Args(name, CallPayload{std::move(args)}));
}

// A library of two servers, cut 40 bytes short as a full disk or a kill of an older version left it.
std::string cut_library() {
  std::string whole =
      "[\n  {\n    \"loadoutId\": \"meadow\",\n    \"name\": \"Vanilla Meadow\",\n    \"tarnelOrigin\": "
      "\"https://mc.example.org\"\n  },\n  {\n    \"loadoutId\": \"falls\",\n    \"name\": \"Fabric Falls\",\n"
      "    \"tarnelOrigin\": \"https://mc.example.org\"\n  }\n]";
  return whole.substr(0, whole.size() - 40);
}

}  // namespace

// The read fails as before (the page keeps its defaults); the write that follows keeps the damaged
// file aside, says so in one line on standard error, and stores the page's document.
TEST(StoreCommands, DamagedDocumentsAreKeptAsideAtTheNextWrite) {
  test::ScratchFolder roaming;
  CommandTable table;
  auto data = config::data_dir_under(roaming.path());
  register_store_commands(table, data);
  const fs::path folder = *data.folder;
  test::write_file(folder / "settings.json", "{\n  \"memoryGb\": 12,\n  \"jav");
  test::write_file(folder / "library.json", cut_library());

  auto settings_read = run_store_command(table, "settings_read");
  ASSERT_FALSE(settings_read.has_value());
  EXPECT_TRUE(settings_read.error().starts_with("parse settings: ")) << settings_read.error();
  auto library_read = run_store_command(table, "library_read");
  ASSERT_FALSE(library_read.has_value());
  EXPECT_TRUE(library_read.error().starts_with("parse library: ")) << library_read.error();

  for (const std::string name : {"settings", "library"}) {
    const fs::path file = folder / (name + ".json");
    const std::string damaged = test::read_file(file);
    testing::internal::CaptureStderr();
    auto written = run_store_command(table, name + "_write", {{name, Json::object({{"javaRuntime", "system"}})}});
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(written.has_value()) << written.error();

    std::smatch kept;
    const std::regex line(std::regex_replace(file.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          " could not be read as a document; kept it as (\\S+\\.unreadable-\\d{8}T\\d{6}Z)\n");
    ASSERT_TRUE(std::regex_match(said, kept, line)) << said;
    EXPECT_EQ(fs::path(kept[1].str()).parent_path(), folder);
    EXPECT_EQ(test::read_file(kept[1].str()), damaged);
    EXPECT_EQ(*run_store_command(table, name + "_read"), Json::object({{"javaRuntime", "system"}}));

    // The document now reads: the next write replaces it with nothing more kept or said.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run_store_command(table, name + "_write", {{name, Json::array()}}).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 4u);
}

}  // namespace tarnel
