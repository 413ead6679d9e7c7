// Replacements for two pieces of GCC's C++ runtime that the launcher never
// needs but that a static link would otherwise carry along. Linked into the
// executable only: the tests keep the library's own versions.
//
// - The default terminate handler prints the type of the active exception and
//   so pulls in the symbol demangler and a printf engine (some 70 KB).
// - The library's std::__throw_* helpers all live in one object; whichever of
//   them is used (the strings and vectors call several), the object brings the
//   message-carrying standard exceptions and, with them, a second complete
//   string implementation (some 55 KB).
//
// Every C++ exception still unwinds and is caught as before: the launcher
// catches its own failure records, std::bad_alloc, and everything else as an
// internal error, which is what each replacement below still lands in.

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#if defined(__GLIBCXX__)

#include <bits/functexcept.h>

namespace launcher {
namespace {

// A misuse of a standard container (a length past its maximum, an index out of
// range): a fault of the program, reported as an internal error. The text is
// the library's literal, kept for a debugger.
class LibraryFault final : public std::exception {
public:
    explicit LibraryFault(const char* text) noexcept : text_(text) {}
    [[nodiscard]] const char* what() const noexcept override { return text_; }

private:
    const char* text_;
};

}  // namespace
}  // namespace launcher

namespace __gnu_cxx {

// Reached only if an exception escapes a noexcept function, which the entry's
// catch-all leaves no room for; ending at once is all that is left to do.
void __verbose_terminate_handler()
{
    std::abort();
}

}  // namespace __gnu_cxx

namespace std {

// The same exception types as the library throws, where they carry no message.
void __throw_bad_exception()
{
    throw bad_exception();
}
void __throw_bad_alloc()
{
    throw bad_alloc();
}
void __throw_bad_array_new_length()
{
    throw bad_array_new_length();
}
void __throw_bad_cast()
{
    throw bad_cast();
}
void __throw_bad_typeid()
{
    throw bad_typeid();
}

// Every one of these must be defined here, or the library's object is linked
// as well and its definitions clash with these.
void __throw_logic_error(const char* text)
{
    throw launcher::LibraryFault(text);
}
void __throw_domain_error(const char* text)
{
    throw launcher::LibraryFault(text);
}
void __throw_invalid_argument(const char* text)
{
    throw launcher::LibraryFault(text);
}
void __throw_length_error(const char* text)
{
    throw launcher::LibraryFault(text);
}
void __throw_out_of_range(const char* text)
{
    throw launcher::LibraryFault(text);
}
void __throw_out_of_range_fmt(const char* format, ...)
{
    throw launcher::LibraryFault(format);
}
void __throw_runtime_error(const char* text)
{
    throw launcher::LibraryFault(text);
}
void __throw_range_error(const char* text)
{
    throw launcher::LibraryFault(text);
}
void __throw_overflow_error(const char* text)
{
    throw launcher::LibraryFault(text);
}
void __throw_underflow_error(const char* text)
{
    throw launcher::LibraryFault(text);
}

}  // namespace std

#endif
