// The player menu's items and commands.
#include "net/player_menu.h"

#include <string>

#include "dispatch/trains.h"
#include "net/ban_list.h"
#include "net/game_server.h"
#include "net/player_links.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/startup_data.h"
#include "platform/numbers.h"
#include "platform/wide_format.h"
#include "route/msts/console_link.h"

namespace {

// Decides which menu items a player gets and carries out the one chosen. PlayerMenuFor stores the
// player's id in menuPlayerId, which PlayerMenuCommand and FillTrainAssignList read later, so it
// has to run first. Only the id is carried from menu to command, and each command finds the record
// again. A command that opens a dialog fills its list under the semaphore, releases it for the
// dialog, takes it again and looks the player up once more before acting.
constexpr std::uint32_t kMenuWaitMs = 500;
// Short, because the kick command reads no player data after its question.
constexpr std::uint32_t kRetakeAfterKickQuestionMs = 10;

// Stored even when the id matched no player; the command's own lookup then ends it early.
std::uint32_t menuPlayerId = 0;

// The semaphore as the commands hold it: released around their dialogs and
// taken again, possibly with a bounded wait that may fail (then released
// no more).
class MenuLock {
 public:
  // Without a semaphore held_ stays false, so Release has nothing to give back.
  MenuLock() : held_(playerSemaphore != nullptr && playerSemaphore->Wait()) { playerListInUse = 1; }
  // The in-use mark is cleared before the semaphore goes, while the list is still guarded.
  ~MenuLock() {
    playerListInUse = 0;
    Release();
  }
  // Clearing held_ makes a second call harmless, such as the destructor's after a command returned
  // with the lock already released.
  void Release() {
    if (held_) playerSemaphore->Release();
    held_ = false;
  }
  // Returns true at once when already held, so the semaphore is not waited for twice.
  bool Take(std::uint32_t timeoutMs = platform::kInfinite) {
    if (!held_ && playerSemaphore != nullptr) held_ = playerSemaphore->Wait(timeoutMs);
    return held_;
  }
  MenuLock(const MenuLock&) = delete;
  MenuLock& operator=(const MenuLock&) = delete;

 private:
  bool held_;
};

bool Confirmed(std::u16string_view question) {
  return Console().MessageBox(question, u"Confirmation", mb::kYesNo | mb::kIconQuestion) == mb::kIdYes;
}

// The number at the start of an assign item's text.
std::uint32_t LeadingTrainId(const std::u16string& text) {
  // "12:345" gives 12. Text without a colon is parsed whole, and anything unparsable, zero or
  // negative gives 0.
  std::int32_t id = 0;
  return platform::TryParseInt(text.substr(0, text.find(u':')), id) && id > 0 ? static_cast<std::uint32_t>(id) : 0;
}

}  // namespace

std::optional<PlayerMenuItems> PlayerMenuFor(std::uint32_t playerId) {
  // A wait that times out shows no menu: the list cannot be read unguarded.
  if (playerSemaphore == nullptr || !playerSemaphore->Wait(kMenuWaitMs)) return std::nullopt;
  playerListInUse = 1;
  PlayerMenuItems items;
  // For an id that is no longer listed the defaults stand: only kick and ban.
  if (const Player* player = FindPlayerById(playerId, activePlayers)) {
    if (player->kind == kPlayerKindDispatcher) {
      if (player->inGame != 0) {
        items.allowTrainOps = true;
        items.trainOpsChecked = (player->flags & kPlayerTrainOpsAllowed) != 0;
      } else {
        items.admit = true;
      }
    } else {
      // A driver in the game whose flags hold kPlayerLeft or kPlayerRejoined gets this item only
      // if he is also new.
      items.assign = player->isNew != 0 ||
                     (player->inGame != 0 && (player->flags & (kPlayerLeft | kPlayerRejoined)) == 0);
      items.sendMessage = player->ready != 0 && player->socket != 0;
      items.assignHelper = CountPlayerTrains(player) == 0;
    }
  }
  menuPlayerId = playerId;
  playerListInUse = 0;
  playerSemaphore->Release();
  return items;
}

std::uint32_t PlayerMenuPlayerId() { return menuPlayerId; }

