/*
 * Keeps the one network link that the trains send through, silent until another is installed.
 */
#include "dispatch/train_net_link.h"

namespace {

TrainNetLink silentLink;
TrainNetLink* installedLink = &silentLink;

}  // namespace

TrainNetLink& TrainNet() { return *installedLink; }

void SetTrainNetLink(TrainNetLink* link) { installedLink = link ? link : &silentLink; }
