// The player list and its lookups.
#include "net/players.h"

Player* activePlayers = nullptr;

std::u16string_view PlayerName(const Player& player) {
  std::size_t length = 0;
  while (length < player.name.size() && player.name[length] != u'\0') ++length;
  return {player.name.data(), length};
}

Player* FindPlayerById(std::uint32_t id, Player* list) {
  if (id == 0) return nullptr;
  for (Player* player = list; player != nullptr; player = player->next) {
    if (player->id == id) return player;
  }
  return nullptr;
}
