// Splitting a train into two and coupling two into one, with the trains
// window's rows and the server's messages that go with them.
#pragma once

#include <cstdint>

struct MultTrain;

// The new train of the cars before carIndex (takeFront) or from it on;
// null unless 0 < carIndex < the car count. requestId is the requester's
// temporary id for the new train, requesterSocket 0 for none.
MultTrain* TrainSplit(MultTrain& train, std::uint32_t carIndex, std::uint32_t requestId, bool takeFront,
                      std::uint32_t requesterSocket);
// The constructor of a split: record (fresh from new) takes the source's
// cars first .. last, which leave the source, with their derailed-car records.
MultTrain* TrainCreateBySplit(MultTrain* record, MultTrain& source, std::uint32_t firstCar, std::uint32_t lastCar);

// Joins B into A at A's head (else its tail), B touching with its head end
// (else its tail end), and destroys B without announcing it; B's derailed-car
// records move to A. A keeps its type, driver, flags and driving values.
void TrainCouple(MultTrain& a, MultTrain& b, bool atHead, bool bHeadTouches, std::uint32_t requesterSocket);
