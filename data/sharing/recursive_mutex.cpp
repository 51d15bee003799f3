// A pthread mutex of the recursive type. The result codes of the pthread calls are not
// checked: with a valid recursive mutex they cannot fail for the owning thread.
#include "data/sharing/recursive_mutex.h"

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&mutex_); }

void RecursiveMutex::Lock() { pthread_mutex_lock(&mutex_); }

bool RecursiveMutex::TryLock() { return pthread_mutex_trylock(&mutex_) == 0; }

void RecursiveMutex::Unlock() { pthread_mutex_unlock(&mutex_); }
