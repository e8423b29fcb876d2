// src/base/service_urls.cpp as the packager's build (no tests) compiles it: the test overrides
// left out. Built only for the test that looks for their names in it.
#undef BW_TEST_OVERRIDES
#include "base/service_urls.cpp"
