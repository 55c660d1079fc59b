// Stored n8n connections: keys sealed in the database file, replies that show
// only the last four characters, and what a round of the collector records.

#include "server/connections/connection_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "server/connections/connection_request.h"
#include "server/errors/domain_error.h"
#include "support/engine_database.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// The key's last four characters, WXYZ, are what replies may show. Its middle, "0123456789abcdef",
// is searched for to catch a partial leak.
const N8nConnection kN8n{"http://n8n.example:5678", "n8n_api_0123456789abcdefWXYZ"};

// Reads the whole file as raw bytes.
std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConnectionStoreFileTest, TheKeyIsSealedInTheFile) {
  test::TempDir dir;
  {
    Database db(dir.path() / "tokenwarden.db");
    ConnectionStore(db, SecretBox(SealingKey::random())).add("Production", kN8n);
  }  // closing the file folds its journal into it
  const std::string file = bytes_of(dir.path() / "tokenwarden.db");
  // Finding the name in clear proves the search looks at readable stored bytes, so the key's
  // absence means something.
  EXPECT_NE(file.find("Production"), std::string::npos) << "the bytes are the stored ones";
  EXPECT_EQ(file.find(kN8n.api_key), std::string::npos);
  EXPECT_EQ(file.find("0123456789abcdef"), std::string::npos);
}

class ConnectionStoreTest : public ::testing::TestWithParam<test::Engine> {
 protected:
  // The sealing key is kept so a second store can open what the first sealed. The store is
  // optional so it can be rebuilt on a reopened database.
  SealingKey key = SealingKey::random();
  test::EngineDatabase db{GetParam()};
  std::optional<ConnectionStore> store{std::in_place, *db, SecretBox(key)};
};

TEST_P(ConnectionStoreTest, TheKeyIsSealedAndOpensAfterARestart) {
  EXPECT_FALSE(connections_stored(*db));
  const StoredConnection added = store->add("Production", kN8n);
  EXPECT_TRUE(connections_stored(*db));
  // Reads the row directly: the name is stored in clear, and the api_key column does not hold the
  // key's middle.
  db->read([](sql::Session& session) {
    auto row = session.prepare("SELECT name, api_key FROM n8n_connections");
    ASSERT_TRUE(row->step());
    EXPECT_EQ(row->text(0), "Production");
    EXPECT_EQ(row->text(1).find("0123456789abcdef"), std::string::npos);
  });

  const auto reopened = db.open();
  store.emplace(*reopened, SecretBox(key));
  auto found = store->find(added.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->connection.api_key, kN8n.api_key);
  // A lookup by connection needs both the URL and the key to match; the same URL with another key
  // finds nothing.
  EXPECT_EQ(store->find(kN8n)->id, added.id);
  EXPECT_FALSE(store->find(N8nConnection{kN8n.base_url, "another key"}));
  EXPECT_EQ(store->add("Staging", kN8n).id, added.id + 1) << "ids go on after a restart";

  // Under another sealing key the connection cannot be used, and is not offered.
  ConnectionStore other(*reopened, SecretBox(SealingKey::random()));
  // Under a fresh random key the sealed key cannot be opened, so all() offers nothing.
  EXPECT_TRUE(other.all().empty());
  // The store was built on reopened, so it is dropped here while reopened is still alive.
  store.reset();
}

TEST_P(ConnectionStoreTest, RepliesShowTheLastFourCharactersOnly) {
  const Json reply = connection_reply(store->add("Production", kN8n));
  // Four mask characters plus the key's last four.
  EXPECT_EQ(reply["apiKey"], "••••WXYZ");
  EXPECT_EQ(reply.dump().find("0123456789"), std::string::npos);
  EXPECT_EQ(reply["url"], kN8n.base_url);
  EXPECT_TRUE(reply["lastCollectedAt"].is_null());
  EXPECT_TRUE(reply["lastError"].is_null());
}

