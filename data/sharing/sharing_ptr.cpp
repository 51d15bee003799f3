// The count-block operation of SharingPtr kept out of line.
#include "data/sharing/sharing_ptr.h"

void SharingPtrBase::FreeOwnerOf(CountBlock* block) noexcept {
  OwnerCount* owner = static_cast<OwnerCount*>(block);
  owner->free_(owner);
}
