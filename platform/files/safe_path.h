// The way to what a link in a stored thing's place names, walked a name at a time as a careful
// daemon walks its configuration's path: the link and every link after it, every folder passed
// and the thing at the end must belong to root or the agent's user and be writable by no one
// else, or another user could point the way at a file of the agent's choosing. The folders are
// held open as they are walked, so what is then opened, made or renamed there goes through the
// checked folder's descriptor and never through the path again.
#pragma once

#include "platform/files/lower_level.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files/file_location.h"

namespace SafePath {

// A folder held open by its descriptor for the names opened in it.
class HeldFolder {
 public:
  explicit HeldFolder(int descriptor) : descriptor_(descriptor) {}
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

// What makes a step of the way one the agent may not trust.
enum class Fault {
  None,
  FolderOfAnotherUser,
  FolderOthersMayWrite,  // group or other write bit, a sticky folder such as /tmp included
  LinkOfAnotherUser,
  ThingOfAnotherUser,
  ThingOthersMayWrite,
  OtherKind,     // the thing at the end is not of the row's kind
  NothingThere,  // the way names nothing, or passes through what is no folder
  TooManyLinks,
  CannotLook,  // a step could not be looked at or opened (`error`)
};

struct Step {
  Fault fault = Fault::None;
  std::string where;  // the step's path as walked
  mode_t mode = 0;
  uid_t owner = 0;
  int error = 0;
};

enum class Want { File, Folder };

// Where a location leads. Its folder is opened as named (the agent's own folder, whose ancestors
// are the installation's); when the last name is a link, the way on is walked as the class
// comment says, and `unsafe` names the first step that cannot be trusted.
struct Way {
  std::shared_ptr<const HeldFolder> origin;  // the location's own folder; null when it cannot be opened
  std::string originPath;
  std::shared_ptr<const HeldFolder> folder;  // the thing's folder; null when not reached
  std::string folderPath;                    // its path as walked
  std::string name;                          // the thing's name in it
  bool link = false;                         // a link stands at the location's last name
  bool followed = false;                     // and its way was walked to a thing it may take
  bool present = false;                      // something is at `name`
  struct stat64 status {};                   // of what is at `name`, never followed
  Step unsafe;                               // the step a link's way stopped at
  int error = 0;                             // the location's folder could not be opened or looked in

  bool Followed() const { return followed; }
  std::string RealPath() const { return folderPath == "/" ? "/" + name : folderPath + "/" + name; }
};

// Walks to `location`. A link is followed only along a safe way, to a thing of `kind` of root or
// the agent's user that no one else may write; a way that is not safe is walked no further.
Way Walk(const FileLocation& location, Want kind);
// The location's folder and what stands at its last name, a link included, never walked.
Way Look(const FileLocation& location);

// The names of a path between its slashes, empty ones left out.
std::vector<std::string> NamesOf(const std::string& path);

// Whether `owner` is root or the agent's user.
bool IsTrustedOwner(uid_t owner);
// Whether no one but the owner may write (no group or other write bit).
bool IsWrittenByOwnerAlone(mode_t mode);
// The fault of a thing at the end of a way (or standing in the row's place itself), given its
// status: another kind, another user's, or one others may write; None when it may be taken.
Step CheckThing(const std::string& where, const struct stat64& status, Want kind);

// "<where> is a folder others may write (mode 1777, owner 0)", and so on for each fault.
std::string Describe(const Step& step);
// The same without the path: "may be written by others (mode 0666, owner 0)".
std::string Phrase(const Step& step);

}  // namespace SafePath
