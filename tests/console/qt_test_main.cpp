// The console tests' main: one application object for every test. Listing
// the tests needs no display, so no application is made for it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "console/application.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QelApplication> application;
  if (!listing) application = std::make_unique<QelApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
