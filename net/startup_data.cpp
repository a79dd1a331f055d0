// The startup data and the players' states on the GUI thread.
#include "net/startup_data.h"

#include <string>

#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "net/event_messages.h"
#include "net/ban_list.h"
#include "net/game_server.h"
#include "net/message_ids.h"
#include "net/message_send.h"
#include "net/network_wake.h"
#include "net/player_links.h"
#include "net/player_messages.h"
#include "net/player_tables.h"
#include "net/players.h"
#include "net/route_setting_messages.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/train_messages.h"
#include "platform/tick.h"
#include "route/msts/console_link.h"
#include "route/msts/string_utils.h"
#include "route/signals/signal_units.h"

namespace {

// 0x4601 "gets 1" to the socket.
void SendTrainGot(const MultTrain& train, std::uint32_t socket) {
  // Sends the same record as the second half of SendTrainDriverChange, but leaves
  // mayRequestStartup alone, so the startup data can repeat an assignment without entitling the
  // player to ask for that data once more.
  SendMessage(MsgTrainDriverChange, ToSocket(socket), Wake::Yes,
              [&](WireWriter& writer) { WriteTrainAssignment(writer, MsgTrainDriverChange, train, 1); });
}

// The description comes first because the messages after it name the train by its id and its cars
// by position in the list, with no vehicle data of their own. A dispatcher leaves through the
// early return and so gets neither assignment message.
void SendTrainStartup(const MultTrain& train, Player& player, bool dispatcher) {
  const std::uint32_t socket = player.socket;
  SendTrainDescription(train, socket, 0);
  SendTrainPosition(train, socket, 0);
  if (dispatcher && (!train.name.empty() || !train.notes.empty())) SendTrainTexts(train, socket, 0);
  if ((train.flags & kTrainOnTrack) != 0) {
    SendTrainPlaced(train, socket);
    if (train.type == kTrainStatic || train.type == kTrainLoose) SendTrainBrakes(train, 0);
  }
  SendTrainCargo(train, socket);
  if (dispatcher) {
    // A negative pathLength stands for no path; a length of 0 is still sent.
    if (train.pathLength >= 0) SendTrainPathState(train, socket);
    return;
  }
  if (train.driver == &player) SendTrainGot(train, socket);
  // The null test matters: a driverless train has a null driver, which would equal a null
  // helpedPlayer and hand control of that train to a player who helps nobody.
  if (player.helpedPlayer != nullptr && train.driver == player.helpedPlayer) SendTrainControl(train, socket, true);
}

// The unsigned subtraction survives the wrap of the 32-bit tick counter: since 0xFFFFFC18 (1000 ms
// before the wrap) and now 5000 give 6000 ms, shown as 6 seconds.
std::u16string Elapsed(std::uint32_t now, std::uint32_t since) {
  std::u16string text;
  FormatTime(static_cast<std::int32_t>((now - since) / 1000), text, true);
  return text;
}

// A dispatcher stays in his own table whether or not he is in the game; for the others inGame
// decides between players and queue.
PlayerTableId TableFor(const Player& player) {
  if (player.kind == kPlayerKindDispatcher) return kDispatchersTable;
  return player.inGame != 0 ? kPlayersTable : kQueueTable;
}

// His row in one table only.
void MovePlayerRow(const Player& player, PlayerTableId table) {
  // Takes at most one row out of each other table. The break is needed as well because erase
  // invalidates the iterator.
  for (std::uint32_t other = 0; other < kPlayerTableCount; ++other) {
    if (other == table) continue;
    auto& rows = playerTables.tables[other];
    for (auto row = rows.begin(); row != rows.end(); ++row) {
      if (row->playerId == player.id) {
        rows.erase(row);
        break;
      }
    }
  }
  PutPlayerRow(table, player, serverOn.load() != 0);
}

void WriteTimeColumns() {
  const std::uint32_t now = platform::GetTickCount();
  for (std::uint32_t table = 0; table < kPlayerTableCount; ++table) {
    for (PlayerTableRow& row : playerTables.tables[table]) {
      const Player* player = FindPlayerById(row.playerId, activePlayers);
      // A row whose player is no longer in the active list keeps the cells it had.
      if (player == nullptr) continue;
      std::u16string state;
      if (table != kQueueTable) {
        // The order decides which state shows: having left wins over loading, and a dispatcher
        // outside the game comes last. Queue rows skip this and show times in both columns.
        if ((player->flags & kPlayerLeft) != 0) {
          state = u"Выбыл";
        } else if (player->inGame != 0 && player->ready == 0) {
          state = u"Грузится";
        } else if (table == kDispatchersTable && player->inGame == 0) {
          state = u"Нет";
        }
      }
      // A state word takes the place of the time since login. With no state, a login at tick 60000
      // seen at 125000 shows 65 seconds.
      row.cells[3] = state.empty() ? Elapsed(now, player->loginTick) : state;
      row.cells[4] = Elapsed(now, player->lastActivity);
    }
  }
}

// A new player's row and bell, or his kick when his address is banned.
// False when he is banned.
bool ShowNewPlayer(Player& player) {
  if (AddressBanned(player.ipv4Address)) {
    player.flags |= kPlayerBanned;
    PostKickPlayer(player.id);
    return false;
  }
  const bool dispatcher = player.kind == kPlayerKindDispatcher;
  const PlayerTableId table = dispatcher ? kDispatchersTable : kQueueTable;
  // isNew stays set until AdmitNow or Rejoin clears it, so a waiting player can come through here
  // again; the lookup leaves his existing row as it is.
  if (FindPlayerRow(table, player.id) == nullptr) PutPlayerRow(table, player, true);
  if (dispatcher) PlayersWindow().ShowDispatchersTable();
  Console().PlaySound(u"doorbell.wav");
  return true;
}

void AdmitNow(Player& player) {
  SendStartupData(player);
  if (player.kind != kPlayerKindDispatcher) {
    // Players who already help this one learn of the link now that he enters the game.
    for (Player* helper = activePlayers; helper != nullptr; helper = helper->next) {
      if (helper->helpedPlayer == &player) SendPlayerLink(helper, &player, true);
    }
    // Names the table outright, since inGame is still 0 here and TableFor would return the queue.
    MovePlayerRow(player, kPlayersTable);
  }
  player.inGame = 1;
  player.isNew = 0;
  player.flags &= ~kPlayerAdmit;
}

// A dispatcher gets the whole startup data again at once. A driver is given back the first train
// that names him, which sets mayRequestStartup and leaves the request for the data to him.
void Rejoin(Player& player) {
  if (player.kind == kPlayerKindDispatcher) {
    SendStartupData(player);
    player.inGame = 1;
    player.isNew = 0;
    player.flags &= ~kPlayerLeft;
  } else {
    for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
      if (train->driver == &player) {
        SendDriverGetsTrain(*train, player);
        break;
      }
    }
    if (player.helpedPlayer != nullptr) SendPlayerLink(&player, player.helpedPlayer, true);
  }
  player.flags &= ~kPlayerRejoined;
}

}  // namespace

