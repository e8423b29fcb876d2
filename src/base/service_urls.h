#pragma once
// The addresses of the maker's two hosts as the build names them (cmake/parts/services.cmake),
// and the one place where a build with tests lets the environment replace them, so that the
// end-to-end tests can point the real program at a local HTTPS server:
//
//   BW_TEST_DOWNLOAD_URL  used instead of "https://" + the download host (update manifests,
//                         release notes, downloads), e.g. "https://127.0.0.1:43117"
//   BW_TEST_SERVICE_URL   used instead of "https://" + the service host (sync, usage, feedback)
//   BW_TEST_CA_FILE       a PEM file of the certificates the HTTP client trusts in place of the
//                         system's (the local server's own)
//   BW_TEST_WARMUP_ORDINARY  set: the shader warm-up runs at ordinary priority, not idle (the
//                         suite runs many programs side by side on a few busy cores, where work
//                         at idle priority may not run for minutes)
//
// Each is read once, when first asked for; an empty value counts as unset. A build without tests
// (the packager's, BUILD_TESTING=OFF) compiles them all out: its program holds none of the
// names, and a test checks that.

#include <string>

namespace bw {

// "https://" and the host (with ":port" when the build gives one), no trailing "/"; empty when
// the build names no host and no override is given.
const std::string& download_base_url();
const std::string& service_base_url();

// Hands BW_TEST_CA_FILE to the HTTP client; does nothing without it or in a build without tests.
// Start-up calls it once, before any request.
void apply_test_ca_file();

// Whether the shader warm-up runs on cores nothing else wants (idle priority): always, but where
// a build with tests is told otherwise.
bool warmup_at_idle_priority();

// Whether this build reads the variables at all.
bool test_overrides_compiled_in();

}  // namespace bw
