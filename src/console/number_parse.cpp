// STUB: replaced by the real conversion.
#include "console/number_parse.h"
#include <string>
namespace kazum {
ParseResult parse_number_line(std::string_view line) { try { return {ParseVerdict::kOk, std::stof(std::string(line))}; } catch (...) { return {ParseVerdict::kRedoFromStart, 0}; } }
}
