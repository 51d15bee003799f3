// The calling shapes of the service configuration library, as the binding looks them up and
// as the stand-in library defines them: the library's object kinds (opaque, only ever handed
// back to it), its codes, and one table row per function, in symbol-table order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// The connection to the repository, and the parent of everything else: each other create row takes
// a handle. The order is HandleCreate, HandleBind, the reads, HandleUnbind, HandleDestroy. These
// kinds are declared without a body, so callers can hold pointers but cannot copy or size an
// object, and mixing up two kinds does not compile.
struct ScfHandle;
// The top of the tree, filled by HandleGetScope. Services are reached from it by name with
// ScopeGetService or in turn with IterScopeServices.
struct ScfScope;
// Holds instances and property groups of its own, so a setting may sit here or on one of its
// instances.
struct ScfService;
// Can hang from a service, an instance or a snaplevel, hence three parent getters (76 to 78). Only
// the one that fits the actual parent can succeed.
struct ScfPropertyGroup;
// One instance of a service. The composed rows (30, 31 and 68) look at its property groups
// together with those it takes from its service, while the plain rows (28, 29 and 67) see only its
// own.
struct ScfInstance;
// A saved state of an instance's configuration. The composed rows take one as their view; a null
// snapshot there means the current configuration.
struct ScfSnapshot;
// One layer of a snapshot. SnapshotGetBaseSnaplevel gives the first and SnaplevelGetNextSnaplevel
// each one after it, so a full search has to follow the chain.
struct ScfSnaplevel;
// A named property in a group, which may hold no value, one or several. PropertyGetValue suits a
// single value; IterPropertyValues followed by IterNextValue reads them all.
struct ScfProperty;
// A container for one value, filled by IterNextValue or PropertyGetValue. The same object can be
// filled again, so copy out what is needed before the next step of a loop.
struct ScfValue;
// One iterator kind serves every walk. An Iter row such as IterInstancePGs starts it, and the
// IterNext row for the same kind of item must then step it, here IterNextPG. A step returns 1 with
// an item, 0 at the end and -1 on failure, so a loop testing only for non-zero would take a
// failure for an item.
struct ScfIter;

using ScfVersion = unsigned long;
using ScfType = std::int32_t;       // a value-type code
using ScfErrorCode = std::int32_t;  // the library's error code

