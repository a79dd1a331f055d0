// Admission on the GUI thread: the startup data that an admitted player
// receives, the whole situation of the session addressed to him alone, and
// ProcessPlayerStates, the console tick's work on the players (admission,
// rejoins, bans, the players window's rows and times).
//
// Order of the startup data:
//   startup begin (0x4600 header); game clock; junction states;
//   a dispatcher: every signal unit's state, every train event, his train
//     operations flag;
//   signal heads;
//   per train: description with freight animations, position; a
//     dispatcher: its texts when it has any; on the track: placed, and the
//     brakes of a STATIC or LOOSE train (to all); cargo; a driver: that he
//     drives it, or that he may control it for the driver he helps; a
//     dispatcher: its path state when it has a path;
//   a driver: the other players in the game, his own position, the weather
//     areas; a dispatcher: the route settings;
//   pause when paused; startup end; then he becomes ready.
#pragma once

#include <cstdint>

struct MultTrain;
struct Player;

// Queues the startup data for the player (the caller holds the player
// semaphore); nothing unless the server runs and he has a connection.
void SendStartupData(Player& player);

// 0x4601 "gets 1" for the train to him, as if newly assigned: he may then ask
// for the startup data.
void SendDriverGetsTrain(const MultTrain& train, Player& driver);

// Every console tick while the server runs, also when paused; skipped while
// the player list is in use, else under the player semaphore.
void ProcessPlayerStates();

// The operator's admission of a player (the player menu's command, or every
// player at once in a headless server): the startup data follows at the next
// ProcessPlayerStates. The caller holds the player semaphore.
void AdmitPlayer(Player& player);
