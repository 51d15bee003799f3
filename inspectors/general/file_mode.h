// The permission and special bits of a file's mode word, as the relevance types "mode" and
// "mode_mask" hold them. The filesystem-object inspectors answer their own per-permission
// properties with these same functions.
#pragma once

#include <array>
#include <cstdint>

// One three-bit read/write/execute group: read 4, write 2, execute 1.
struct PermissionBits {
  std::uint8_t bits = 0;

  static bool CanRead(PermissionBits mask) { return (mask.bits & 4) != 0; }
  static bool CanWrite(PermissionBits mask) { return (mask.bits & 2) != 0; }
  static bool CanExecute(PermissionBits mask) { return (mask.bits & 1) != 0; }
  static std::int64_t AsInteger(PermissionBits mask) { return mask.bits; }
  // "rwx" with '-' for each bit that is clear.
  static std::array<char, 3> Text(PermissionBits mask);
};

// The low twelve bits of a stat mode: set-user-id, set-group-id, sticky, then owner, group
// and other groups. Higher bits (the file type) are ignored.
struct FileMode {
  static constexpr std::uint32_t SetUid = 0x800;
  static constexpr std::uint32_t SetGid = 0x400;
  static constexpr std::uint32_t Sticky = 0x200;

  std::uint32_t mode = 0;

  static bool IsSetUid(FileMode m) { return (m.mode & SetUid) != 0; }
  static bool IsSetGid(FileMode m) { return (m.mode & SetGid) != 0; }
  static bool IsSticky(FileMode m) { return (m.mode & Sticky) != 0; }
  static PermissionBits UserBits(FileMode m) { return {static_cast<std::uint8_t>((m.mode >> 6) & 7)}; }
  static PermissionBits GroupBits(FileMode m) { return {static_cast<std::uint8_t>((m.mode >> 3) & 7)}; }
  static PermissionBits OtherBits(FileMode m) { return {static_cast<std::uint8_t>(m.mode & 7)}; }

  // Nine characters, owner, group, other: "rwsr-xr-x" for 04755, "rwxrwxrwt" for 01777; a
  // special bit without its execute bit shows as 'S' or 'T'. No file-type character.
  static std::array<char, 9> PermissionText(FileMode m);
  // Four octal digits: special bits, owner, group, other ("0755", "4755").
  static std::array<char, 4> OctalText(FileMode m);
};
