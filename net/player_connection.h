// A player's connection on the server: his socket, the thread that owns it
// (an Asio io_context of its own, posted work in place of window messages)
// and his out-queue of framed packages, which the server thread fills and
// this thread writes. The connection's id is never reused; it is what the
// packages address in place of a socket value.
//
// The thread reads the player's messages as they become readable
// (ReceivePlayerMessage), writes the out-queue when asked (Flush) and sees the
// connection close. Another thread ends it cooperatively: Shutdown wakes any
// read in progress, Stop ends the thread and joins it.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/semaphore.h"

struct NetPackage;
struct Player;

// A fresh non-zero connection id, never handed out before while the program runs.
std::uint32_t NewConnectionId();

class PlayerConnection {
 public:
  // Takes over an accepted socket; owner is the record it was made for.
  PlayerConnection(std::uint32_t id, asio::ip::tcp::socket::native_handle_type descriptor, Player* owner);
  ~PlayerConnection();
  PlayerConnection(const PlayerConnection&) = delete;
  PlayerConnection& operator=(const PlayerConnection&) = delete;

  std::uint32_t Id() const { return id_; }
  // The record that holds the connection; it changes when a reconnecting
  // player's record takes the connection over. Read and changed under
  // playerSemaphore.
  Player* owner;

  // Starts the thread, which then waits for the socket to become readable.
  void Start();
  // Runs work on the connection's thread, after the work posted before it.
  void Post(std::function<void()> work);
  // Any thread: appends a framed package to the out-queue (under its
  // semaphore) and asks the thread to write it.
  void Append(NetPackage* package);
  // Any thread: shuts the socket down both ways (a read in progress wakes
  // and fails); the socket stays open until its thread closes it.
  void Shutdown();
  // Any thread but its own: ends the thread and joins it; then the socket is closed.
  void Stop();

  // ---- on the connection's own thread ----
  // The socket's descriptor, -1 once closed.
  int Descriptor() const { return descriptor_; }
  // Closes the socket; its packages are dropped from now on.
  void Close();
  // Writes the bytes before anything queued: a send that would block is
  // waited for up to 100 ms once more. False when not all went out.
  bool SendDirect(const std::vector<std::uint8_t>& bytes);
  // Writes the out-queue from its head; a package that the socket takes in
  // part is finished when it can take more.
  void Flush();
  // The reader of this connection has passed the login.
  bool loggedIn = false;
  // Reading stops for good (a dropped login); nothing more is read.
  void StopReading() { reading_ = false; }

 private:
  void WaitReadable();
  void OnReadable();
  void OnClosed();
  void WaitWritable();
  void FreeOutQueue();

  const std::uint32_t id_;
  asio::io_context context_;
  asio::ip::tcp::socket socket_;
  int descriptor_ = -1;
  // Guards the descriptor against a shutdown from another thread while its
  // own thread closes it (the number would be reused at once).
  std::mutex descriptorMutex_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  bool reading_ = true;

  NetPackage* outQueue_ = nullptr;  // guarded by outQueueSemaphore_
  platform::BinarySemaphore outQueueSemaphore_;
  bool sendWouldBlock_ = false;     // the last send would have blocked; cleared when writable
  std::uint32_t headSent_ = 0;      // bytes of the head package already written
};
