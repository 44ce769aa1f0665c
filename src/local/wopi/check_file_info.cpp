/*
 * Describes a file to the editor as JSON. Name, size, version and time come from the file; the
 * permissions are constants for a single local user, who may write but not rename or save under
 * another name.
 */
#include "local/wopi/check_file_info.h"

#include <nlohmann/json.hpp>

#include "local/files/wopi_time.h"
#include "util/json_text.h"

namespace qm::local {

std::string friendly_user_name(const char* user, const char* username) {
  // Only null falls through: a USER that is set but empty is returned empty.
  if (user) return user;
  if (username) return username;
  return "Me";
}

std::string check_file_info_json(const WopiFile& file, std::uint16_t host_port,
                                 const std::string& user_name) {
  // The ordered type writes members in the order assigned below; plain nlohmann::json would sort
  // them by key.
  nlohmann::ordered_json info;
  info["BaseFileName"] = file.name;
  // A file without content is reported with size 0.
  info["Size"] = file.content ? file.content->size() : 0;
  info["Version"] = std::to_string(file.version);
  info["LastModifiedTime"] = wopi_time(file.modified_ms);
  info["OwnerId"] = "local";
  info["UserId"] = "local";
  info["UserFriendlyName"] = user_name;
  info["UserCanWrite"] = true;
  info["UserCanNotWriteRelative"] = true;
  info["UserCanRename"] = false;
  info["SupportsUpdate"] = true;
  info["SupportsLocks"] = false;
  info["SupportsRename"] = false;
  info["PostMessageOrigin"] = "http://127.0.0.1:" + std::to_string(host_port);
  info["IsAdminUser"] = false;
  info["EnableShare"] = false;
  info["HideExportOption"] = false;
  info["DisablePrint"] = false;
  info["DownloadAsPostMessage"] = true;
  info["EnableInsertRemoteImage"] = false;
  info["EnableRemoteLinkPicker"] = false;
  return util::json_text(info);
}

}  // namespace qm::local
