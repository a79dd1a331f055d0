/*
 * Keeps one unowned link pointer that is never null, so callers need no check.
 */
#include "route/signals/signal_net_link.h"

namespace {

SignalNetLink silentLink;
SignalNetLink* installedLink = &silentLink;

}  // namespace

SignalNetLink& SignalNet() { return *installedLink; }

void SetSignalNetLink(SignalNetLink* link) { installedLink = link ? link : &silentLink; }
