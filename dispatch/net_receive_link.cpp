/*
 * Keeps one replaceable receive link, never null, with a silent default as fallback.
 */
#include "dispatch/net_receive_link.h"

namespace {

NetReceiveLink silentLink;
NetReceiveLink* installedLink = &silentLink;

}  // namespace

NetReceiveLink& NetReceive() { return *installedLink; }

void SetNetReceiveLink(NetReceiveLink* link) { installedLink = link ? link : &silentLink; }
