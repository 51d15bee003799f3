// The relevance types "mode" (a file's permission and special bits) and "mode_mask" (one
// read/write/execute group): their bit properties and their casts to text and integer.
#include "inspectors/general/file_mode.h"

#include "relevance/types/evaluator_adapters.h"

// A mask of 5 (4 + 1) gives "r-x". Each bit keeps its fixed position, which lets PermissionText
// replace the third character alone. The array holds no terminating NUL.
std::array<char, 3> PermissionBits::Text(PermissionBits mask) {
  return {CanRead(mask) ? 'r' : '-', CanWrite(mask) ? 'w' : '-', CanExecute(mask) ? 'x' : '-'};
}

std::array<char, 9> FileMode::PermissionText(FileMode m) {
  struct Group {
    PermissionBits bits;
    bool special;
    char withExecute;
    char withoutExecute;
  };
  // Each special bit is paired with the group whose execute position shows it: set-user-id with
  // owner, set-group-id with group, sticky with other.
  const Group groups[3] = {{UserBits(m), IsSetUid(m), 's', 'S'},
                           {GroupBits(m), IsSetGid(m), 's', 'S'},
                           {OtherBits(m), IsSticky(m), 't', 'T'}};
  std::array<char, 9> text{};
  for (int i = 0; i < 3; ++i) {
    const Group& g = groups[i];
    const std::array<char, 3> rwx = PermissionBits::Text(g.bits);
    text[3 * i] = rwx[0];
    text[3 * i + 1] = rwx[1];
    // A special bit takes over the execute position, so the letter's case has to tell whether
    // execute is set too. For 04755 the owner bits are 7 and the result is "rws"; for 04644 they
    // are 6 and it is "rwS".
    text[3 * i + 2] = !g.special ? rwx[2] : PermissionBits::CanExecute(g.bits) ? g.withExecute : g.withoutExecute;
  }
  return text;
}

std::array<char, 4> FileMode::OctalText(FileMode m) {
  std::array<char, 4> text{};
  // The shifts are 9, 6, 3 and 0, so 04755 gives '4', '7', '5', '5'. The mask with 7 keeps
  // file-type bits out of the first digit.
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>('0' + ((m.mode >> (9 - 3 * i)) & 7));
  return text;
}

namespace {

using namespace EvaluatorAdapters;

// Folds the whole word, high byte first, so the key bytes do not depend on the host's byte order:
// 04755 is 0x9ED and adds 00 00 09 ED. Bits above the low twelve count as well, although the
// properties ignore them.
void FoldMode(CacheKey& key, const void* value) {
  const std::uint32_t m = ValueOf<FileMode>(value).mode;
  const char bytes[4] = {static_cast<char>(m >> 24), static_cast<char>(m >> 16), static_cast<char>(m >> 8),
                         static_cast<char>(m)};
  key.AddBytes(UText(bytes, sizeof bytes));
}
// One byte holds the whole state of a mask.
void FoldMask(CacheKey& key, const void* value) {
  const char byte = static_cast<char>(ValueOf<PermissionBits>(value).bits);
  key.AddBytes(UText(&byte, 1));
}

// The length must be passed along, because these arrays have no NUL to end them.
template <std::size_t N>
std::string AsString(const std::array<char, N>& text) {
  return std::string(text.data(), N);
}
std::string ModeText(FileMode m) { return AsString(FileMode::PermissionText(m)); }
std::string ModeOctalText(FileMode m) { return AsString(FileMode::OctalText(m)); }
std::string MaskText(PermissionBits mask) { return AsString(PermissionBits::Text(mask)); }

struct FileModeFile {
  StaticRegistrations<2, 13> r;
  FileModeFile() {
    const char* mode = "mode";
    const char* mask = "mode_mask";
    // Neither type is given a destroy callback: both hold a plain integer and need no destructor.
    r.Type(mode, sizeof(FileMode), nullptr, FoldMode);
    r.Type(mask, sizeof(PermissionBits), nullptr, FoldMask);
    // The bit properties leave their results out of the evaluation cache.
    r.Property("setuid", "setuids", "", mode, "boolean", OfDirectObject<&FileMode::IsSetUid>, nullptr, nullptr);
    r.Property("setgid", "setgids", "", mode, "boolean", OfDirectObject<&FileMode::IsSetGid>, nullptr, nullptr);
    r.Property("sticky", "stickies", "", mode, "boolean", OfDirectObject<&FileMode::IsSticky>, nullptr, nullptr);
    r.Property("user mask", "user masks", "", mode, mask, OfDirectObject<&FileMode::UserBits>, nullptr, nullptr);
    r.Property("group mask", "group masks", "", mode, mask, OfDirectObject<&FileMode::GroupBits>, nullptr, nullptr);
    r.Property("other mask", "other masks", "", mode, mask, OfDirectObject<&FileMode::OtherBits>, nullptr, nullptr);
    r.Property("read", "reads", "", mask, "boolean", OfDirectObject<&PermissionBits::CanRead>, nullptr, nullptr);
    r.Property("write", "writes", "", mask, "boolean", OfDirectObject<&PermissionBits::CanWrite>, nullptr, nullptr);
    r.Property("execute", "executes", "", mask, "boolean", OfDirectObject<&PermissionBits::CanExecute>, nullptr,
               nullptr);
    r.Cast("string", mode, "string", Unary<&ModeText>);
    r.Cast("octal string", mode, "string", Unary<&ModeOctalText>);
    r.Cast("integer", mask, "integer", Unary<&PermissionBits::AsInteger>);
    r.Cast("string", mask, "string", Unary<&MaskText>);
  }
};

// Constructing this object during static initialisation is what registers the types; no other code
// here refers to it.
const FileModeFile fileModeFile;

}  // namespace
