// The console's heartbeat, every 500 ms on the GUI thread: the server's tick
// advances the game clock and the world; a dispatcher client's tick only
// keeps its clock and display going, the server sends it the rest.
#pragma once

void ServerTick();
void DispatcherClientTick();
