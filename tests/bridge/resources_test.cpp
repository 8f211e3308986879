#include "bridge/resources.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace vq::bridge {
namespace {

// Writes its name to a shared log when closed.
struct Named : Resource {
  Named(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  void close() override { log->push_back(name); }
  std::string name;
  std::vector<std::string>* log;
};

struct Other : Resource {};

// Ids in the order given, then fails like the random source.
ResourceTable::IdSource ids(std::deque<std::uint32_t> values) {
  auto queue = std::make_shared<std::deque<std::uint32_t>>(std::move(values));
  return [queue]() -> base::Result<std::uint32_t> {
    if (queue->empty()) return base::make_error("failed to get random bytes");
    auto v = queue->front();
    queue->pop_front();
    return v;
  };
}

TEST(Resources, CloseSearchesWebviewThenWindowThenApplication) {
  std::vector<std::string> closed;
  ResourceTable webview(ids({5})), window(ids({5})), app(ids({5, 6}));
  ASSERT_EQ(*webview.add(std::make_shared<Named>("webview", &closed)), 5u);
  ASSERT_EQ(*window.add(std::make_shared<Named>("window", &closed)), 5u);
  ASSERT_EQ(*app.add(std::make_shared<Named>("app", &closed)), 5u);
  ASSERT_EQ(*app.add(std::make_shared<Named>("app only", &closed)), 6u);

  EXPECT_TRUE(close_resource(6, webview, window, app).ok());
  EXPECT_EQ(closed, std::vector<std::string>{"app only"});
  EXPECT_EQ(app.size(), 1u);

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(close_resource(5, webview, window, app).ok());
  EXPECT_EQ(closed, (std::vector<std::string>{"app only", "webview", "window", "app"}));

  auto status = close_resource(5, webview, window, app);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "The resource id 5 is invalid.");
}

TEST(Resources, TypedLookup) {
  std::vector<std::string> closed;
  ResourceTable table(ids({1, 2}));
  ASSERT_TRUE(table.add(std::make_shared<Named>("n", &closed)).ok());
  ASSERT_TRUE(table.add(std::make_shared<Other>()).ok());

  auto named = table.get_as<Named>(1);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ((*named)->name, "n");

  auto wrong_kind = table.get_as<Named>(2);
  ASSERT_FALSE(wrong_kind.ok());
  EXPECT_EQ(wrong_kind.message(), "The resource id 2 is invalid.");
  EXPECT_EQ(table.get_as<Named>(3).message(), "The resource id 3 is invalid.");
  EXPECT_TRUE(table.get_as<Resource>(2).ok());
  EXPECT_TRUE(closed.empty());  // lookups close nothing
}

TEST(Resources, IdsInUseAreDrawnAgain) {
  ResourceTable table(ids({7, 7, 7, 8}));
  EXPECT_EQ(*table.add(std::make_shared<Other>()), 7u);
  EXPECT_EQ(*table.add(std::make_shared<Other>()), 8u);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.add(nullptr).message(), "no resource to add");
}

TEST(ResourcesDeathTest, AFailingRandomSourceEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No id could be trusted after that; the process stops instead of handing
  // the page an error it cannot act on.
  ResourceTable table(ids({}));
  EXPECT_DEATH((void)table.add(std::make_shared<Other>()), "failed to get random bytes");
}

TEST(Resources, DefaultIdsComeFromTheRandomSource) {
  ResourceTable table;
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = table.add(std::make_shared<Other>());
    ASSERT_TRUE(id.ok());
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_GT(*seen.rbegin(), 1000u);  // not a counter from 0
}

TEST(Resources, ClearAndDestructionCloseEverythingOnce) {
  std::vector<std::string> closed;
  {
    ResourceTable table(ids({1, 2, 3, 4}));
    ASSERT_TRUE(table.add(std::make_shared<Named>("a", &closed)).ok());
    ASSERT_TRUE(table.add(std::make_shared<Named>("b", &closed)).ok());
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(closed, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(table.add(std::make_shared<Named>("c", &closed)).ok());
    // take() hands a resource out without closing it.
    auto taken = table.take(3);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(table.take(3), nullptr);
    ASSERT_TRUE(table.add(std::make_shared<Named>("d", &closed)).ok());
  }
  // The table's end closes what is left; the taken one is its taker's.
  EXPECT_EQ(closed, (std::vector<std::string>{"a", "b", "d"}));
}

TEST(Resources, LookupHoldsNoLockWhileTheResourceWorks) {
  // A resource whose close() uses its own table would deadlock if the table
  // were locked around it.
  struct Reentrant : Resource {
    ResourceTable* table = nullptr;
    bool saw_itself_gone = false;
    void close() override { saw_itself_gone = table->get(1) == nullptr; }
  };
  ResourceTable table(ids({1}));
  auto r = std::make_shared<Reentrant>();
  r->table = &table;
  ASSERT_TRUE(table.add(r).ok());
  EXPECT_TRUE(table.close(1));
  EXPECT_TRUE(r->saw_itself_gone);
}

TEST(ResourceTables, PerLabelTablesAndCleanUp) {
  std::vector<std::string> closed;
  std::uint32_t next = 1;
  ResourceTables tables([&]() -> base::Result<std::uint32_t> { return next++; });
  auto main_webview = tables.webview("main");
  ASSERT_EQ(*main_webview->add(std::make_shared<Named>("webview main", &closed)), 1u);
  ASSERT_EQ(*tables.webview("other")->add(std::make_shared<Named>("webview other", &closed)), 2u);
  ASSERT_EQ(*tables.window("main")->add(std::make_shared<Named>("window main", &closed)), 3u);
  ASSERT_EQ(*tables.app().add(std::make_shared<Named>("app", &closed)), 4u);
  EXPECT_EQ(tables.webview("main"), main_webview);  // one table per label

  // A call from webview main cannot close what webview other holds.
  EXPECT_EQ(tables.close(2, "main", "main").message(), "The resource id 2 is invalid.");
  EXPECT_TRUE(tables.close(3, "main", "main").ok());
  EXPECT_TRUE(tables.close(4, "other", "other").ok());
  EXPECT_EQ(closed, (std::vector<std::string>{"window main", "app"}));

  tables.drop_webview("other");
  EXPECT_EQ(closed.back(), "webview other");
  EXPECT_EQ(tables.webview("other")->size(), 0u);  // a new, empty table

  ASSERT_TRUE(tables.app().add(std::make_shared<Named>("app 2", &closed)).ok());
  ASSERT_TRUE(tables.window("other")->add(std::make_shared<Named>("window other", &closed)).ok());
  closed.clear();
  // Before exit: the application's table, then every window's, then every
  // webview's.
  tables.clear();
  EXPECT_EQ(closed, (std::vector<std::string>{"app 2", "window other", "webview main"}));
  EXPECT_EQ(main_webview->size(), 0u);
}

}  // namespace
}  // namespace vq::bridge
