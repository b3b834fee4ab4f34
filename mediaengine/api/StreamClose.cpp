#include "mediaengine/api/StreamClose.hpp"

#include <vector>

#include "mediaengine/rtp/RtpSession.hpp"
#include "mediaengine/signals/Signals.hpp"

namespace vx::media {

void closeStream(HandledEngine &engine, const std::shared_ptr<Stream> &stream) {
  std::vector<std::shared_ptr<RtpSession>> sessions;
  std::vector<std::shared_ptr<Generator>> generators;
  std::vector<std::shared_ptr<Player>> players;
  std::vector<std::shared_ptr<Recorder>> recorders;
  bool writesFiles = false;  // recordings, or the speakers' file of the file backend
  HandleTables &tables = engine.tables;
  {
    std::lock_guard lock(engine.mutex_);
    if (stream->closed) return;
    stream->closed = true;
    for (uint64_t rid : stream->sessionIds) {
      auto it = tables.sessions.find(rid);
      if (it != tables.sessions.end()) {
        sessions.push_back(it->second);
        tables.sessions.erase(it);
      }
    }
    stream->sessionIds.clear();
    for (auto it = tables.generators.begin(); it != tables.generators.end();)
      if (it->second->streamId == stream->id) {
        generators.push_back(it->second);
        it = tables.generators.erase(it);
      } else {
        ++it;
      }
    for (auto it = tables.players.begin(); it != tables.players.end();)
      it = it->second->streamId == stream->id ? (players.push_back(it->second), tables.players.erase(it)) : ++it;
    for (auto it = tables.recorders.begin(); it != tables.recorders.end();)
      it = it->second->streamId == stream->id ? (recorders.push_back(it->second), tables.recorders.erase(it)) : ++it;
    for (uint64_t mid : stream->monitorIds) tables.monitors.erase(mid);
    stream->monitorIds.clear();
    writesFiles = !recorders.empty() || engine.devices.fileBackend();
  }
  // Everything the close holds goes with the task: a worker held up longer than the close waits
  // finishes it later. Files it writes are complete when the close returns: it waits for their end
  // too, itself bounded.
  engine.runWithin(
      [stream, sessions = std::move(sessions), generators = std::move(generators),
       players = std::move(players), recorders = std::move(recorders)] {
        for (auto &g : generators)
          if (g->timer) {
            g_source_remove(g->timer);
            g->timer = 0;
          }
        for (auto &r : recorders) stopRecorder(*r);  // complete the files before the graph goes
        if (!stream->output.empty()) stream->output.finish();
        // Bridges feed the other session's mixer: all of them go before any session takes its mixer
        // away, and before the graph stops, which a bridge's loop through both sessions would keep
        // unordered.
        for (auto &s : sessions)
          while (!s->bridgeBranches.empty()) s->disconnectFrom(s->bridgeBranches.begin()->first);
        // Then every thread of the graph stops before the sessions let go of the mixers' pads: a
        // mixer's thread may still be looking at a pad released under it.
        stream->stop();
        for (auto &s : sessions) s->teardown();
        stream->teardown();
        for (auto &s : sessions) s->closeSockets();
      },
      writesFiles ? kFinishDeadline + kCloseDeadline : kCloseDeadline);
  engine.waitCallbacksOf(stream->id);
  std::lock_guard lock(engine.mutex_);
  tables.streams.erase(stream->id);
}

}  // namespace vx::media
