/*
 * Starts three workers that block until told to finish, then checks that reaping drops the one
 * that has ended and keeps the others in order, and that joining waits for those still running.
 */
#include "http/server/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs until released.
class HeldTask : public WorkerTask {
 public:
  void Run() override {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ran = true;
  }
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
};

void WaitFinished(const WorkerRecord& worker) {
  while (!worker.thread.IsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(WorkerThreads, ReapKeepsRunningWorkersInOrder) {
  WorkerList workers;
  EXPECT_EQ(ReapWorkers(workers), 0u);
  HeldTask* tasks[3];
  for (HeldTask*& task : tasks) {
    task = new HeldTask;
    AddWorker(workers, SharingPtr<WorkerTask>(task));
  }
  // Only the middle task is released, so dropping a worker from the wrong place would show in the
  // front and back checks below.
  tasks[1]->release = true;
  WaitFinished(*std::next(workers.begin()));
  EXPECT_EQ(ReapWorkers(workers), 2u);
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_EQ(workers.front().task.Get(), tasks[0]);
  EXPECT_EQ(workers.back().task.Get(), tasks[2]);
  // Joining waits for the ones still running.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tasks[0]->release = true;
    tasks[2]->release = true;
  });
  // This copy keeps the first task reachable, so ran can still be read once JoinAllWorkers has
  // emptied the list.
  WorkerRecord first = workers.front();
  JoinAllWorkers(workers);
  releaser.join();
  EXPECT_TRUE(workers.empty());
  EXPECT_TRUE(static_cast<HeldTask*>(first.task.Get())->ran.load());
}

}  // namespace
