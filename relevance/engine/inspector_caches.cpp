// Cache registrations live apart from the registry: they belong to the process, not to an
// engine context, and may be walked while evaluations run on other threads.
#include "relevance/engine/inspector_caches.h"

#include <new>

#include "platform/threads/reentrant_mutex.h"
#include "relevance/datetime/date_time.h"
#include "relevance/engine/inspector_context.h"

namespace {

struct CacheList {
  ReentrantMutex mutex;
  ReferenceList list;
};

CacheList& Caches() {
  static CacheList caches;
  return caches;
}

}  // namespace

CacheRegistration* RegisterCache(void* block, std::size_t blockSize, CacheExpiryCallback expiry, void* userData) {
  if (!block || blockSize < CacheRegistrationMinimum || blockSize < sizeof(CacheRegistration)) {
    throw CacheRegistrationBlockTooSmall();
  }
  auto* registration = new (block) CacheRegistration{expiry, userData, {}};
  CacheList& caches = Caches();
  ReentrantMutexGuard guard(caches.mutex);
  caches.list.Attach(&registration->link);
  return registration;
}

void UnregisterCache(void* block) {
  auto* registration = static_cast<CacheRegistration*>(block);
  CacheList& caches = Caches();
  ReentrantMutexGuard guard(caches.mutex);
  if (registration->link.Owner()) caches.list.Detach(&registration->link);
}

void ExpireCachesAt(std::int64_t time) {
  CacheList& caches = Caches();
  ReentrantMutexGuard guard(caches.mutex);
  // The cursor moves on when a cache unregisters itself during the pass.
  for (ReferenceListCursor cursor(caches.list); !cursor.AtEnd(); cursor.Advance()) {
    ReferenceListLink* link = cursor.Current();
    if (!link) continue;
    auto* registration = RegistrationOf<CacheRegistration>(link);
    registration->expiry(&time, registration->userData);
  }
}

void ExpireInspectorCaches(InspectorContext* context, int flag) {
  InspectorContextScope scope(context);
  ExpireCachesAt(flag ? INT64_C(0x7FFFFFFFFFFFFFFF) : CurrentTimeValue());
}
