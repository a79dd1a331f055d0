// The links of players to trains and to each other.
#include "net/player_links.h"

#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/train_messages.h"
#include "route/msts/console_link.h"

namespace {

// Control of every train that driver drives, granted or taken, to the helper.
void SendControlOfTrains(const Player* driver, const Player& helper, bool granted) {
  // An undriven train has a null driver, so a null here would otherwise match all of those trains.
  if (driver == nullptr) return;
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    if (train->driver == driver) SendTrainControl(*train, helper.socket, granted);
  }
}

}  // namespace

void AssignTrainToPlayer(std::uint32_t trainId, std::uint32_t playerId) {
  Player* player = nullptr;
  if (playerId != 0) {
    player = FindPlayerById(playerId, activePlayers);
    // An unknown id leaves the train as it is; only id 0 takes the driver away.
    if (player == nullptr) return;
  }
  MultTrain* train = FindTrainById(trainId, trainList);
  if (train == nullptr) return;
  if (train->driver != nullptr) {
    for (Player* helper = activePlayers; helper != nullptr; helper = helper->next) {
      if (helper->helpedPlayer == train->driver) SendTrainControl(*train, helper->socket, false);
    }
  }
  // Sent before the assignment below, while the train still names its old driver and the argument
  // gives the new one.
  SendTrainDriverChange(*train, player);
  train->driver = player;
  if (player != nullptr) {
    for (Player* helper = activePlayers; helper != nullptr; helper = helper->next) {
      if (helper->helpedPlayer == player) SendTrainControl(*train, helper->socket, true);
    }
    if ((player->flags & kPlayerPositionKnown) == 0) player->firstPosition = train->tail.position;
  }
  Console().WriteTrainRow(*train);
  RefreshDrivenTrains();
}

void AssignPlayerHelper(Player* player, Player* helped) {
  if (player == nullptr) return;
  Player* old = player->helpedPlayer;
  // Set before the recursive calls. Those pass no helped player, so they skip the block below and
  // the recursion ends after one level. If A helps B and B is now to help A, A's link to B is
  // dissolved here first.
  player->helpedPlayer = helped;
  if (helped != nullptr) {
    if (helped->helpedPlayer != nullptr) AssignPlayerHelper(helped, nullptr);
    for (Player* other = activePlayers; other != nullptr; other = other->next) {
      if (other->helpedPlayer == player) AssignPlayerHelper(other, nullptr);
    }
  }
  if (old != nullptr) {
    SendPlayerLink(player, old, false);
    SendControlOfTrains(old, *player, false);
  }
  if (helped != nullptr) {
    SendPlayerLink(player, helped, true);
    for (MultTrain* train = trainList; train != nullptr; train = train->next) {
      // This changes the train's driver but not the list's links, so the walk can go on. It comes
      // before the grant below, so that the helper has given up his own trains when he gets the
      // others.
      if (train->driver == player) AssignTrainToPlayer(train->id, 0);
    }
    SendControlOfTrains(helped, *player, true);
    player->mayRequestStartup = 1;
  }
}

void UnlinkPlayer(Player* player) {
  if (player == nullptr) return;
  if (serverOn.load() != 0) {
    for (Player* other = activePlayers; other != nullptr; other = other->next) {
      if (other != player && other->helpedPlayer == player) AssignPlayerHelper(other, nullptr);
    }
    if (player->helpedPlayer != nullptr) AssignPlayerHelper(player, nullptr);
  }
  // Done whether or not the server runs: no train may keep a pointer to a record that goes. The
  // driver is cleared directly, without messages, and the flag marks the row for rewriting.
  for (MultTrain* train = trainList; train != nullptr; train = train->next) {
    if (train->driver != player) continue;
    train->driver = nullptr;
    train->flags |= kTrainRowStale;
  }
  // A record that goes is nobody's helped player any more, in any role.
  for (Player* other = activePlayers; other != nullptr; other = other->next) {
    if (other->helpedPlayer == player) other->helpedPlayer = nullptr;
  }
  player->helpedPlayer = nullptr;
  player->drivenTrains.clear();
  RefreshDrivenTrains();
}

void RefreshDrivenTrains() {
  // All lists are emptied before any is filled, so a train that changed hands stays in one list.
  // The ids follow the order of trainList, and the junction handling takes the first as the
  // player's train.
  for (Player* player = activePlayers; player != nullptr; player = player->next) player->drivenTrains.clear();
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    if (train->driver != nullptr) train->driver->drivenTrains.push_back(train->id);
  }
}
