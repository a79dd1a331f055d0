/*
 * Holds the open route's global state and frees a context's names, with or without the context
 * itself.
 */
#include "route/msts/route_context.h"

RouteContext* routeContext = nullptr;
float routeSpeedLimit = 33.3f;
float tempRestrictedSpeed = 5.0f;

void FreeRouteFileNames(RouteFileNames* names) { delete names; }

void DestroyRouteContext(RouteContext* context, bool freeItself) {
  if (!context) return;
  FreeRouteFileNames(context->names);
  // A kept context can then be destroyed again without a double delete.
  context->names = nullptr;
  if (freeItself) delete context;
}
