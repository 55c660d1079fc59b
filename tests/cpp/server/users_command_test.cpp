// `tokenwarden-server users`: a person's token is printed once and only its
// hash is kept; the list shows names, roles and dates, never tokens.

#include "server/people/users_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "server/people/user_store.h"
#include "server/storage/database.h"
#include "server/storage/database_file.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

// Exit status and captured output and error text of one command run.
struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

// Reads a file as raw bytes, so database pages and journals can be searched for token text.
std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UsersCommandTest : public ::testing::Test {
 protected:
  // Every call points at the same data directory under `dir`, so people added by one call are seen
  // by the next.
  CommandRun users(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = run_users_command(args, dir.path() / "data", out, err);
    return {status, out.str(), err.str()};
  }

  // The token in the output of `users add`.
  static std::string token_in(const std::string& out) {
    std::smatch match;
    // A token is `tw_` followed by 43 characters from letters, digits, `_` and `-`.
    EXPECT_TRUE(std::regex_search(out, match, std::regex("tw_[A-Za-z0-9_-]{43}")));
    // Returns an empty string when nothing matched, after the expectation above has failed, so
    // callers can assert on emptiness.
    return match.empty() ? "" : match.str(0);
  }

  // A fresh directory per test, so no person carries over between tests.
  test::TempDir dir;
};

TEST_F(UsersCommandTest, AddPrintsATokenOnceThatOpensAsThePersonAndOnlyItsHashIsStored) {
  const CommandRun added = users({"add", "ana", "--role", "editor"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string token = token_in(added.out);
  ASSERT_FALSE(token.empty());

  const CommandRun listed = users({"list"});
  EXPECT_EQ(listed.status, 0);
  // Name, role and date are tab-separated; the date column is only checked by its leading `20`.
  EXPECT_NE(listed.out.find("ana\teditor\t20"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find(token), std::string::npos);
  EXPECT_EQ(listed.out.find("tw_"), std::string::npos) << "no token, nor a part of one";

  {
    Database db(dir.path() / "data" / kDatabaseFileName);
    // Opening the store directly checks that the printed token resolves to the person it was
    // printed for.
    const auto person = UserStore(db).find_by_token(token);
    ASSERT_TRUE(person);
    EXPECT_EQ(person->name, "ana");
    EXPECT_EQ(person->role, Role::kEditor);
    // Changing only the last character must fail the lookup.
    EXPECT_FALSE(UserStore(db).find_by_token(token.substr(0, token.size() - 1) + "x"));
  }  // closed: the journal is folded into the file
  // This scan runs after the database above has gone out of scope.
  for (const auto& file : std::filesystem::directory_iterator(dir.path() / "data")) {
    EXPECT_EQ(bytes_of(file.path()).find(token), std::string::npos) << file.path();
    // Also searched without the `tw_` prefix, so a copy of the token's body is caught as well.
    EXPECT_EQ(bytes_of(file.path()).find(token.substr(3)), std::string::npos) << file.path();
  }
}

TEST_F(UsersCommandTest, EachPersonGetsAnotherTokenAndRemovalClosesIt) {
  const std::string first = token_in(users({"add", "ana", "--role", "viewer"}).out);
  const std::string second = token_in(users({"add", "bo", "--role", "admin"}).out);
  // Each add draws a new token even in the same directory.
  EXPECT_NE(first, second);

  const CommandRun removed = users({"remove", "ana"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  Database db(dir.path() / "data" / kDatabaseFileName);
  UserStore store(db);
  // Removal makes the removed person's token stop resolving, while the other token still opens as
  // its person.
  EXPECT_FALSE(store.find_by_token(first));
  ASSERT_TRUE(store.find_by_token(second));
  EXPECT_EQ(store.find_by_token(second)->role, Role::kAdmin);
  // Only `bo` is left after the removal.
  ASSERT_EQ(store.all().size(), 1u);
  EXPECT_EQ(store.all()[0].name, "bo");
}

TEST_F(UsersCommandTest, MistakesAreSaidAndChangeNothing) {
  // `ana` exists first, so the duplicate-name and removal cases have something to meet.
  ASSERT_EQ(users({"add", "ana", "--role", "viewer"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 2 marks a malformed command line, including an unknown role; status 1 marks a
  // well-formed request whose name is refused, taken or unknown, such as 65 letters against the 1
  // to 64 limit.
  const Case cases[] = {
      {{}, 2, "add, list or remove"},
      {{"rename", "ana"}, 2, "unknown command rename"},
      {{"add", "cy"}, 2, "--role"},
      {{"add", "cy", "--role", "owner"}, 2, "viewer, editor or admin"},
      {{"add", "ana", "--role", "admin"}, 1, "already a person named ana"},
      {{"add", "c y", "--role", "viewer"}, 1, "letters, digits"},
      {{"add", std::string(65, 'c'), "--role", "viewer"}, 1, "1 to 64"},
      {{"remove", "nobody"}, 1, "nobody is named nobody"},
      {{"list", "extra"}, 2, "no arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const CommandRun run = users(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // No failed run prints a token.
    EXPECT_EQ(run.out.find("tw_"), std::string::npos);
  }
  const CommandRun listed = users({"list"});
  // `ana` keeps the viewer role, so the refused admin add changed nothing, and `cy` was never
  // stored.
  EXPECT_NE(listed.out.find("ana\tviewer"), std::string::npos);
  EXPECT_EQ(listed.out.find("cy"), std::string::npos);
}

}  // namespace
}  // namespace tw
