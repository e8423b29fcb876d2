// A page module as another version of the program left it: the program must refuse it.
namespace bw {
class PagePlatform;
}

extern "C" bw::PagePlatform* bw_pages_make_platform() { return nullptr; }
extern "C" const char* bw_pages_version() { return "0.0.0"; }
