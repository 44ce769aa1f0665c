#pragma once

#include <cstdint>
#include <string>

#include "local/files/wopi_file.h"

namespace qm::local {

// The name the editor shows for the user: USER, else USERNAME, else "Me" (null: unset).
std::string friendly_user_name(const char* user, const char* username);

// The CheckFileInfo answer for a file, as compact JSON in its fixed member order.
std::string check_file_info_json(const WopiFile& file, std::uint16_t host_port,
                                 const std::string& user_name);

}  // namespace qm::local
