// Fuzz target of the consist and vehicle readers: the input is read as a
// consist (.con; the vehicles it names are the sample installation's, so a
// consist of the sample reaches them), then as an engine's .eng and as a
// wagon's .wag file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dispatch/consist_files.h"
#include "dispatch/train_cars.h"
#include "dispatch/trains.h"
#include "fuzz/fuzz_support.h"
#include "route/msts/msts_paths.h"

namespace {

std::filesystem::path Installation() { return fuzzsupport::WorkFolder() / "msts"; }

void ReadVehicle(std::uint16_t kind, const std::u16string& path) {
  MultWagon car;
  car.kind = kind;
  car.vehiclePath = path;
  LoadVehicleFile(car);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  std::filesystem::create_directories(Installation() / "TRAINS");
  std::filesystem::copy(fuzzsupport::SampleMstsFolder() / "TRAINS" / "TRAINSET", Installation() / "TRAINS" / "TRAINSET",
                        std::filesystem::copy_options::recursive);
  mstsFolder = fuzzsupport::Wide(Installation());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path trains = Installation() / "TRAINS";
  fuzzsupport::WriteFile(trains / "CONSISTS" / "fuzz.con", data, size);
  fuzzsupport::WriteFile(trains / "TRAINSET" / "fuzz" / "fuzz.eng", data, size);
  fuzzsupport::WriteFile(trains / "TRAINSET" / "fuzz" / "fuzz.wag", data, size);

  MultTrain train;
  train.number = 7;
  LoadConsist(train, ConsistFilePath(u"fuzz"));

  ReadVehicle(kCarElectricEngine, u"fuzz\\fuzz.eng");
  ReadVehicle(kCarWagon, u"fuzz\\fuzz.wag");
  return 0;
}
