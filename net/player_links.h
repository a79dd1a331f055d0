// The players' links: the driver of a train, and a helper who assists a
// driver (one level deep: a helper has no helpers). Each change tells the
// players concerned. GUI thread, the caller holding playerSemaphore.
#pragma once

#include <cstdint>

struct Player;

// The player (id 0: nobody) becomes the driver of the train. Nothing when a
// player id is given that the active list does not hold, or the train is not
// there. The old driver's helpers lose control of it, the old driver hears
// that he loses it and the new one that he gets it; the new driver's helpers
// get control; a new driver whose position is unknown is placed at the
// train's tail end. The train's row is rewritten.
void AssignTrainToPlayer(std::uint32_t trainId, std::uint32_t playerId);

// The player becomes the helper of helped (none: no longer a helper). A
// helped player who helps somebody stops first, and so does everybody who
// helps the player. The old helped player hears that his helper is gone and
// the player loses control of his trains; the new one hears of his helper,
// the player gives up the trains he drives himself and gets control of the
// helped player's, and may then ask for the startup data.
void AssignPlayerHelper(Player* player, Player* helped);

// The record goes: his trains lose their driver (their rows become stale);
// while the server runs his helpers stop helping him and he stops helping.
void UnlinkPlayer(Player* player);

// Each active player's driven trains, from the trains list, for the
// permission gate.
void RefreshDrivenTrains();
