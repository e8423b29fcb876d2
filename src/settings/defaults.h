#pragma once
// The default settings: what a user without a settings file gets, and where the readers take
// the value of every absent key. The per-effect parts are derived from the catalogue.

#include "settings/app_settings.h"
#include "settings/rule_records.h"

namespace bw {

AppSettings default_settings();
SkipRules default_skip_rules();
// What a new install writes: the defaults plus the Linux names of the default programs. Kept
// apart from default_settings so existing files, whose absent keys read from it, load unchanged.
AppSettings new_install_settings();

}  // namespace bw
