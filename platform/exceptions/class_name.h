// The name of a class as its declaration writes it ("FileIOError", "MutexError",
// "WrappedFailure<DataOverflow>"), for texts that name a failure's class. The run-time type
// information records an encoded form ("11FileIOError", "N12UnixPlatform10MutexErrorE");
// this turns it back and drops the enclosing namespaces, classes and functions.
#pragma once

#include <string_view>
#include <typeinfo>

// Lives as long as the program and never throws; the encoded name (without a leading '*')
// stands in when the name cannot be decoded.
const char* ClassNameOf(const std::type_info& type) noexcept;

// The unqualified tail of a decoded name: what follows the last "::" that is not inside
// template arguments, a parameter list or braces.
std::string_view UnqualifiedName(std::string_view decoded) noexcept;
