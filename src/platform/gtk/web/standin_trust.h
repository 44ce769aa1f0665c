#pragma once

namespace qm::platform::gtk {

class WebContext;

// Test and demo builds only: the web views accept the stand-in service's certificate for the
// service hosts, once it is checked to be issued by the build's own certificate authority (the
// file next to it). Release builds, and builds without one, trust the system store alone.
void trust_standin_certificate(WebContext& context);

}  // namespace qm::platform::gtk
