// The operator's player menu without Qt: which of its items a player gets,
// and its commands, whose dialogs and questions go through the players
// window's link and the console link. GUI thread. Every command runs under
// the player semaphore with the player list in use, and releases the
// semaphore while a modal dialog or question is open; a player who has gone
// meanwhile is left alone.
//
// Items and tags: 1 assign a train, 2 send a message, 3 kick, 4 ban,
// 5 admit, 6 make helper, 7 allow train operations (a check item).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "net/player_tables.h"

struct Player;

inline constexpr std::uint32_t kPlayerMenuAssign = 1;
inline constexpr std::uint32_t kPlayerMenuSendMessage = 2;
inline constexpr std::uint32_t kPlayerMenuKick = 3;
inline constexpr std::uint32_t kPlayerMenuBan = 4;
inline constexpr std::uint32_t kPlayerMenuAdmit = 5;
inline constexpr std::uint32_t kPlayerMenuAssignHelper = 6;
inline constexpr std::uint32_t kPlayerMenuAllowTrainOps = 7;

struct PlayerMenuItems {
  bool assign = false;          // mnPlAssign
  bool sendMessage = false;     // mnPlSendMsg
  bool kick = true;             // mnPlDelete
  bool ban = true;              // mnPlBan
  bool admit = false;           // mnPlAdmit
  bool assignHelper = false;    // mnPlAssignHelp
  bool allowTrainOps = false;   // mnPlAllowTrainOp
  bool trainOpsChecked = false;
};

// ShowPlayerMenu's choice for the player, who becomes the menu's player;
// nullopt when the player semaphore is not had within 500 ms (no menu).
std::optional<PlayerMenuItems> PlayerMenuFor(std::uint32_t playerId);
// The menu's player, for the command that follows.
std::uint32_t PlayerMenuPlayerId();

// The command of the item with this tag for the menu's player.
void PlayerMenuCommand(std::uint32_t tag);

// The train-assign dialog's trains for the menu's player: every PLAYER train
// on the track without a driver or driven by him, as "id:number" and, with a
// name, a space and the name in double quotes; his own chosen. The caller
// holds the semaphore.
PlayerDialogChoice FillTrainAssignList();
// The player selector for the player: "[НЕТ]" (id 0) first, then every other
// player of the list who is ready and connected, with " [n]" after his name
// when n players help him; the player's helped player chosen. ids are the
// items' player ids. The caller holds the semaphore.
PlayerDialogChoice FillPlayerSelector(const Player& player, const Player* list, std::vector<std::uint32_t>& ids);
