// The numbered texts of the program.
#pragma once

#include <string>

namespace korvan {

// The text of string `id`; an unknown id gives "String #id".
std::string LoadStringById(int id);
// printf-style formatting of string `id` with the given arguments.
template <class... Args>
std::string FormatStringById(int id, Args... args);

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <class... Args>
std::string FormatStringById(int id, Args... args) {
    std::string format = LoadStringById(id);
    if constexpr (sizeof...(Args) == 0) {
        return format;
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        return FormatText(format.c_str(), args...);
#pragma GCC diagnostic pop
    }
}

}  // namespace korvan
