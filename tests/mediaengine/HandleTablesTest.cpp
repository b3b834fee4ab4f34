// The interface's handle tables as the core finds objects in them: what is open is found by its id,
// what was closed is not, and a signal ending on its own while the interface stops it is taken once.
#include "mediaengine/api/HandleTables.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "mediaengine/api/HandledEngine.hpp"

namespace vx::media {
namespace {

// One engine, never started: the tables and the lock are all these tests need.
struct Tables : ::testing::Test {
  HandledEngine engine;
  HandleTables &tables = engine.tables;
  Engine &core = engine;  // the core sees the engine, not the interface's tables

  std::shared_ptr<Stream> openStream() {
    auto stream = std::make_shared<Stream>(engine, tables.newId());
    tables.streams[stream->id] = stream;
    return stream;
  }
  template <typename T>
  std::shared_ptr<T> openSignal(std::map<uint64_t, std::shared_ptr<T>> &table, uint64_t streamId) {
    auto signal = std::make_shared<T>();
    signal->id = tables.newId();
    signal->streamId = streamId;
    table[signal->id] = signal;
    return signal;
  }
};

TEST_F(Tables, OpenObjectsAreFoundAndClosedOnesAreNot) {
  auto stream = openStream();
  auto session = std::make_shared<RtpSession>(engine, tables, tables.newId(), stream->id);
  tables.sessions[session->id] = session;
  auto monitor = openSignal(tables.monitors, stream->id);
  auto generator = openSignal(tables.generators, stream->id);

  // What each lookup finds for the object's id: the object while open, nothing once closed.
  struct Lookup {
    const char *what;
    std::function<const void *()> find;
    std::function<void()> close;
  };
  const std::vector<Lookup> lookups = {
      {"stream", [&] { return static_cast<const void *>(core.streamById(stream->id).get()); },
       [&] { tables.streams.erase(stream->id); }},
      {"session", [&] { return static_cast<const void *>(tables.session(session->id).get()); },
       [&] { tables.sessions.erase(session->id); }},
      {"monitor",
       [&] {
         std::lock_guard lock(engine.mutex_);
         return static_cast<const void *>(core.monitorLocked(monitor->id));
       },
       [&] { tables.monitors.erase(monitor->id); }},
      {"generator", [&] { return static_cast<const void *>(tables.generator(generator->id).get()); },
       [&] { tables.generators.erase(generator->id); }},
  };
  const std::vector<const void *> objects = {stream.get(), session.get(), monitor.get(), generator.get()};
  for (size_t i = 0; i < lookups.size(); ++i) EXPECT_EQ(lookups[i].find(), objects[i]) << lookups[i].what;
  EXPECT_EQ(core.openStreams(), std::vector<std::shared_ptr<Stream>>{stream});
  for (const Lookup &l : lookups) {
    l.close();
    EXPECT_EQ(l.find(), nullptr) << l.what << " still found after its close";
  }
  EXPECT_TRUE(core.openStreams().empty());
}

TEST_F(Tables, ASignalIsTakenOnceWithItsStreamWhileThatIsOpen) {
  auto stream = openStream();
  auto generator = openSignal(tables.generators, stream->id);
  auto player = openSignal(tables.players, stream->id);

  std::shared_ptr<Stream> owner;
  EXPECT_EQ(tables.takeGenerator(generator->id, owner), generator);
  EXPECT_EQ(owner, stream);
  owner.reset();
  EXPECT_EQ(tables.takeGenerator(generator->id, owner), nullptr) << "a stopped generator ended a second time";
  EXPECT_EQ(owner, nullptr);

  tables.streams.erase(stream->id);
  EXPECT_EQ(tables.takePlayer(player->id, owner), player);
  EXPECT_EQ(owner, nullptr) << "a closed stream handed to the end of its player";
  EXPECT_EQ(tables.takePlayer(player->id, owner), nullptr);
}

// The end of a signal on the worker and a stop from the user's thread race: each signal ends once.
TEST_F(Tables, RacingTakesEndEachSignalOnce) {
  constexpr int kSignals = 2000, kThreads = 4;
  auto stream = openStream();
  std::vector<uint64_t> ids;
  for (int i = 0; i < kSignals; ++i) ids.push_back(openSignal(tables.generators, stream->id)->id);
  std::vector<std::atomic<int>> taken(kSignals);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kSignals; ++i) {
        std::shared_ptr<Stream> owner;
        if (tables.takeGenerator(ids[i], owner)) taken[i].fetch_add(1);
      }
    });
  for (auto &thread : threads) thread.join();
  for (int i = 0; i < kSignals; ++i) ASSERT_EQ(taken[i].load(), 1) << "signal " << i;
  EXPECT_TRUE(tables.generators.empty());
}

}  // namespace
}  // namespace vx::media