namespace ScfCode {
// The interface version handed to HandleCreate, which the library checks before it makes a handle.
inline constexpr ScfVersion kVersion = 1;

// The codes run upward from 1000, so zero is not the "no error" value here. Calls report failure
// by their return value (-1 or null); Error then gives the reason and must be read before another
// library call replaces it. StrError turns the code into text.
inline constexpr ScfErrorCode kNone = 1000;
// HandleCreate does not connect. A repository read before HandleBind, or after HandleUnbind, fails
// with this code.
inline constexpr ScfErrorCode kNotBound = 1001;
// An object fresh from a create row is empty until some call fills it as its out argument. Passing
// it as input earlier, such as a new ScfProperty to PropertyGetName, gives this code.
inline constexpr ScfErrorCode kNotSet = 1002;
// Often an ordinary answer and not a breakdown: a lookup by name, such as PGGetProperty for an
// absent property, returns -1 just as a real failure does. Only this code tells the two apart.
inline constexpr ScfErrorCode kNotFound = 1003;
// Given when a typed getter does not fit the value, such as ValueGetCount on an integer.
// PropertyIsType and ValueIsType also say "no" this way: they return 0 for a match and -1
// otherwise, so their result must not be read as a boolean.
inline constexpr ScfErrorCode kTypeMismatch = 1004;
// Binding a handle that is already bound gives this code.
inline constexpr ScfErrorCode kInUse = 1005;
// The repository went away after a successful bind. The handle has to be unbound and bound again
// before it can read.
inline constexpr ScfErrorCode kConnectionBroken = 1006;
// Malformed input, such as text HandleDecodeFMRI cannot parse or a code Limit does not know.
// Repeating the same call cannot help.
inline constexpr ScfErrorCode kInvalidArgument = 1007;
// The usual reason for a null from a create row, which has no other way to signal failure than the
// pointer.
inline constexpr ScfErrorCode kNoMemory = 1008;
// PropertyGetValue gives this when the property holds more than one value; such a property needs
// the value iterator instead.
inline constexpr ScfErrorCode kConstraintViolated = 1009;
inline constexpr ScfErrorCode kNotSupported = 1010;

// Arguments of scf_limit.
inline constexpr std::int32_t kMaxNameLength = -2000;
// Limit takes an unsigned 32-bit code, so these negative numbers wrap on the way in: -2001 arrives
// as 4294965295. The length it returns leaves out the terminating zero, so a buffer needs one byte
// more.
inline constexpr std::int32_t kMaxValueLength = -2001;
// Bounds the text PGGetType writes, which is a limit separate from that for names.
inline constexpr std::int32_t kMaxPGTypeLength = -2002;
// Sizes the buffer for the ToFMRI rows (82 to 86) and for MyName. Limit returns -1 on failure, so
// check it before adding the byte for the terminator.
inline constexpr std::int32_t kMaxFMRILength = -2003;

// ValueType returns its code directly and has no separate status, so this value is how it reports
// failure, for instance on a value that was not filled.
inline constexpr ScfType kTypeInvalid = 0;
// ValueGetBoolean writes a single byte. The variable behind the pointer must be a std::uint8_t; in
// a wider one the remaining bytes would keep their old contents.
inline constexpr ScfType kTypeBoolean = 1;
// Unsigned 64-bit, read with ValueGetCount. Keep it apart from kTypeInteger: the bits of -1 would
// read here as 18446744073709551615.
inline constexpr ScfType kTypeCount = 2;
// Signed 64-bit, read with ValueGetInteger.
inline constexpr ScfType kTypeInteger = 3;
// Needs two outputs: 64-bit seconds and 32-bit nanoseconds. One and a half seconds comes back as 1
// and 500000000.
inline constexpr ScfType kTypeTime = 4;
// Plain 8-bit text with no promise of an encoding. The text types from 100 upward are refinements
// of it.
inline constexpr ScfType kTypeAString = 5;
// Raw bytes that may contain zeros, so the length is what ValueGetOpaque returns and not what a
// string function would find.
inline constexpr ScfType kTypeOpaque = 6;
// Text in UTF-8, with a getter of its own, ValueGetUString. Codes from here on are subtypes:
// ValueType reports the subtype, while ValueBaseType reports the type beneath it.
inline constexpr ScfType kTypeUString = 100;
// No getter row is named for this type or those after it; ValueGetAsString gives their text
// whatever the subtype.
inline constexpr ScfType kTypeURI = 200;
// Text naming an object in the repository, in the form the ToFMRI rows write and HandleDecodeFMRI
// takes apart.
inline constexpr ScfType kTypeFMRI = 201;
// The general type over the three below. Comparing a code with 300 misses a value typed 301, 302
// or 303, whereas ValueIsType takes the relation between types into account.
inline constexpr ScfType kTypeHost = 300;
// A host given by name, as opposed to the two address forms.
inline constexpr ScfType kTypeHostname = 301;
// An IPv4 address held as text, not as a 32-bit number, so it has to be parsed before any
// arithmetic.
inline constexpr ScfType kTypeNetAddrV4 = 302;
// The IPv6 counterpart, also text. One address can be spelled in several ways, so equal addresses
// need not compare equal as strings.
inline constexpr ScfType kTypeNetAddrV6 = 303;
}  // namespace ScfCode