TEST_P(ConnectionStoreTest, RoundsAreRecordedAndAnotherN8nStartsAfresh) {
  const int64_t id = store->add("Production", kN8n).id;
  store->record_round(id, {41, 1'700'000'000'000, ""});
  // The failed round carries no listing, so collected_at keeps the earlier value and only the
  // error changes.
  store->record_round(id, {std::nullopt, std::nullopt, "Cannot reach n8n"});
  auto stored = store->find(id);
  EXPECT_EQ(stored->newest_seen, 41);
  EXPECT_EQ(stored->collected_at, 1'700'000'000'000) << "the last listing that went through";
  EXPECT_EQ(stored->error, "Cannot reach n8n");
  // 1'700'000'000'000 ms is rendered as a UTC ISO string with milliseconds.
  EXPECT_EQ(connection_reply(*stored)["lastCollectedAt"], "2023-11-14T22:13:20.000Z");

  store->update(id, "Renamed", kN8n);
  EXPECT_EQ(store->find(id)->newest_seen, 41) << "a new name keeps what was collected";
  // A different URL clears newest_seen and collected_at, because they belonged to the other n8n.
  store->update(id, "Renamed", {"http://other.example", kN8n.api_key});
  EXPECT_FALSE(store->find(id)->newest_seen);
  EXPECT_FALSE(store->find(id)->collected_at);

  EXPECT_TRUE(store->remove(id));
  EXPECT_FALSE(store->remove(id));
  EXPECT_FALSE(store->update(id, "Gone", kN8n));
  // Recording a round for a removed id must not bring the row back.
  store->record_round(id, {1, 1, ""});  // a round that ends after the removal
  EXPECT_TRUE(store->all().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionStoreTest, test::kEngines, test::engine_name);

// A request body and a fragment that the refusal message must contain.
struct BadField {
  const char* body;
  const char* says;
};

class BadConnectionFieldsTest : public ::testing::TestWithParam<BadField> {};

TEST_P(BadConnectionFieldsTest, AreRefusedNamingTheField) {
  const Json body = Json::parse(GetParam().body);
  try {
    // Must throw a DomainError of kind kInvalidInput. If new_connection returns, FAIL reports the
    // body it accepted.
    new_connection(body);
    FAIL() << "accepted " << GetParam().body;
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind, ErrorKind::kInvalidInput);
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Post, BadConnectionFieldsTest,
    ::testing::Values(
        BadField{R"([])", "JSON object"}, BadField{R"({"apiKey":"k"})", "\"url\" is required"},
        BadField{R"({"url":"  ","apiKey":"k"})", "\"url\" is required"},
        BadField{R"({"url":"ftp://n8n","apiKey":"k"})", "http:// or https://"},
        BadField{R"({"url":"http://n8n"})", "\"apiKey\" is required"},
        BadField{R"({"url":"http://n8n","apiKey":42})", "\"apiKey\" must be a text"},
        BadField{R"({"url":"http://n8n","apiKey":"a\nb"})", "line break"},
        BadField{R"({"name":7,"url":"http://n8n","apiKey":"k"})", "\"name\" must be a text"},
        BadField{R"({"name":"a\u0007b","url":"http://n8n","apiKey":"k"})", "control characters"}));

TEST(ConnectionFieldsTest, NamesDefaultToTheHostAndChangesKeepWhatIsLeftOut) {
  // The name defaults to the URL's host, with the path dropped. A 101-character name is refused.
  EXPECT_EQ(new_connection(Json{{"url", "https://n8n.example/api/v1/"}, {"apiKey", " k "}}).name,
            "n8n.example");
  const Json long_name = {{"name", std::string(101, 'x')}, {"url", "http://n8n"}, {"apiKey", "k"}};
  EXPECT_THROW(new_connection(long_name), DomainError);

  const StoredConnection current{7, "Prod", kN8n, 3, 4, ""};
  const ConnectionChange renamed = changed_connection(current, Json{{"name", "Staging"}});
  EXPECT_EQ(renamed.name, "Staging");
  EXPECT_EQ(renamed.connection.api_key, kN8n.api_key);
  EXPECT_FALSE(renamed.new_n8n);
  // An empty apiKey keeps the stored key, and only a non-empty new key sets new_n8n.
  EXPECT_FALSE(changed_connection(current, Json{{"apiKey", ""}}).new_n8n) << "empty keeps the key";
  EXPECT_TRUE(changed_connection(current, Json{{"apiKey", "new"}}).new_n8n);
  try {
    // A new URL without a new key is refused, so the stored key is never sent to another address.
    // With a key, the change is accepted and marked new_n8n.
    changed_connection(current, Json{{"url", "http://elsewhere"}});
    FAIL() << "the stored key would go to another address";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind, ErrorKind::kInvalidInput);
  }
  const ConnectionChange moved =
      changed_connection(current, Json{{"url", "http://elsewhere"}, {"apiKey", "k2"}});
  EXPECT_TRUE(moved.new_n8n);
  EXPECT_EQ(moved.connection.base_url, "http://elsewhere");
}

}  // namespace
}  // namespace tw
