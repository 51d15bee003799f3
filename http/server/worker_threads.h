// The worker threads of an HTTPS server: request work a handler moves off the pump thread.
// The pump reaps finished ones on every pass and the server joins the rest at its end.
#pragma once

#include <cstddef>
#include <list>

#include "data/sharing/sharing_ptr.h"
#include "settings/joinable_thread.h"

class WorkerTask : public ThreadRunnable {
 public:
  virtual ~WorkerTask() = default;
};

struct WorkerRecord {
  ThreadHandle thread;
  // Keeps the task alive while its thread runs.
  SharingPtr<WorkerTask> task;
};

using WorkerList = std::list<WorkerRecord>;

// Starts the task on a thread with at least 512 KiB of stack; ThreadError adds nothing.
void AddWorker(WorkerList& workers, SharingPtr<WorkerTask> task);
// Joins and removes every finished worker; the others keep their order. Answers how many are
// left.
std::size_t ReapWorkers(WorkerList& workers);
// Joins every worker in order, then empties the list.
void JoinAllWorkers(WorkerList& workers);
// Empties the list without joining.
void ClearWorkers(WorkerList& workers);
