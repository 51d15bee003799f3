// ZoneAPI: the run-time binding to the zone functions of the C library, found in the running
// program itself, wrapped in operations that raise the relevance engine's failures: a zone the
// kernel does not know is NoSuchObject, any other failure an inspector error with a fixed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/zones/unix_dynamic_lib.h"
#include "relevance/engine/inspector_defined_error.h"

struct ZoneAPIAccessFailure : InspectorDefinedError {
  UText GetMessage() const override { return GetErrorText(); }
};
struct ZoneAPIOpenError : ZoneAPIAccessFailure {
  UText GetErrorText() const override { return "Can not open Solaris zone library"; }
};
struct ZoneAPISymError : ZoneAPIAccessFailure {
  UText GetErrorText() const override { return "Symbol(s) missing from Solaris zone library"; }
};
struct ZoneListGetFailure : ZoneAPIAccessFailure {
  UText GetErrorText() const override { return "Can not get Solaris zone list"; }
};
struct ZoneGetattrError : ZoneAPIAccessFailure {
  UText GetErrorText() const override { return "Can not get Solaris zone attribute"; }
};
struct CanNotInterpretZoneStatus : ZoneAPIAccessFailure {
  UText GetErrorText() const override { return "Can not interpret Solaris zone status value"; }
};

using ZoneId = std::int32_t;

// The zone attributes that the system reads, with the size of their value.
enum class ZoneAttribute : std::int32_t {
  Name = 2,             // text
  Status = 3,           // 32-bit
  InitProcessId = 7,    // 32-bit
  BootArguments = 10,   // text
  Brand = 11,           // text
  PhysicalCap = 12,     // unsigned 64-bit
  SchedulingClass = 13, // text
  Flags = 14,           // read as 16 bits
};

// Zone states in the ten-state numbering, whatever numbering the kernel uses.
enum class ZoneState : std::int32_t {
  Uninitialized = 0,
  Initialized = 1,
  Ready = 2,
  Booting = 3,
  Running = 4,
  ShuttingDown = 5,
  Empty = 6,
  Down = 7,
  Dying = 8,
  Dead = 9,
};

class ZoneAPI : public UNIXDynamicLib {
 public:
  // Positions in the symbol table.
  enum Symbol : std::int32_t {
    kGetZoneId = 0,  // resolved so that a library without it fails to load, never called
    kGetZoneIdByName = 1,
    kGetZoneNameById = 2,
    kZoneList = 3,
    kZoneGetattr = 4,
  };
  using GetZoneIdByNameFunction = ZoneId (*)(const char* name);
  using GetZoneNameByIdFunction = long (*)(ZoneId id, char* buffer, std::size_t size);
  using ZoneListFunction = int (*)(ZoneId* ids, unsigned* count);
  using ZoneGetattrFunction = long (*)(ZoneId id, int attribute, void* buffer, std::size_t size);

  // The process-wide binding, loaded; ZoneAPIOpenError or ZoneAPISymError otherwise.
  static ZoneAPI& Instance();

  // The attribute's value into `buffer`: NoSuchObject for an unknown zone, ZoneGetattrError.
  void GetAttribute(ZoneId id, ZoneAttribute attribute, void* buffer, std::size_t size) const;
  // A text attribute whole, however long.
  std::string StringAttribute(ZoneId id, ZoneAttribute attribute) const;
  // The boot arguments cut into words at runs of white space.
  std::vector<std::string> BootArguments(ZoneId id) const;
  std::string ZoneName(ZoneId id) const;
  // The zone's id; negative when the kernel does not know the name.
  ZoneId ZoneIdByName(const char* name) const;
  // The ten-state code of the zone's status; CanNotInterpretZoneStatus for a value outside
  // the kernel's numbering, which the global zone's status decides once per process.
  ZoneState ZoneStatus(ZoneId id) const;
  bool ZoneExists(ZoneId id) const;
  std::vector<ZoneId> ZoneIds() const;
  void ListZoneIds(std::vector<ZoneId>& ids) const;
  std::uint32_t ZoneCount() const;

  // Tests only: forgets the kernel's numbering so that the next status read decides it again.
  static void ResetStatusNumberingForTesting();

 protected:
  int OpenFlags() const override;
  void AddLibraryPaths(std::vector<std::string>& paths) const override;
  void AddSymbols() override;

 private:
  std::int32_t RawStatus(ZoneId id) const;
};
