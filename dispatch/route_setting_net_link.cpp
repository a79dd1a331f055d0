/*
 * Holds the installed link, which is never null because passing null falls back to silentLink.
 */
#include "dispatch/route_setting_net_link.h"

namespace {

RouteSettingNetLink silentLink;
RouteSettingNetLink* installedLink = &silentLink;

}  // namespace

RouteSettingNetLink& RouteSettingNet() { return *installedLink; }

void SetRouteSettingNetLink(RouteSettingNetLink* link) { installedLink = link ? link : &silentLink; }
