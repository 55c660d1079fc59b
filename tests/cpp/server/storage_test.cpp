/*
 * These tests cover the settings, pricing and changelog stores on each database engine, the
 * file-backed custom model list, and the Database class itself. StorageTest opens an
 * EngineDatabase for its engine parameter, builds a SettingsStore on it, and builds a PricingStore
 * on that store with a base table. Tests drive them through replace, in_force, put, get and erase.
 * The Database tests check a reader running beside an open write, owner-only file modes, and
 * refusing damaged files without changing their bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "common/atomic_file.h"
#include "server/errors/domain_error.h"
#include "server/storage/changelog_store.h"
#include "server/storage/custom_models_store.h"
#include "server/storage/pricing_store.h"
#include "support/engine_database.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// The stores kept in the database, on each engine.
struct StorageTest : ::testing::TestWithParam<test::Engine> {
  // Declared in dependency order: the database, then settings on it, then pricing on settings.
  test::EngineDatabase db{GetParam()};
  SettingsStore settings{*db};
  // The table in force while the user has set no prices. in_force compares equal to it until a
  // replace succeeds.
  Json base = {
      {"version", 3},
      {"note", "base"},
      {"exact", {{"gpt-5", {{"in", 1.25}, {"out", 10}}}, {"gpt-4o", {{"in", 2.5}, {"out", 10}}}}},
      {"rules", {{{"match", "mini"}, {"in", 0.25}, {"out", 2}}}}};
  PricingStore pricing{settings, base};
};

TEST_P(StorageTest, PriceTableFaultsAreRefused) {
  // In order: not an object, exact not an object, rules not an array, a negative, a string and a
  // non-object price, an empty or missing match, an overflowing number, an empty model name, and a
  // negative and a string cache price.
  const char* bad[] = {
      R"([])",
      R"({"exact": [], "rules": []})",
      R"({"exact": {}, "rules": {}})",
      R"({"exact": {"m": {"in": -1, "out": 0}}, "rules": []})",
      R"({"exact": {"m": {"in": "1", "out": 0}}, "rules": []})",
      R"({"exact": {"m": 5}, "rules": []})",
      R"({"exact": {}, "rules": [{"match": "", "in": 1, "out": 1}]})",
      R"({"exact": {}, "rules": [{"in": 1, "out": 1}]})",
      R"({"exact": {}, "rules": [{"match": "x", "in": 1e999, "out": 1}]})",
      R"({"exact": {"": {"in": 1, "out": 1}}, "rules": []})",
      R"({"exact": {"m": {"in": 1, "out": 1, "cachedInput": -0.1}}, "rules": []})",
      R"({"exact": {}, "rules": [{"match": "x", "in": 1, "out": 1, "cacheWrite": "2"}]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Passing false makes a parse error give a discarded value rather than throw here, so it still
    // reaches replace.
    auto table = Json::parse(text, nullptr, false);
    try {
      pricing.replace(table, "");
      ADD_FAILURE() << "accepted";
    } catch (const DomainError& e) {
      // Every refused table throws DomainError with kind kInvalidInput.
      EXPECT_EQ(e.kind, ErrorKind::kInvalidInput);
    }
  }
  EXPECT_EQ(pricing.in_force(), base) << "a refused table changes nothing";
}

TEST_P(StorageTest, UserPricesReplaceTheBaseUntilCleared) {
  Json mine = {{"exact", {{"zeta", {{"in", 1}, {"out", 2}}}, {"alpha", {{"in", 0}}}}},
               {"rules", {{{"match", "local"}, {"in", 0}, {"out", 0}}}}};
  Json in_force = pricing.replace(mine, "");
  // replace returns the table now in force. The user's exact and rules replace the base's, while
  // the base's note remains.
  EXPECT_EQ(in_force["note"], "base");
  // Key order is the user's order, and a missing price counts as 0.
  EXPECT_EQ(in_force["exact"].begin().key(), "zeta");
  EXPECT_EQ(in_force["exact"]["alpha"]["out"], 0.0);
  EXPECT_EQ(in_force["rules"].size(), 1u);

  // Cache prices are kept where given, and only there.
  in_force = pricing.replace(
      {{"exact", {{"claude-sonnet-4-5", {{"in", 3}, {"out", 15}, {"cachedInput", 0.3}}}}},
       {"rules", {{{"match", "gpt-5"}, {"in", 1.25}, {"out", 10}, {"cacheWrite", 1.5}}}}},
      "");
  EXPECT_EQ(in_force["exact"]["claude-sonnet-4-5"],
            Json({{"in", 3.0}, {"out", 15.0}, {"cachedInput", 0.3}}));
  EXPECT_EQ(in_force["rules"][0],
            Json({{"match", "gpt-5"}, {"in", 1.25}, {"out", 10.0}, {"cacheWrite", 1.5}}));
  // The two-entry table is put back for the reopen check.
  in_force = pricing.replace(mine, "");

  // Survives reopening the database.
  const auto again = db.open();
  SettingsStore settings2(*again);
  PricingStore reopened(settings2, base);
  EXPECT_EQ(reopened.in_force()["exact"].size(), 2u);

  // Empty exact and rules clear the user's table, and the base is in force again.
  EXPECT_EQ(pricing.replace({{"exact", Json::object()}, {"rules", Json::array()}}, ""), base);
  EXPECT_EQ(pricing.in_force(), base);
}

TEST_P(StorageTest, SettingsDocumentsAreReplacedWholeAndErased) {
  // A key never put reads as empty.
  EXPECT_FALSE(settings.get("a"));
  // A value containing quotes, a question mark and a dollar sign is stored without error.
  settings.put("a", {{"x", 1}, {"note", "O'Brien ? $1 \"q\""}}, "");
  settings.put("b", Json::array({1, 2}), "");
  settings.put("a", {{"y", 2}}, "");
  // put replaces the whole document: x and note are gone, y remains.
  EXPECT_EQ(settings.get("a"), Json({{"y", 2}}));
  EXPECT_EQ(settings.get("b"), Json::array({1, 2}));
  settings.erase("a");
  // Erasing a key that was never set does not throw.
  settings.erase("never-set");
  EXPECT_FALSE(settings.get("a"));
  EXPECT_TRUE(settings.get("b"));
}

// Kept in files of their own, not in the database.
struct CustomModelsTest : ::testing::Test {
  test::TempDir dir;
};

TEST_F(CustomModelsTest, NewestFirstDeduplicatedAndCapped) {
  // The models directory does not exist yet. The later stat shows the store creates it.
  const auto file = dir.path() / "models" / "models.json";
  const auto defaults = dir.path() / "default.json";
  std::ofstream(defaults) << R"({"lmChatOpenAi": ["from-default"]})";
  CustomModelsStore store(file, defaults);
  EXPECT_EQ(store.list()["lmChatOpenAi"][0], "from-default")
      << "defaults until the user has a list";

  store.remember("lmChatOpenAi", "a");
  store.remember("lmChatOpenAi", "b");
  store.remember("lmChatOpenAi", "a");
  store.remember("lmChatOllama", "llama3");
  Json list = store.list();
  // A repeated model moves to the front, and the default entry stays after the user's models.
  EXPECT_EQ(list["lmChatOpenAi"], Json({"a", "b", "from-default"}));
  EXPECT_EQ(list["lmChatOllama"], Json({"llama3"}));

  for (int i = 0; i < 40; ++i) store.remember("lmChatAnthropic", "m" + std::to_string(i));
  list = store.list();
  ASSERT_EQ(list["lmChatAnthropic"].size(), CustomModelsStore::kMaxPerProvider);
  // Newest first: m39 at index 0 down to m10 at index 29, the older ones dropped.
  EXPECT_EQ(list["lmChatAnthropic"][0], "m39");
  EXPECT_EQ(list["lmChatAnthropic"][29], "m10");

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The list file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "models.json") << "no temporary file left behind";
  }
}

TEST_F(CustomModelsTest, UnreadableListIsKeptAside) {
  const auto file = dir.path() / "models.json";
  std::ofstream(file) << "{not json";
  // The defaults path does not exist, so the unreadable list yields an empty object.
  CustomModelsStore store(file, dir.path() / "none.json");
  EXPECT_EQ(store.list(), Json::object());
  store.remember("lmChatOpenAi", "x");
  // The first write moves the bad content aside under a ".unreadable" name before writing the new
  // list.
  EXPECT_EQ(read_file(dir.path() / "models.json.unreadable"), "{not json");
  EXPECT_EQ(store.list()["lmChatOpenAi"], Json({"x"}));
}

TEST_P(StorageTest, ChangelogStampsEntriesAndListsNewestFirst) {
  ChangelogStore log(*db);
  log.append(Json::parse(R"([{"workflowId":"w1","workflowName":"One","nodeName":"A|B",
      "field":"model","from":"gpt-4o","to":"gpt-4o-mini"}])"),
             "");
  log.append(Json::parse(R"([{"workflowId":"w2","nodeName":"C","field":"credential",
      "from":null,"to":"cred-2"}])"),
             "");
  Json list = log.list();
  ASSERT_EQ(list.size(), 2u);
  // The later batch is listed first.
  EXPECT_EQ(list[0]["workflowId"], "w2");
  // A null "from" is listed as an empty string.
  EXPECT_EQ(list[0]["from"], "");
  // A "|" inside a node name is kept as given.
  EXPECT_EQ(list[1]["nodeName"], "A|B");
  for (const auto& entry : list) {
    ASSERT_TRUE(entry["ts"].is_string());
    // A 24-character timestamp in milliseconds.
    EXPECT_EQ(entry["ts"].get<std::string>().size(), 24u);  // 2026-12-13T14:06:07.123Z
  }
}

TEST_P(StorageTest, ChangelogRefusesABatchWithABadEntryWhole) {
  ChangelogStore log(*db);
  auto batch = Json::parse(R"([{"workflowId":"w1","nodeName":"A","field":"model","to":"x"},
                               {"workflowId":7,"nodeName":"B","field":"model"}])");
  // One entry with a numeric workflowId refuses the whole batch, including its valid first entry.
  EXPECT_THROW(log.append(batch, ""), DomainError);
  // A batch that is not an array is refused too.
  EXPECT_THROW(log.append(Json::object(), ""), DomainError);
  EXPECT_TRUE(log.list().empty());
}

// StorageTest runs once for each engine in kEngines, named by engine_name.
INSTANTIATE_TEST_SUITE_P(Engines, StorageTest, test::kEngines, test::engine_name);

// A read does not wait for a write under way.
TEST(DatabaseReadersTest, AReadRunsWhileAWriteIsOpen) {
  test::TempDir dir;
  Database db(dir.path() / "r.db");
  // The committed value is '1'.
  db.transaction([](sqlite3* handle) {
    Statement(handle, "INSERT INTO settings(key, value) VALUES('k', '1')").run();
  });
  db.transaction([&](sqlite3* handle) {
    // Updated to '2' inside a transaction that stays open while the read runs.
    Statement(handle, "UPDATE settings SET value='2'").run();
    auto seen = std::async(std::launch::async, [&] {
      return db.read([](sqlite3* reader) {
        Statement q(reader, "SELECT value FROM settings");
        q.step();
        return q.text(0);
      });
    });
    // Waits at most five seconds for the reader before failing.
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(seen.get(), "1") << "the write is not committed yet";
  });
}

// The database and its WAL files are owner-only whatever the process umask,
// which is never changed for it.
TEST(DatabaseFileTest, OwnerOnlyFilesWithoutTouchingTheUmask) {
  test::TempDir dir;
  // Sets a 022 umask for the test and keeps the previous one to restore afterwards.
  const mode_t before = ::umask(022);
  {
    Database db(dir.path() / "m.db");
    db.transaction([](sqlite3* handle) {
      Statement(handle, "INSERT INTO settings(key, value) VALUES('k', '1')").run();
    });
    // umask returns the mask in force, still 022, so opening the database left it as it was.
    EXPECT_EQ(::umask(022), 022u);
    // The database and its -wal and -shm files are 0600, though a 022 umask on default creation
    // would allow group and other reads.
    for (const char* name : {"m.db", "m.db-wal", "m.db-shm"}) {
      EXPECT_EQ(test::mode_of(dir.path() / name), 0600u) << name;
    }
  }
  ::umask(before);
}

// Reads a whole file as raw bytes so it can be compared before and after an open attempt.
std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file damaged inside (a torn page) or not a database at all stops the start
// with a message naming it, and is left byte for byte as it was.
TEST(DatabaseFileTest, ADamagedFileIsNamedAndLeftAsItWas) {
  test::TempDir dir;
  const auto torn = dir.path() / "torn.db";
  {
    Database db(torn);
    db.transaction([](sqlite3* handle) {
      Statement insert(handle, "INSERT INTO settings(key, value) VALUES(?, ?)");
      // 3,000 rows of 200-byte values spread the database over many pages.
      for (int i = 0; i < 3000; ++i) {
        insert.reset().bind(1, "key-" + std::to_string(i)).bind(2, std::string(200, 'v')).run();
      }
    });
  }
  {
    std::fstream file(torn, std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites 3,000 bytes from the middle of the file with one repeated byte.
    file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(torn) / 2));
    file << std::string(3000, '\x5a');
  }
  const auto garbage = dir.path() / "garbage.db";
  // 8,192 bytes of text in place of a database.
  std::ofstream(garbage) << std::string(8192, 'x');

  for (const auto& file : {torn, garbage}) {
    SCOPED_TRACE(file.filename().string());
    const std::string before = bytes_of(file);
    try {
      Database db(file);
      ADD_FAILURE() << "opened";
    } catch (const DamagedDatabase& e) {
      const std::string message = e.what();
      // The message names the file's path as damaged and says it was left unchanged.
      EXPECT_NE(message.find(file.string() + " is damaged"), std::string::npos) << message;
      EXPECT_NE(message.find("left unchanged"), std::string::npos) << message;
    }
    // A failed open leaves the file exactly as it was.
    EXPECT_EQ(bytes_of(file), before);
  }
}

}  // namespace
}  // namespace tw
