// Bytes as a hex dump shows them: sixteen to a line, the offset first, the bytes in hex
// in two groups of eight, and the same bytes as ASCII beside them, each byte that is not
// printable ASCII shown as ".":
//     0000  40 30 31 52 44 30 30 32  43 30 31 30 30 30 30 30  |@01RD002C0100000|
//     0010  0D                                                |.|
#pragma once

#include <string>
#include <vector>

// One line per sixteen bytes, without line ends; none for no bytes.
std::vector<std::string> HexDumpLines(const std::string& bytes);
