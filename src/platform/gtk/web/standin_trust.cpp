/*
 * Lets builds that are not releases accept one extra server certificate for a fixed list of hosts.
 * The certificate is read from server.pem beside the configured authority file, checked against
 * that authority once per host, and passed to the context for the hosts where the check holds. If
 * either file cannot be loaded, nothing is allowed and no error is reported.
 */
#include "platform/gtk/web/standin_trust.h"

#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "build_settings.h"
#include "platform/gtk/web/web_context.h"

namespace qm::platform::gtk {

void trust_standin_certificate(WebContext& context) {
  if (build::kRelease || build::kStandinCaFile[0] == '\0') return;
  const std::filesystem::path ca_file(build::kStandinCaFile);
  const std::string server_file = (ca_file.parent_path() / "server.pem").string();
  GError* error = nullptr;
  GTlsCertificate* ca = g_tls_certificate_new_from_file(ca_file.c_str(), &error);
  if (!ca) {
    g_clear_error(&error);
    return;
  }
  GTlsCertificate* server = g_tls_certificate_new_from_file(server_file.c_str(), &error);
  if (!server) {
    g_clear_error(&error);
    g_object_unref(ca);
    return;
  }
  const std::string service = build::kServiceHost;
  const std::string hosts[] = {service,          "www." + service,
                               build::kMailHost, build::kOfficeHost,
                               build::kDocsHost, build::kVideoEmbedHost};
  for (const std::string& host : hosts) {
    GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
    // With `ca` given, the chain is checked against it, not the system store.
    const GTlsCertificateFlags flags = g_tls_certificate_verify(server, identity, ca);
    g_object_unref(identity);
    if (flags != 0) continue;  // not issued by the build's authority for this host
    context.allow_certificate_for_host(server, host);
  }
  g_object_unref(server);
  g_object_unref(ca);
}

}  // namespace qm::platform::gtk
