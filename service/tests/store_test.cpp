// The store's contract, run against every engine.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engines.h"

namespace orvalen::sync::store {
namespace {

// Each test gets its own empty store from fresh_store for the engine named by the parameter;
// PostgreSQL cases are skipped when no server is configured.
class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    store = testing::fresh_store(GetParam());
    if (!store) GTEST_SKIP() << "no PostgreSQL server (ORVALEN_TEST_PG is not set)";
  }
  std::int64_t add(const std::string& name) {
    EXPECT_TRUE(store->add_user(name, "$argon2id$hash-of-" + name, 100));
    return store->find_user(name)->id;
  }
  std::unique_ptr<Store> store;
};

TEST_P(StoreTest, AccountsAreAddedFoundListedAndUnique) {
  add("bob");
  add("小明");
  EXPECT_FALSE(store->add_user("bob", "other", 100));
  auto bob = store->find_user("bob");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->password_hash, "$argon2id$hash-of-bob");
  EXPECT_FALSE(store->find_user("Bob")) << "names are exact";
  // A name containing a quoting trick must match nothing, not every row.
  EXPECT_FALSE(store->find_user("bob' OR '1'='1"));
  EXPECT_EQ(store->list_users(), (std::vector<std::string>{"bob", "小明"}));
}

TEST_P(StoreTest, ChangingAPasswordEndsOnlyThatAccountsSessions) {
  auto a = add("a"), b = add("b");
  store->create_session("ha", a, 100);
  store->create_session("hb", b, 100);
  EXPECT_TRUE(store->set_password("a", "new"));
  EXPECT_EQ(store->find_user("a")->password_hash, "new");
  // A cutoff of 0 accepts a session of any age, so this lookup fails only because the session was
  // removed.
  EXPECT_FALSE(store->find_session("ha", 0));
  EXPECT_TRUE(store->find_session("hb", 0));
  EXPECT_FALSE(store->set_password("nobody", "x"));
}

TEST_P(StoreTest, RemovingAnAccountRemovesItsSessionsAndVersions) {
  auto a = add("a");
  store->create_session("ha", a, 100);
  store->push(a, R"({"settings":{}})", 100, 30);
  EXPECT_TRUE(store->remove_user("a"));
  EXPECT_FALSE(store->remove_user("a"));
  EXPECT_FALSE(store->find_session("ha", 0));
  EXPECT_TRUE(store->versions(a).empty());
  EXPECT_FALSE(store->latest(a));
  // The name can be taken again and starts empty.
  auto again = add("a");
  EXPECT_FALSE(store->latest(again));
}

TEST_P(StoreTest, SessionsExpireByLastUseAndCanBeTouchedAndDeleted) {
  auto a = add("a");
  store->create_session("h1", a, 1000);
  // The second argument is the earliest last-use time still valid: 1000 accepts a session last
  // used at 1000, and 1001 rejects it.
  auto found = store->find_session("h1", 1000);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "a");
  EXPECT_EQ(found->last_used, 1000);
  EXPECT_FALSE(store->find_session("h1", 1001)) << "used before the limit";
  store->touch_session("h1", 5000);
  EXPECT_TRUE(store->find_session("h1", 4000));
  store->touch_session("h1", 10) ;  // never moves back
  EXPECT_EQ(store->find_session("h1", 0)->last_used, 5000);
  store->create_session("h2", a, 2000);
  // Only h2, last used at 2000, is before 3000; h1 was touched to 5000, so the count is 1.
  EXPECT_EQ(store->delete_sessions_before(3000), 1);
  EXPECT_FALSE(store->find_session("h2", 0));
  store->delete_session("h1");
  EXPECT_FALSE(store->find_session("h1", 0));
}

TEST_P(StoreTest, PushesReadBackByteForByte) {
  auto a = add("a");
  EXPECT_FALSE(store->latest(a));
  // The bodies cover spaced JSON with a trailing newline, an escaped NUL, a raw NUL byte followed
  // by invalid UTF-8, and 800 KiB of data, and none of them may be altered.
  const std::string bodies[] = {
      R"({"settings":{"role":"general"},"history":{}})",
      std::string("{\"settings\":{\"n\":\"a\\u0000b\"},  \"history\" : {}}\n"),
      std::string("{\"x\":\"\xE4\xBD\xA0\"}") + std::string(1, '\0') + "\xFF raw",
      std::string(800 * 1024, 'x'),
  };
  std::int64_t expected = 0;
  for (const auto& body : bodies) {
    // An account's version numbers start at 1 and rise by one with each push.
    EXPECT_EQ(store->push(a, body, 100, 30), ++expected);
    EXPECT_EQ(store->latest(a), body);
  }
}

TEST_P(StoreTest, KeepsTheNewestVersionsAndRestoresOldOnesAsNew) {
  auto a = add("a"), b = add("b");
  // With keep = 3, five pushes leave only versions 3 to 5, listed newest first.
  for (int i = 1; i <= 5; ++i) store->push(a, "v" + std::to_string(i), 100 + i, 3);
  store->push(b, "other", 100, 3);
  auto list = store->versions(a);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].number, 5);
  EXPECT_EQ(list[2].number, 3);
  EXPECT_EQ(list[0].created_at, 105);
  // size is the body length in bytes: "v5" is 2.
  EXPECT_EQ(list[0].size, 2);
  EXPECT_FALSE(store->restore(a, 2, 200, 3)) << "pruned";
  EXPECT_FALSE(store->restore(a, 1, 200, 3)) << "version of another account";
  // Restoring copies version 3's body as new version 6, and pruning to 3 then leaves versions 4, 5
  // and 6.
  EXPECT_EQ(store->restore(a, 3, 200, 3), 6);
  EXPECT_EQ(store->latest(a), "v3");
  EXPECT_EQ(store->versions(a).size(), 3u);
  EXPECT_EQ(store->latest(b), "other");
}

TEST_P(StoreTest, ConcurrentPushesAllGetTheirOwnVersion) {
  auto a = add("a");
  std::vector<std::thread> threads;
  std::vector<std::int64_t> numbers(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { numbers[t] = store->push(a, "body" + std::to_string(t), 100, 30); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::int64_t>(numbers.begin(), numbers.end()).size(), 8u);
  EXPECT_EQ(store->versions(a).size(), 8u);
  // The engine's own consistency check must still report ok after the concurrent writes.
  EXPECT_EQ(store->integrity_check(), "ok");
}

// The name generator uses the engine name as each instance's suffix, e.g.
// StoreTest.PushesReadBackByteForByte/sqlite.
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::ValuesIn(testing::engine_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace orvalen::sync::store