void SendDriverGetsTrain(const MultTrain& train, Player& driver) {
  if (!ServerRole() || driver.socket == 0) return;
  SendTrainGot(train, driver.socket);
  driver.mayRequestStartup = 1;
}

void SendStartupData(Player& player) {
  if (!ServerRole() || player.socket == 0) return;
  const std::uint32_t socket = player.socket;
  const bool dispatcher = player.kind == kPlayerKindDispatcher;
  SendStartupBegin(socket);
  SendGameClock(socket);
  SendJunctionStates(socket);
  if (dispatcher) {
    // Bounded by both the count and the container's size, so a count larger than the container
    // cannot index past its end.
    for (std::uint32_t i = 0; i < signalUnitCount && i < signalUnits.size(); ++i) {
      SendSignalUnitState(&signalUnits[i], socket);
    }
    for (const TrainEvent* event = trainEvents.events; event != nullptr; event = event->next) SendEvent(*event, socket);
    SendPlayerFlag((player.flags & kPlayerTrainOpsAllowed) != 0 ? 1 : 0, socket);
  }
  SendSignalHeads(socket);
  WakeNetworkThread();
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    SendTrainStartup(*train, player, dispatcher);
  }
  WakeNetworkThread();
  if (dispatcher) {
    for (const MultRouteSetting* setting = routeSettings; setting != nullptr; setting = setting->next) {
      SendRouteSetting(*setting, socket, 0, false);
    }
  } else {
    for (const Player* other = activePlayers; other != nullptr; other = other->next) {
      if (other != &player && other->inGame != 0) SendPlayerState(*other, socket);
    }
    // The reported train may have been removed since, so its id must still be found before the
    // position is passed on.
    if ((player.flags & kPlayerPositionKnown) != 0 && FindTrainById(player.reportedTrainId, trainList) != nullptr) {
      SendPlayerState(player, socket);
    }
    SendAllWeatherAreas(socket);
  }
  if (!Console().SimulationRunning()) SendPauseState(true, socket);
  SendStartupEnd(socket);
  PostPlayerReady(socket);
}

void AdmitPlayer(Player& player) {
  // Both writes are needed: ProcessPlayerStates passes over a player whose changed is 0, whatever
  // his flags say.
  player.flags |= kPlayerAdmit;
  player.changed = 1;
}

void ProcessPlayerStates() {
  if (playerListInUse.load() != 0 || playerSemaphore == nullptr) return;
  playerSemaphore->Wait();
  RefreshDrivenTrains();
  for (Player* player = activePlayers; player != nullptr; player = player->next) {
    if (player->changed == 0) continue;
    // A banned player is dropped before his other flags are looked at, so a pending admission has
    // no effect on him.
    if (player->isNew != 0 && !ShowNewPlayer(*player)) {
      player->changed = 0;
      continue;
    }
    if ((player->flags & kPlayerAdmit) != 0) AdmitNow(*player);
    if ((player->flags & kPlayerRejoined) != 0) Rejoin(*player);
    // Runs after admission and rejoin because TableFor reads inGame, which those steps may just
    // have set to 1.
    if ((player->flags & kPlayerRefresh) != 0) {
      MovePlayerRow(*player, TableFor(*player));
      player->flags &= ~kPlayerRefresh;
    }
    player->changed = 0;
  }
  // Still under the semaphore, as it looks up players in the active list; it covers unchanged
  // players too, because their times move on.
  WriteTimeColumns();
  playerSemaphore->Release();
  PlayersWindow().RowsChanged();
}