PlayerDialogChoice FillTrainAssignList() {
  PlayerDialogChoice choice;
  const Player* player = FindPlayerById(menuPlayerId, activePlayers);
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    if (train->type != kTrainPlayer || (train->flags & kTrainOnTrack) == 0) continue;
    // When the player is gone, player is null and only trains without a driver remain.
    if (train->driver != nullptr && train->driver != player) continue;
    std::u16string item = platform::FormatWide(u"%u:%u", train->id, train->number);
    if (!train->name.empty()) item += u" \"" + train->name + u"\"";
    // The size before the push is the index this item is about to get.
    if (player != nullptr && train->driver == player) choice.chosen = static_cast<std::int32_t>(choice.items.size());
    choice.items.push_back(std::move(item));
  }
  return choice;
}

PlayerDialogChoice FillPlayerSelector(const Player& player, const Player* list, std::vector<std::uint32_t>& ids) {
  PlayerDialogChoice choice;
  choice.items.push_back(u"[НЕТ]");
  // Drops what the caller had in ids and pairs id 0 with the first item; from here both lists grow
  // together, so an index chosen in one is valid in the other.
  ids.assign(1, 0);
  choice.chosen = 0;
  for (const Player* other = list; other != nullptr; other = other->next) {
    if (other == &player || other->ready == 0 || other->socket == 0) continue;
    std::u16string item(PlayerName(*other));
    const std::uint32_t helpers = CountPlayerHelpers(other, list);
    if (helpers > 0) item += platform::FormatWide(u" [%u]", helpers);
    if (player.helpedPlayer == other) choice.chosen = static_cast<std::int32_t>(choice.items.size());
    choice.items.push_back(std::move(item));
    ids.push_back(other->id);
  }
  return choice;
}

void PlayerMenuCommand(std::uint32_t tag) {
  MenuLock lock;
  const std::uint32_t id = menuPlayerId;
  Player* player = FindPlayerById(id, activePlayers);
  if (player == nullptr) return;
  switch (tag) {
    case kPlayerMenuAssign: {
      const PlayerDialogChoice trains = FillTrainAssignList();
      // The list is a copy, so it stays usable while other threads change the trains.
      lock.Release();
      const std::int32_t chosen = PlayersWindow().ChooseTrain(trains);
      lock.Take();
      if (chosen < 0 || chosen >= static_cast<std::int32_t>(trains.items.size())) return;
      // The earlier player pointer may be stale after the dialog, so only the id is used.
      if (FindPlayerById(id, activePlayers) != nullptr) {
        AssignTrainToPlayer(LeadingTrainId(trains.items[static_cast<std::size_t>(chosen)]), id);
      }
      return;
    }
    case kPlayerMenuSendMessage:
      PlayersWindow().ShowSendMessage(id, std::u16string(PlayerName(*player)));
      return;
    case kPlayerMenuKick:
      // Somebody not yet in the game is removed without a question.
      if (player->inGame == 0) {
        PostKickPlayer(id);
        return;
      }
      lock.Release();
      if (Confirmed(u"Удалить игрока?")) PostKickPlayer(id);
      lock.Take(kRetakeAfterKickQuestionMs);
      return;
    case kPlayerMenuBan: {
      lock.Release();
      if (!Confirmed(u"Забанить игрока?")) return;
      lock.Take();
      // The address must come from a fresh lookup, since the record may have gone during the
      // question.
      const Player* banned = FindPlayerById(id, activePlayers);
      if (banned == nullptr) return;
      BanAddress(banned->ipv4Address);
      PlayersWindow().SetBanButtonEnabled(true);
      PostKickPlayer(id);
      return;
    }
    case kPlayerMenuAdmit:
      AdmitPlayer(*player);
      return;
    case kPlayerMenuAssignHelper: {
      std::vector<std::uint32_t> ids;
      const PlayerDialogChoice players = FillPlayerSelector(*player, activePlayers, ids);
      lock.Release();
      const std::int32_t chosen = PlayersWindow().ChoosePlayer(players);
      lock.Take();
      if (chosen < 0 || chosen >= static_cast<std::int32_t>(ids.size())) return;
      if (Player* helper = FindPlayerById(id, activePlayers)) {
        // The chosen player may also have left meanwhile, so he is looked up again by id.
        AssignPlayerHelper(helper, FindPlayerById(ids[static_cast<std::size_t>(chosen)], activePlayers));
      }
      return;
    }
    case kPlayerMenuAllowTrainOps:
      // The flag is flipped first, so the value sent below is the new one: 1 when now allowed.
      // Without a connection only the record changes.
      player->flags ^= kPlayerTrainOpsAllowed;
      if (player->socket != 0) {
        SendPlayerFlag((player->flags & kPlayerTrainOpsAllowed) != 0 ? 1 : 0, player->socket);
      }
      return;
    default:
      return;
  }
}
