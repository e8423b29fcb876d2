#pragma once
// Program names as the lists store them ("zoom.exe") and as Linux reports them ("zoom").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// ASCII case is ignored and a trailing ".exe" on either side is optional, so stored names
// written the Windows way still match the file names of Linux processes.
bool program_names_match(std::string_view a, std::string_view b);

// A process's file name is at most this long, so a longer name can never match one.
inline constexpr size_t PROGRAM_NAME_MAX_BYTES = 255;

// A name as the program lists store it: white space trimmed, ASCII lower-cased. None when that
// leaves nothing or more than PROGRAM_NAME_MAX_BYTES.
std::optional<std::string> stored_program_name(std::string_view name);

}  // namespace bw
