#pragma once
// Program names as the lists store them ("zoom.exe") and as Linux reports them ("zoom").

#include <string_view>

namespace bw {

// ASCII case is ignored and a trailing ".exe" on either side is optional, so stored names
// written the Windows way still match the file names of Linux processes.
bool program_names_match(std::string_view a, std::string_view b);

}  // namespace bw
