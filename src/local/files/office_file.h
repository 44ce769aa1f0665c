#pragma once

#include <string>
#include <string_view>

namespace qm::local {

// An OLE2 compound file (doc, xls, ppt, or an encrypted newer document): 8 bytes or more,
// beginning D0 CF 11 E0 A1 B1 1A E1.
bool is_ole2_file(std::string_view bytes);
// A ZIP container (50 4B 03 04) or an OLE2 compound file.
bool is_office_file(std::string_view bytes);
// The text after the name's last ".", in ASCII lower case; empty without one.
std::string office_ext(std::string_view name);

}  // namespace qm::local
