// The agent's SIGCHLD reaper: every child that ends is collected, so none stays a zombie,
// and the status of a child registered with the child registry is kept for its own waiter.
// The registry takes a lock, which a signal handler must never wait for, so the handler only
// wakes the reaper's thread, and that thread collects.
#pragma once

#include <atomic>
#include <thread>

class ChildReaper {
 public:
  // Starts the thread and installs the SIGCHLD handler.
  ChildReaper();
  // Restores the default SIGCHLD disposition and joins the thread.
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

 private:
  void Run();

  int wakeDescriptor_ = -1;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};