// X(position, Name, symbol, result, (parameters)): every function of the library the system
// looks up. Name gives the binding's k<Name> position and <Name>Function pointer type.
#define TVK_SCF_FUNCTIONS(X)                                                                              \
  X(0, HandleCreate, scf_handle_create, ScfHandle*, (ScfVersion version))                                 \
  X(1, ScopeCreate, scf_scope_create, ScfScope*, (ScfHandle * handle))                                    \
  X(2, ServiceCreate, scf_service_create, ScfService*, (ScfHandle * handle))                              \
  X(3, PGCreate, scf_pg_create, ScfPropertyGroup*, (ScfHandle * handle))                                  \
  X(4, InstanceCreate, scf_instance_create, ScfInstance*, (ScfHandle * handle))                           \
  X(5, SnapshotCreate, scf_snapshot_create, ScfSnapshot*, (ScfHandle * handle))                           \
  X(6, SnaplevelCreate, scf_snaplevel_create, ScfSnaplevel*, (ScfHandle * handle))                        \
  X(7, PropertyCreate, scf_property_create, ScfProperty*, (ScfHandle * handle))                           \
  X(8, ValueCreate, scf_value_create, ScfValue*, (ScfHandle * handle))                                    \
  X(9, HandleDestroy, scf_handle_destroy, void, (ScfHandle * handle))                                     \
  X(10, ScopeDestroy, scf_scope_destroy, void, (ScfScope * scope))                                        \
  X(11, ServiceDestroy, scf_service_destroy, void, (ScfService * service))                                \
  X(12, PGDestroy, scf_pg_destroy, void, (ScfPropertyGroup * group))                                      \
  X(13, InstanceDestroy, scf_instance_destroy, void, (ScfInstance * instance))                            \
  X(14, SnapshotDestroy, scf_snapshot_destroy, void, (ScfSnapshot * snapshot))                            \
  X(15, SnaplevelDestroy, scf_snaplevel_destroy, void, (ScfSnaplevel * level))                            \
  X(16, PropertyDestroy, scf_property_destroy, void, (ScfProperty * property))                            \
  X(17, ValueDestroy, scf_value_destroy, void, (ScfValue * value))                                        \
  X(18, HandleBind, scf_handle_bind, int, (ScfHandle * handle))                                           \
  X(19, HandleUnbind, scf_handle_unbind, int, (ScfHandle * handle))                                       \
  X(20, HandleGetScope, scf_handle_get_scope, int, (ScfHandle * handle, const char* name, ScfScope* out)) \
  X(21, IterCreate, scf_iter_create, ScfIter*, (ScfHandle * handle))                                      \
  X(22, IterDestroy, scf_iter_destroy, void, (ScfIter * iter))                                            \
  X(23, IterReset, scf_iter_reset, void, (ScfIter * iter))                                                \
  X(24, IterScopeServices, scf_iter_scope_services, int, (ScfIter * iter, const ScfScope* scope))         \
  X(25, IterServicePGs, scf_iter_service_pgs, int, (ScfIter * iter, const ScfService* service))           \
  X(26, IterServicePGsTyped, scf_iter_service_pgs_typed, int,                                             \
    (ScfIter * iter, const ScfService* service, const char* type))                                        \
  X(27, IterServiceInstances, scf_iter_service_instances, int, (ScfIter * iter, const ScfService* service)) \
  X(28, IterInstancePGs, scf_iter_instance_pgs, int, (ScfIter * iter, const ScfInstance* instance))       \
  X(29, IterInstancePGsTyped, scf_iter_instance_pgs_typed, int,                                           \
    (ScfIter * iter, const ScfInstance* instance, const char* type))                                      \
  X(30, IterInstancePGsComposed, scf_iter_instance_pgs_composed, int,                                     \
    (ScfIter * iter, const ScfInstance* instance, const ScfSnapshot* snapshot))                           \
  X(31, IterInstancePGsTypedComposed, scf_iter_instance_pgs_typed_composed, int,                          \
    (ScfIter * iter, const ScfInstance* instance, const ScfSnapshot* snapshot, const char* type))         \
  X(32, IterInstanceSnapshots, scf_iter_instance_snapshots, int, (ScfIter * iter, const ScfInstance* instance)) \
  X(33, IterSnaplevelPGs, scf_iter_snaplevel_pgs, int, (ScfIter * iter, const ScfSnaplevel* level))       \
  X(34, IterSnaplevelPGsTyped, scf_iter_snaplevel_pgs_typed, int,                                         \
    (ScfIter * iter, const ScfSnaplevel* level, const char* type))                                        \
  X(35, IterPGProperties, scf_iter_pg_properties, int, (ScfIter * iter, const ScfPropertyGroup* group))   \
  X(36, IterPropertyValues, scf_iter_property_values, int, (ScfIter * iter, const ScfProperty* property)) \
  X(37, IterNextService, scf_iter_next_service, int, (ScfIter * iter, ScfService * out))                  \
  X(38, IterNextPG, scf_iter_next_pg, int, (ScfIter * iter, ScfPropertyGroup * out))                      \
  X(39, IterNextInstance, scf_iter_next_instance, int, (ScfIter * iter, ScfInstance * out))               \
  X(40, IterNextSnapshot, scf_iter_next_snapshot, int, (ScfIter * iter, ScfSnapshot * out))               \
  X(41, IterNextProperty, scf_iter_next_property, int, (ScfIter * iter, ScfProperty * out))               \
  X(42, IterNextValue, scf_iter_next_value, int, (ScfIter * iter, ScfValue * out))                        \
  X(43, ServiceGetName, scf_service_get_name, ssize_t, (const ScfService* service, char* out, size_t size)) \
  X(44, PGGetName, scf_pg_get_name, ssize_t, (const ScfPropertyGroup* group, char* out, size_t size))     \
  X(45, PGGetFlags, scf_pg_get_flags, int, (const ScfPropertyGroup* group, std::uint32_t* out))           \
  X(46, PGGetType, scf_pg_get_type, ssize_t, (const ScfPropertyGroup* group, char* out, size_t size))     \
  X(47, InstanceGetName, scf_instance_get_name, ssize_t, (const ScfInstance* instance, char* out, size_t size)) \
  X(48, SnapshotGetName, scf_snapshot_get_name, ssize_t, (const ScfSnapshot* snapshot, char* out, size_t size)) \
  X(49, PropertyGetName, scf_property_get_name, ssize_t, (const ScfProperty* property, char* out, size_t size)) \
  X(50, PropertyType, scf_property_type, int, (const ScfProperty* property, ScfType* out))                \
  X(51, PropertyIsType, scf_property_is_type, int, (const ScfProperty* property, ScfType type))           \
  X(52, ValueGetBoolean, scf_value_get_boolean, int, (const ScfValue* value, std::uint8_t* out))          \
  X(53, ValueGetCount, scf_value_get_count, int, (const ScfValue* value, std::uint64_t* out))             \
  X(54, ValueGetInteger, scf_value_get_integer, int, (const ScfValue* value, std::int64_t* out))          \
  X(55, ValueGetTime, scf_value_get_time, int,                                                            \
    (const ScfValue* value, std::int64_t* seconds, std::int32_t* nanoseconds))                            \
  X(56, ValueGetAString, scf_value_get_astring, ssize_t, (const ScfValue* value, char* out, size_t size)) \
  X(57, ValueGetUString, scf_value_get_ustring, ssize_t, (const ScfValue* value, char* out, size_t size)) \
  X(58, ValueGetOpaque, scf_value_get_opaque, ssize_t, (const ScfValue* value, void* out, size_t size))   \
  X(59, ValueGetAsString, scf_value_get_as_string, ssize_t, (const ScfValue* value, char* out, size_t size)) \
  X(60, ValueGetAsStringTyped, scf_value_get_as_string_typed, ssize_t,                                    \
    (const ScfValue* value, ScfType type, char* out, size_t size))                                        \
  X(61, ValueType, scf_value_type, ScfType, (const ScfValue* value))                                      \
  X(62, ValueBaseType, scf_value_base_type, ScfType, (const ScfValue* value))                             \
  X(63, ValueIsType, scf_value_is_type, int, (const ScfValue* value, ScfType type))                       \
  X(64, ScopeGetService, scf_scope_get_service, int, (const ScfScope* scope, const char* name, ScfService* out)) \
  X(65, ServiceGetPG, scf_service_get_pg, int,                                                            \
    (const ScfService* service, const char* name, ScfPropertyGroup* out))                                 \
  X(66, ServiceGetInstance, scf_service_get_instance, int,                                                \
    (const ScfService* service, const char* name, ScfInstance* out))                                      \
  X(67, InstanceGetPG, scf_instance_get_pg, int,                                                          \
    (const ScfInstance* instance, const char* name, ScfPropertyGroup* out))                               \
  X(68, InstanceGetPGComposed, scf_instance_get_pg_composed, int,                                         \
    (const ScfInstance* instance, const ScfSnapshot* snapshot, const char* name, ScfPropertyGroup* out))  \
  X(69, InstanceGetSnapshot, scf_instance_get_snapshot, int,                                              \
    (const ScfInstance* instance, const char* name, ScfSnapshot* out))                                    \
  X(70, SnapshotGetBaseSnaplevel, scf_snapshot_get_base_snaplevel, int,                                   \
    (const ScfSnapshot* snapshot, ScfSnaplevel* out))                                                     \
  X(71, SnaplevelGetNextSnaplevel, scf_snaplevel_get_next_snaplevel, int,                                 \
    (const ScfSnaplevel* level, ScfSnaplevel* out))                                                       \
  X(72, SnaplevelGetPG, scf_snaplevel_get_pg, int,                                                        \
    (const ScfSnaplevel* level, const char* name, ScfPropertyGroup* out))                                 \
  X(73, PGGetProperty, scf_pg_get_property, int,                                                          \
    (const ScfPropertyGroup* group, const char* name, ScfProperty* out))                                  \
  X(74, PGGetUnderlyingPG, scf_pg_get_underlying_pg, int, (const ScfPropertyGroup* group, ScfPropertyGroup* out)) \
  X(75, PropertyGetValue, scf_property_get_value, int, (const ScfProperty* property, ScfValue* out))      \
  X(76, PGGetParentService, scf_pg_get_parent_service, int, (const ScfPropertyGroup* group, ScfService* out)) \
  X(77, PGGetParentInstance, scf_pg_get_parent_instance, int, (const ScfPropertyGroup* group, ScfInstance* out)) \
  X(78, PGGetParentSnaplevel, scf_pg_get_parent_snaplevel, int,                                           \
    (const ScfPropertyGroup* group, ScfSnaplevel* out))                                                   \
  X(79, InstanceGetParent, scf_instance_get_parent, int, (const ScfInstance* instance, ScfService* out))  \
  X(80, SnapshotGetParent, scf_snapshot_get_parent, int, (const ScfSnapshot* snapshot, ScfInstance* out)) \
  X(81, SnaplevelGetParent, scf_snaplevel_get_parent, int, (const ScfSnaplevel* level, ScfSnapshot* out)) \
  X(82, ScopeToFMRI, scf_scope_to_fmri, ssize_t, (const ScfScope* scope, char* out, size_t size))         \
  X(83, ServiceToFMRI, scf_service_to_fmri, ssize_t, (const ScfService* service, char* out, size_t size)) \
  X(84, InstanceToFMRI, scf_instance_to_fmri, ssize_t, (const ScfInstance* instance, char* out, size_t size)) \
  X(85, PGToFMRI, scf_pg_to_fmri, ssize_t, (const ScfPropertyGroup* group, char* out, size_t size))       \
  X(86, PropertyToFMRI, scf_property_to_fmri, ssize_t, (const ScfProperty* property, char* out, size_t size)) \
  X(87, HandleDecodeFMRI, scf_handle_decode_fmri, int,                                                    \
    (ScfHandle * handle, const char* fmri, ScfScope* scope, ScfService* service, ScfInstance* instance,   \
     ScfPropertyGroup* group, ScfProperty* property, int flags))                                          \
  X(88, TypeBaseType, scf_type_base_type, int, (ScfType type, ScfType * out))                             \
  X(89, MyName, scf_myname, ssize_t, (ScfHandle * handle, char* out, size_t size))                        \
  X(90, Limit, scf_limit, ssize_t, (std::uint32_t code))                                                  \
  X(91, Error, scf_error, ScfErrorCode, ())                                                               \
  X(92, StrError, scf_strerror, const char*, (ScfErrorCode code))

// Positions run from 0 to 92, so this is the last position plus one. The binding asserts at
// compile time that its name table has this size and that each row stands at its own position;
// SymbolName uses it as the upper bound, so 92 gives a name and 93 an empty string. A row added at
// 93 needs 94 here. The SMF rows below number from 0 again and are not counted.
inline constexpr std::int32_t kScfFunctionCount = 93;

// The service management functions of the same library, in the same row shape: an instance's
// state text (malloc'd, the caller frees it) and the disabling of an instance.
#define TVK_SMF_FUNCTIONS(X)                                    \
  X(0, GetState, smf_get_state, char*, (const char* fmri))      \
  X(1, DisableInstance, smf_disable_instance, int, (const char* fmri, int flags))
