#include "http/server/worker_threads.h"

void AddWorker(WorkerList& workers, SharingPtr<WorkerTask> task) {
  ThreadHandle thread = StartThreadWithMinimumStack(*task.Get());
  workers.push_back(WorkerRecord{std::move(thread), std::move(task)});
}

std::size_t ReapWorkers(WorkerList& workers) {
  workers.remove_if([](WorkerRecord& worker) { return worker.thread.JoinIfFinished(); });
  return workers.size();
}

void JoinAllWorkers(WorkerList& workers) {
  while (!workers.empty()) {
    workers.front().thread.Join();
    workers.pop_front();
  }
}

void ClearWorkers(WorkerList& workers) { workers.clear(); }
