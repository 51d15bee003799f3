// Looking up the user name of an id with the reentrant password-database call.
#include "inspectors/general/user_value.h"

#include <pwd.h>

#include <cerrno>
#include <vector>

#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"

void DestroyUserValue(void* value) { static_cast<UserValue*>(value)->~UserValue(); }

std::string UserNameForUid(uid_t uid) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles from 1024 bytes while the entry does not fit. At 1 MiB the retries stop,
    // and ERANGE then ends in NoSuchObject like the other errors.
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_name == nullptr) throw NoSuchObject();
    // pw_name points into the local buffer, so the name is turned into a string of its own before
    // returning.
    return ConvertLocal8BitToUTF8(UText(found->pw_name)).AsUText().ToStdString();
  }
}
