/* A calling module written in C against the program's public header alone:
 * it finds the exported functions by their names among the program's dynamic
 * symbols, as a module loaded into the program's process does. */
#define _GNU_SOURCE
#include <dlfcn.h>

#include "route/track/track_items_near_train.h"

QELGetTrackItemsFunction CallerFindGetTrackItems(void) {
  return (QELGetTrackItemsFunction)dlsym(RTLD_DEFAULT, QEL_GET_TRACK_ITEMS_SYMBOL);
}

QELFreeTrackItemsFunction CallerFindFreeTrackItems(void) {
  return (QELFreeTrackItemsFunction)dlsym(RTLD_DEFAULT, QEL_FREE_TRACK_ITEMS_SYMBOL);
}
