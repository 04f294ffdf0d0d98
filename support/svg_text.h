// Text for the programs' SVG pictures: escaping for element text and
// attribute values, and coordinates written alike in every picture.
#pragma once

#include <string>
#include <string_view>

// `text` made safe inside an element or a double-quoted attribute: & < > "
// escaped, and each control byte (which XML does not allow, escaped or not)
// shown as '?'.
std::string svgEscaped(std::string_view text);

// A coordinate or length with one decimal: "12.5".
std::string svgNumber(double value);
