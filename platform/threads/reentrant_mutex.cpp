#include "platform/threads/reentrant_mutex.h"

ReentrantMutex::ReentrantMutex() {
  if (int error = pthread_mutex_init(&inner_, nullptr)) throw UnixPlatform::MutexError(error);
  pthread_condattr_t attributes;
  if (int error = pthread_condattr_init(&attributes)) {
    pthread_mutex_destroy(&inner_);
    throw UnixPlatform::MutexError(error);
  }
  int error = pthread_cond_init(&condition_, &attributes);
  pthread_condattr_destroy(&attributes);
  if (error) {
    pthread_mutex_destroy(&inner_);
    throw UnixPlatform::MutexError(error);
  }
}

ReentrantMutex::~ReentrantMutex() {
  pthread_mutex_destroy(&inner_);
  pthread_cond_destroy(&condition_);
}

bool ReentrantMutex::AvailableToCaller() const {
  return depth_ == 0 || pthread_equal(owner_, pthread_self());
}

void ReentrantMutex::Take() {
  owner_ = pthread_self();
  ++depth_;
}

ReentrantMutex* ReentrantMutex::Lock() {
  if (int error = pthread_mutex_lock(&inner_)) throw UnixPlatform::MutexError(error);
  while (!AvailableToCaller()) {
    if (int error = pthread_cond_wait(&condition_, &inner_)) {
      pthread_mutex_unlock(&inner_);
      throw UnixPlatform::MutexError(error);
    }
  }
  Take();
  pthread_mutex_unlock(&inner_);
  return this;
}

ReentrantMutex* ReentrantMutex::TryLock() {
  if (int error = pthread_mutex_lock(&inner_)) throw UnixPlatform::MutexError(error);
  ReentrantMutex* result = nullptr;
  if (AvailableToCaller()) {
    Take();
    result = this;
  }
  pthread_mutex_unlock(&inner_);
  return result;
}

void ReentrantMutex::Unlock(ReentrantMutex* mutex) {
  if (!mutex) return;
  if (int error = pthread_mutex_lock(&mutex->inner_)) throw UnixPlatform::MutexError(error);
  if (--mutex->depth_ == 0) {
    if (int error = pthread_cond_signal(&mutex->condition_)) {
      pthread_mutex_unlock(&mutex->inner_);
      throw UnixPlatform::MutexError(error);
    }
  }
  pthread_mutex_unlock(&mutex->inner_);
}
